#pragma once

#include "codec/IAudioDecoder.h"
#include "codec/hi3511/HiVoice.h"

namespace codec {

// Decodes Hi3511 voice frames (HiVoice.h) into PCM. Each frame carries its own coder state.
class Hi3511AudioDecoder final : public IAudioDecoder {
public:
    // Resets the decoder; Hi3511AudioDecoderException with the library's code on failure.
    void init() override;
    void cleanup() override {}
    // One frame at the start of data. Throws Hi3511AudioDecoderException with the library's code:
    // 0xA1220012 when the frame (4 + 2 x its third byte) is longer than data, 0xA1220013 for a
    // header or body state that is not a frame's, 0xA1220103 when the samples do not fit in out.
    bool decodeAudio(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                     std::size_t& outLength) override;
    // The same on the frame's coded data (dataLength bytes).
    bool decodeAudio(const MediaFrame& frame, std::span<std::uint8_t> out, std::size_t& outLength) override;

private:
    hivoice::VoiceState _state;
};

}  // namespace codec
