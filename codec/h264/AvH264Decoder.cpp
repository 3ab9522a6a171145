#include "codec/h264/AvH264Decoder.h"

#include <climits>
#include <cstdarg>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "foundation/Trace.h"

namespace codec::h264 {

namespace {

void logToTrace(void* object, int level, const char* format, va_list arguments) {
    if (level > av_log_get_level()) {
        return;
    }
    char line[1024];
    int printPrefix = 1;
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(object, level, format, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    foundation::tracePrint("%s", line);
}

bool shownFormat(int format) {
    return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P;
}

}  // namespace

void AvH264Decoder::routeLogToTrace() {
    static std::once_flag routed;
    std::call_once(routed, [] { av_log_set_callback(logToTrace); });
}

AvH264Decoder::AvH264Decoder() = default;

AvH264Decoder::~AvH264Decoder() {
    close();
}

bool AvH264Decoder::open() {
    routeLogToTrace();
    close();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
        return false;
    }
    _context = avcodec_alloc_context3(codec);
    _packet = av_packet_alloc();
    _received = av_frame_alloc();
    _picture = av_frame_alloc();
    if (_context == nullptr || _packet == nullptr || _received == nullptr || _picture == nullptr) {
        close();
        return false;
    }
    _context->thread_count = 1;
    _packetsSent = 0;
    if (avcodec_open2(_context, codec, nullptr) < 0) {
        close();
        return false;
    }
    return true;
}

void AvH264Decoder::close() {
    avcodec_free_context(&_context);
    av_packet_free(&_packet);
    av_frame_free(&_received);
    av_frame_free(&_picture);
}

AvH264Decoder::Outcome AvH264Decoder::decode(std::span<const std::uint8_t> packet) {
    Outcome outcome;
    if (_context == nullptr || packet.empty()) {
        return outcome;
    }
    if (packet.size() > static_cast<std::size_t>(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) {
        outcome.error = AVERROR(EINVAL);
        return outcome;
    }
    // The packet borrows the caller's bytes; FFmpeg copies them into a padded buffer of its own.
    _packet->data = const_cast<std::uint8_t*>(packet.data());
    _packet->size = static_cast<int>(packet.size());
    ++_packetsSent;
    const int sent = avcodec_send_packet(_context, _packet);
    _packet->data = nullptr;
    _packet->size = 0;
    if (sent < 0) {
        outcome.error = sent;
        // A refused packet still lets out what FFmpeg had finished before it.
        receiveAll(outcome);
        outcome.error = sent;
        return outcome;
    }
    outcome.accepted = true;
    receiveAll(outcome);
    return outcome;
}

bool AvH264Decoder::receiveAll(Outcome& outcome) {
    while (true) {
        const int received = avcodec_receive_frame(_context, _received);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return outcome.picture;
        }
        if (received < 0) {
            outcome.error = received;
            return outcome.picture;
        }
        if (!shownFormat(_received->format)) {
            if (!_formatTraced) {
                _formatTraced = true;
                const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(_received->format));
                foundation::tracePrint("H.264 decoder: pictures in pixel format %s are not shown.\n",
                                       name != nullptr ? name : "unknown");
            }
            av_frame_unref(_received);
            continue;
        }
        av_frame_unref(_picture);
        av_frame_move_ref(_picture, _received);
        outcome.picture = true;
    }
}

void AvH264Decoder::flush() {
    if (_context != nullptr) {
        avcodec_flush_buffers(_context);
    }
}

bool AvH264Decoder::hasPicture() const {
    return _picture != nullptr && _picture->data[0] != nullptr;
}

int AvH264Decoder::width() const {
    return hasPicture() ? _picture->width : 0;
}

int AvH264Decoder::height() const {
    return hasPicture() ? _picture->height : 0;
}

SourcePlanes AvH264Decoder::planes() const {
    if (!hasPicture()) {
        return {};
    }
    return {_picture->data[0],     _picture->data[1],     _picture->data[2],
            _picture->linesize[0], _picture->linesize[1], _picture->linesize[2]};
}

bool AvH264Decoder::copyPicture(int layout, std::span<std::uint8_t> out) const {
    if (!hasPicture()) {
        return false;
    }
    return h264::copyPicture(planes(), _picture->width, _picture->height, layout, out);
}

std::span<const std::uint8_t> AvH264Decoder::unregisteredUserData() const {
    if (!hasPicture()) {
        return {};
    }
    const AVFrameSideData* data = av_frame_get_side_data(_picture, AV_FRAME_DATA_SEI_UNREGISTERED);
    if (data == nullptr) {
        return {};
    }
    return {data->data, data->size};
}

}  // namespace codec::h264
