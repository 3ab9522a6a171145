#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/protocol/Packet.h"
#include "tools/recsim/LiveWire.h"

// How a simulated camera's frames look on the wire (docs/recorder-simulator.md, "Frames").
namespace recsim {

inline constexpr std::uint32_t kVideoTimescale = 90000;
inline constexpr std::uint32_t kAudioTimescale = 8000;

// The frame's form, from the recorder's switches.
struct FrameStyle {
    bool bigEndianExtension = false;
    bool hisiCodec = false;  // "HiSi"/"3511" and a slice table in front of the coded data
    bool gps = false;        // item 6
};

// The ways a switch spoils one frame.
enum class FrameFault {
    kNone,
    kOverlong,      // dataLength 4096 beyond the coded data the packet carries
    kBadExtension,  // the last item (7) declares 0xFFF0 bytes
    kKind2,         // kind 2 instead of 0
};

// One video frame of a camera.
struct VideoFrameInput {
    int camera = 0;
    std::int64_t id = 0;
    bool key = false;
    // As a recorder numbers its frames: the frame's index in its group (0 at the key frame that
    // starts it) and the group's number.
    std::uint16_t indexInGroup = 0;
    std::uint32_t group = 0;
    std::span<const std::uint8_t> unit;  // the access unit, the frame's coded data
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int64_t timestamp = 0;  // in 90 kHz ticks
    std::string_view title;
    std::time_t wallClock = 0;
    std::uint64_t sendMicros = 0;  // CLOCK_MONOTONIC, item 7
};

// The recorder's codec codes: "T.I." "816x" "h264" "base" "1.00", or "HiSi" "3511" with the same
// three after them; its voice uses the maker and chip with "apcm" "16kb" "1.00".
std::array<std::uint8_t, kCodecInfoBytes> videoCodecInfo(bool hisi);
std::array<std::uint8_t, kCodecInfoBytes> voiceCodecInfo(bool hisi);

// The packet date-time of the host's local time.
WireDateTime wireDateTime(std::time_t when);
// A $GPRMC sentence at a fixed position, time and date from when (UTC), with its checksum.
std::string gpsSentence(std::time_t when);
// CLOCK_MONOTONIC in microseconds.
std::uint64_t monotonicMicros();
// "CAMn" for camera index n - 1.
std::string cameraTitle(int camera);

// Builds type 257 packets. Keeps its scratch buffers between frames; one per thread.
class FrameWriter {
public:
    // The frame of the input: header (kind 0, frameType its index in its group, auxiliary the
    // group's number, channel mask 1 << camera, timescale 90000), coded data (behind a slice table for
    // Hi3511), extension area with items 1 (title), 2 (codec codes), 7 (id, send time high and low word) and,
    // under the gps switch, 6.
    void video(network::Packet& packet, const VideoFrameInput& input, const FrameStyle& style,
               FrameFault fault);
    // The unit length that makes the packet payload of input, grown by one filler unit, exactly
    // payload bytes long; 0 when it cannot.
    std::size_t unitLengthForPayload(const VideoFrameInput& input, const FrameStyle& style,
                                     std::size_t payload);
    // An opaque audio frame: kind 1, channel mask 1 << channel, 320 bytes of data ((id + k) &
    // 0xFF), timescale 8000, timestamp 160 per frame, items 2 (voice codes) and 7.
    void audio(network::Packet& packet, int channel, std::int64_t id, std::time_t wallClock,
               const FrameStyle& style, std::uint64_t sendMicros);

private:
    void buildVideoArea(const VideoFrameInput& input, const FrameStyle& style, bool spoilLastItem);

    // The date-time of the last wall-clock second seen: local time is looked up once a second.
    const WireDateTime& dateTimeOf(std::time_t when);

    ExtensionArea _area;
    std::time_t _cachedWhen = -1;
    WireDateTime _cachedDateTime;
    std::vector<std::uint8_t> _table;
    std::vector<std::uint8_t> _audio;
};

}  // namespace recsim
