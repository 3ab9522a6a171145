#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace codec {

class MediaFrame;

// Turns a recorder's voice data into 16-bit mono PCM (host order). One thread uses a decoder at
// a time; the codec adapter calls init once after creation and cleanup once before deletion.
class IAudioDecoder {
public:
    // The output buffer the screen control gives each call.
    static constexpr std::size_t kOutputCapacity = 32000;

    virtual ~IAudioDecoder() = default;
    virtual void init() = 0;
    virtual void cleanup() = 0;
    // Decodes data into out; outLength then counts the bytes of samples written. Output that
    // would not fit in out is not written. False (outLength 0) when nothing could be decoded.
    virtual bool decodeAudio(std::span<const std::uint8_t> data, std::span<std::uint8_t> out,
                             std::size_t& outLength) = 0;
    // The same with the frame's coded data (dataLength bytes at its payload, which the caller has
    // checked against what it holds).
    virtual bool decodeAudio(const MediaFrame& frame, std::span<std::uint8_t> out,
                             std::size_t& outLength) = 0;
};

}  // namespace codec
