#pragma once

#include "codec/IAudioEncoder.h"
#include "codec/hi3511/HiVoice.h"

namespace codec {

// Encodes microphone PCM into Hi3511 voice frames (HiVoice.h, codec type 3), one frame per call
// of 1 to 481 samples. The coder state carries over from call to call until init.
class Hi3511AudioEncoder final : public IAudioEncoder {
public:
    // Resets the coder; Hi3511AudioEncoderException with the library's code on failure.
    void init() override;
    void cleanup() override {}
    // Answers the frame's length (4 + 2 x its third byte). Throws Hi3511AudioEncoderException:
    // 0xA1220002 for 0 or more than 481 samples, 0xA1220103 when the frame does not fit in out.
    int encodeAudio(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> out) override;

private:
    hivoice::VoiceState _state;
};

}  // namespace codec
