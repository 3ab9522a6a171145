#pragma once

#include "codec/IAudioDecoder.h"

namespace codec {

// Decodes Kv780 voice blocks (Kv780Format.h). Each block carries its start state, so the decoder
// keeps none. A step index above 88 in a block header is taken as 88.
class Kv780AudioDecoder final : public IAudioDecoder {
public:
    void init() override {}
    void cleanup() override {}
    // One block of data.size() bytes: its length - 16 data bytes give 4 x (length - 16) bytes of
    // samples. A block of 16 bytes or less gives none and answers true. Samples that do not fit
    // in out are not written: false with outLength 0.
    bool decodeAudio(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                     std::size_t& outLength) override;
    // The same with the frame's coded data (dataLength bytes).
    bool decodeAudio(const MediaFrame& frame, std::span<std::uint8_t> out, std::size_t& outLength) override;
};

}  // namespace codec
