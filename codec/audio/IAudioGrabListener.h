#pragma once

#include <cstdint>
#include <span>

#include "mediaframe/CodecInfo.h"

namespace codec {

// Receives the microphone's sound from the capture thread, one chunk at a time.
class IAudioGrabListener {
public:
    virtual ~IAudioGrabListener() = default;

    // Called on the capture thread for each chunk read. samples holds sampleCount sample
    // frames of frameSize bytes each (sampleCount x frameSize bytes) and is valid only during
    // the call; codecInfo is the one the capture was started with.
    virtual void onAudioGrabbed(std::span<const std::uint8_t> samples, int sampleCount, int frameSize,
                                const CodecInfo& codecInfo) = 0;
};

}  // namespace codec
