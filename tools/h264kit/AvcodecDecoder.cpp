/*
 * Wraps libavcodec's H.264 send/receive interface so that one access unit goes in as one packet
 * and the pictures that are ready come straight out. The constructor allocates context, packet and
 * frame; decode and drain both finish in receive, which counts pictures and copies planes into the
 * shared _picture. decodeWithValidation runs a validator beside a decode call: scan first, settle
 * after acceptance.
 */
#include "tools/h264kit/AvcodecDecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "foundation/Exception.h"

namespace h264kit {

namespace {

// Copies row by row because linesize may exceed width through padding; the target comes out
// packed, width * height bytes.
void copyPlane(const AVFrame* frame, int plane, int width, int height, std::vector<std::uint8_t>& target) {
    target.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row) {
        std::memcpy(target.data() + static_cast<std::size_t>(row) * width,
                    frame->data[plane] + static_cast<std::ptrdiff_t>(row) * frame->linesize[plane], width);
    }
}

}  // namespace

AvcodecDecoder::AvcodecDecoder() {
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
        throw foundation::Exception("AvcodecDecoder", 0, "libavcodec has no H.264 decoder");
    }
    _context = avcodec_alloc_context3(codec);
    _packet = av_packet_alloc();
    _frame = av_frame_alloc();
    if (_context == nullptr || _packet == nullptr || _frame == nullptr) {
        // A throwing constructor gets no destructor call, so what was allocated must be freed
        // here.
        release();
        throw foundation::Exception("AvcodecDecoder", 0, "out of memory");
    }
    _context->thread_count = 1;
    _context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(_context, codec, nullptr) < 0) {
        release();
        throw foundation::Exception("AvcodecDecoder", 0, "avcodec_open2 failed");
    }
}

AvcodecDecoder::~AvcodecDecoder() {
    release();
}

void AvcodecDecoder::release() {
    av_frame_free(&_frame);
    av_packet_free(&_packet);
    avcodec_free_context(&_context);
}

int AvcodecDecoder::receive() {
    int pictures = 0;
    // Ends on anything but 0, so "needs more input", end of stream and errors look alike. Several
    // pictures in one call overwrite each other in _picture; the last stays.
    while (avcodec_receive_frame(_context, _frame) == 0) {
        ++pictures;
        ++_picturesOut;
        if (_keepPlanes) {
            _picture.width = _frame->width;
            _picture.height = _frame->height;
            copyPlane(_frame, 0, _frame->width, _frame->height, _picture.luma);
            copyPlane(_frame, 1, _frame->width / 2, _frame->height / 2, _picture.cb);
            copyPlane(_frame, 2, _frame->width / 2, _frame->height / 2, _picture.cr);
        }
        av_frame_unref(_frame);
    }
    return pictures;
}

AvcodecDecoder::Outcome AvcodecDecoder::decode(std::span<const std::uint8_t> accessUnit) {
    // The packet borrows the bytes: libavcodec copies a packet without buffer before it decodes.
    _packet->data = const_cast<std::uint8_t*>(accessUnit.data());
    _packet->size = static_cast<int>(accessUnit.size());
    const int sent = avcodec_send_packet(_context, _packet);
    _packet->data = nullptr;
    _packet->size = 0;
    return Outcome{sent == 0, receive()};
}

int AvcodecDecoder::drain() {
    // A null packet puts libavcodec into draining; after that it takes no further packets unless
    // its buffers are flushed.
    avcodec_send_packet(_context, nullptr);
    return receive();
}

int decodeWithValidation(AvcodecDecoder& decoder, watermark::H264MarkValidator& validator,
                         std::span<const std::uint8_t> accessUnit) {
    if (accessUnit.size() < watermark::H264MarkValidator::kShortestDecodedUnit) {
        return validator.validationResult();
    }
    validator.scanAccessUnit(accessUnit);
    if (decoder.decode(accessUnit).accepted) {
        validator.settle();
    }
    return validator.validationResult();
}

}  // namespace h264kit
