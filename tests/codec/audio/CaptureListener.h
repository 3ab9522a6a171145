#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/audio/AudioGrabber.h"
#include "foundation/thread/Clock.h"
#include "tests/support/FileBytes.h"

namespace codec::testing {

// Keeps what the capture thread hands over: the bytes in order, the tick of each chunk and
// the chunk's description. It can stop its grabber itself once it holds enough bytes, so that
// the chunks read are exactly those the test asked for.
class CaptureListener final : public IAudioGrabListener {
public:
    struct Chunk {
        std::uint32_t tick;
        std::size_t bytes;
        int sampleCount;
        int frameSize;
        CodecInfo codecInfo;
    };

    // Stop `grabber` from inside the call that brings the total to `bytes` or more.
    void stopAfter(AudioGrabber::Grabber& grabber, std::size_t bytes) {
        std::lock_guard lock(_mutex);
        _grabber = &grabber;
        _stopAt = bytes;
    }

    void onAudioGrabbed(std::span<const std::uint8_t> samples, int sampleCount, int frameSize,
                        const CodecInfo& codecInfo) override {
        std::lock_guard lock(_mutex);
        _chunks.push_back({foundation::getTickCount(), samples.size(), sampleCount, frameSize, codecInfo});
        _bytes.insert(_bytes.end(), samples.begin(), samples.end());
        if (_grabber != nullptr && _bytes.size() >= _stopAt) {
            _grabber->stop();
            _grabber = nullptr;
        }
        _changed.notify_all();
    }

    // Waits until at least `count` chunks have come; false after a generous bound, so that a
    // broken grabber fails the test instead of hanging it.
    bool awaitChunks(std::size_t count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, std::chrono::seconds(60), [&] { return _chunks.size() >= count; });
    }

    std::vector<Chunk> chunks() const {
        std::lock_guard lock(_mutex);
        return _chunks;
    }
    std::vector<std::uint8_t> bytes() const {
        std::lock_guard lock(_mutex);
        return _bytes;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _chunks.clear();
        _bytes.clear();
    }

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Chunk> _chunks;
    std::vector<std::uint8_t> _bytes;
    AudioGrabber::Grabber* _grabber = nullptr;
    std::size_t _stopAt = 0;
};

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    return support::testing::readFileBytes(path);
}

}  // namespace codec::testing
