#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "foundation/DateTime.h"

namespace strgworkload {

// What a recorder would hand the storage, one frame at a time. Plain values only: the tests
// turn them into the engine's records, and the workload driver into the recorder's frames.
enum class FrameKind { Video, Audio, TextIn, Event };

struct StreamFrame {
    FrameKind kind = FrameKind::Video;
    std::uint64_t sequence = 0;  // 1, 2, ... over every frame of the stream, in order
    int channel = 0;             // camera 0..63
    std::uint32_t channelMask = 0;
    std::uint32_t secondMask = 0;  // audio: the camera whose picture it belongs to
    foundation::DateTime time;
    std::uint32_t section = 1;  // rises at each backward clock step
    // Video: position in its group of pictures (0 = key frame) and the group's number.
    std::uint16_t frameIndex = 0;
    std::uint32_t group = 0;
    // Video and audio: the payload, which carries (sequence, channel) and a CRC32 of itself.
    std::vector<std::uint8_t> payload;
    // Text-in: the line; event: its type.
    std::string text;
    std::uint32_t eventType = 0;
};

struct StreamOptions {
    std::uint32_t seed = 1;
    int cameras = 4;          // 1..64
    int framesPerSecond = 2;  // video frames per camera and second
    int gop = 4;              // frames per group of pictures
    bool audio = true;        // audioPerSecond audio frames per camera and second
    int audioPerSecond = 1;
    int textInEvery = 1;        // seconds between text-in lines; 0 for none
    int eventEvery = 10;        // seconds between events; 0 for none
    std::int64_t seconds = 60;  // recorded seconds (gaps and steps not counted)
    foundation::DateTime start{2026, 3, 1, 23, 58, 0};
    int twoSecondStepPercent = 10;    // chance that the clock moves 2 s instead of 1 s
    int gapPercent = 0;               // chance of a gap of 60..600 s after a second
    std::int64_t backStepAfter = -1;  // recorded seconds before the one backward step; -1: none
    int backStepSeconds = 30;
    std::uint32_t minPayload = 200;
    std::uint32_t maxPayload = 2000;
};

// A deterministic stream: the same options give the same frames, byte for byte.
class StreamSource {
public:
    explicit StreamSource(const StreamOptions& options);

    // The next frame; false after the last one.
    bool next(StreamFrame& frame);
    const StreamOptions& options() const { return _options; }

private:
    void startSecond();
    void makeSecond();
    void makePayload(StreamFrame& frame);

    StreamOptions _options;
    std::mt19937 _random;
    std::vector<StreamFrame> _pending;
    std::size_t _nextPending = 0;
    std::int64_t _secondsMade = 0;
    std::uint64_t _sequence = 0;
    std::uint32_t _section = 1;
    foundation::DateTime _now;
    std::vector<std::uint32_t> _framesOfCamera;
};

// The CRC32 (IEEE 802.3, as zlib computes it) of the bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// What a payload says of itself: its frame's sequence and channel, when its length field and
// CRC32 hold.
struct PayloadIdentity {
    std::uint64_t sequence = 0;
    int channel = 0;
};
std::optional<PayloadIdentity> checkPayload(std::span<const std::uint8_t> payload);

// The channel mask of a camera: 64 cameras share the 32 bits of a mask, camera n on bit n % 32.
constexpr std::uint32_t maskOfCamera(int camera) {
    return std::uint32_t{1} << (camera % 32);
}

}  // namespace strgworkload
