#pragma once

#include "codec/IAudioEncoder.h"
#include "codec/ImaAdpcm.h"

namespace codec {

// Encodes microphone PCM into Kv780 voice blocks (Kv780Format.h): IMA ADPCM with the predictor
// clamped to -32767..32767. The coder state carries over from call to call until init.
class Kv780AudioEncoder final : public IAudioEncoder {
public:
    void init() override { _state = {}; }
    void cleanup() override {}
    // Encodes length / 4 pairs of samples into one block at the start of out and answers its
    // length (16 + length / 4). A block that does not fit in out, or whose length / 16 does not
    // fit its 16-bit field, is not written: the answer is 0 and the state stays.
    int encodeAudio(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> out) override;

    const ima::State& state() const { return _state; }

private:
    ima::State _state;
};

}  // namespace codec
