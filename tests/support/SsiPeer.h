#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

// libavcodec's adpcm_ima_ssi (headerless IMA ADPCM, first sample in the high nibble, the coder
// state carried from packet to packet): the peer the voice codecs are held against.
namespace codec::testing {

class SsiCodec {
public:
    explicit SsiCodec(bool encoder) {
        _codec = encoder ? avcodec_find_encoder(AV_CODEC_ID_ADPCM_IMA_SSI)
                         : avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_SSI);
        _context = avcodec_alloc_context3(_codec);
        _context->sample_fmt = AV_SAMPLE_FMT_S16;
        _context->sample_rate = 8000;
        const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&_context->ch_layout, &mono);
        _packet = av_packet_alloc();
        _frame = av_frame_alloc();
        if (avcodec_open2(_context, _codec, nullptr) < 0) {
            throw std::runtime_error("adpcm_ima_ssi does not open");
        }
    }
    ~SsiCodec() {
        avcodec_free_context(&_context);
        av_packet_free(&_packet);
        av_frame_free(&_frame);
    }
    SsiCodec(const SsiCodec&) = delete;
    SsiCodec& operator=(const SsiCodec&) = delete;

    // Encodes the samples frame by frame (frame_size samples, a shorter last one) and answers the
    // packets' bytes back to back.
    std::vector<std::uint8_t> encode(std::span<const std::int16_t> samples) {
        std::vector<std::uint8_t> coded;
        const std::size_t frameSize = static_cast<std::size_t>(_context->frame_size);
        for (std::size_t at = 0; at < samples.size(); at += frameSize) {
            const std::size_t count = std::min(frameSize, samples.size() - at);
            av_frame_unref(_frame);
            _frame->format = AV_SAMPLE_FMT_S16;
            _frame->nb_samples = static_cast<int>(count);
            av_channel_layout_copy(&_frame->ch_layout, &_context->ch_layout);
            av_frame_get_buffer(_frame, 0);
            std::copy_n(samples.data() + at, count, reinterpret_cast<std::int16_t*>(_frame->data[0]));
            if (avcodec_send_frame(_context, _frame) < 0) {
                throw std::runtime_error("ssi encode");
            }
            drainPackets(coded);
        }
        return coded;
    }

    // Decodes the bytes as one packet and answers the samples.
    std::vector<std::int16_t> decode(std::span<const std::uint8_t> coded) {
        std::vector<std::int16_t> samples;
        _packet->data = const_cast<std::uint8_t*>(coded.data());
        _packet->size = static_cast<int>(coded.size());
        if (avcodec_send_packet(_context, _packet) < 0) {
            throw std::runtime_error("ssi decode");
        }
        _packet->data = nullptr;
        _packet->size = 0;
        while (avcodec_receive_frame(_context, _frame) == 0) {
            const auto* data = reinterpret_cast<const std::int16_t*>(_frame->data[0]);
            samples.insert(samples.end(), data, data + _frame->nb_samples);
        }
        return samples;
    }

    int frameSize() const { return _context->frame_size; }

private:
    void drainPackets(std::vector<std::uint8_t>& coded) {
        while (avcodec_receive_packet(_context, _packet) == 0) {
            coded.insert(coded.end(), _packet->data, _packet->data + _packet->size);
            av_packet_unref(_packet);
        }
    }

    const AVCodec* _codec = nullptr;
    AVCodecContext* _context = nullptr;
    AVPacket* _packet = nullptr;
    AVFrame* _frame = nullptr;
};

}  // namespace codec::testing
