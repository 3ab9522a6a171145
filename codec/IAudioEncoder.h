#pragma once

#include <cstdint>
#include <span>

namespace codec {

// Turns microphone PCM (16-bit mono samples, host order) into a recorder's voice frames. One
// thread uses an encoder at a time; the codec adapter that holds it calls init once, right after
// creation, and cleanup once, right before deletion.
class IAudioEncoder {
public:
    virtual ~IAudioEncoder() = default;
    // Resets the coder state; may throw an Exception of the codec's family.
    virtual void init() = 0;
    virtual void cleanup() = 0;
    // Encodes the samples of pcm (their length in bytes) into out and answers the bytes written;
    // 0 or less means nothing to send.
    virtual int encodeAudio(std::span<const std::uint8_t> pcm, std::span<std::uint8_t> out) = 0;
};

}  // namespace codec
