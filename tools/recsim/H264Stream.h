#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"

// The H.264 stream a simulated camera sends: an Annex-B file made by
// tools/fixtures/make-fixtures.sh, split into access units, with the size and rate of its
// sidecar. Immutable once loaded; every camera of every recorder shares one.
namespace recsim {

// A stream file or sidecar that cannot be read or used; the message names the file.
class StreamException : public foundation::Exception {
public:
    explicit StreamException(std::string_view message,
                             std::source_location where = std::source_location::current()) noexcept;
};

// What the sidecar (key=value lines from ffprobe) says about the stream.
struct StreamInfo {
    int width = 0;
    int height = 0;
    int rateNumerator = 0;  // frame rate numerator / denominator, e.g. 30 / 1
    int rateDenominator = 1;
    int frames = 0;  // 0 when the sidecar does not say
};

// One access unit: bytes [offset, offset + length) of the stream, starting with the start code
// of its access unit delimiter (its leading zero bytes included).
struct AccessUnit {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool key = false;  // holds an IDR slice (NAL unit type 5)
};

// NAL unit types the simulator looks at.
inline constexpr int kNalIdr = 5;
inline constexpr int kNalDelimiter = 9;
inline constexpr int kNalFiller = 12;

// Splits Annex-B bytes into access units at the access unit delimiters; bytes before the first
// delimiter belong to the first unit. StreamException when there is no delimiter.
std::vector<AccessUnit> splitAccessUnits(std::span<const std::uint8_t> bytes);

// The lengths of the NAL units of an access unit, each with its start code and leading zeros,
// in order; they add up to the unit's length.
std::vector<std::uint32_t> nalUnitSizes(std::span<const std::uint8_t> unit);

// The unit's NAL units, each behind a 4-byte start code as Hi3511 recorders send them, appended
// to out; sizes gets each one's length with its start code (the slice table's entries).
void appendWithFourByteStartCodes(std::span<const std::uint8_t> unit, std::vector<std::uint8_t>& out,
                                  std::vector<std::uint32_t>& sizes);

// The unit followed by one filler-data NAL unit (type 12: 0xFF bytes, then the stop bit 0x80)
// that makes it exactly size bytes long, so that it stays decodable. StreamException when size
// is less than 6 bytes above the unit's length (the smallest filler unit).
std::vector<std::uint8_t> growWithFiller(std::span<const std::uint8_t> unit, std::size_t size);

// Reads "width=", "height=", "frame_rate=N/D" and "frames=" lines.
StreamInfo readSidecar(const std::string& path);

// The sidecar of a stream file: the file's path with its extension replaced by ".info".
std::string sidecarPath(const std::string& streamPath);

class H264Stream {
public:
    // Loads the file and its sidecar; StreamException when either is missing or unusable. A
    // stream this process has loaded before, from files unchanged since, is shared rather than
    // read and split again: a test program starts a simulator per test, and the sanitizer
    // builds take most of a second to load a stream.
    static std::shared_ptr<const H264Stream> load(const std::string& path);
    H264Stream(std::vector<std::uint8_t> bytes, StreamInfo info);

    const StreamInfo& info() const { return _info; }
    std::size_t unitCount() const { return _units.size(); }
    const AccessUnit& unit(std::size_t index) const { return _units.at(index); }
    std::span<const std::uint8_t> unitBytes(std::size_t index) const;
    std::size_t keyUnitCount() const { return _keys.size(); }

    // Where camera c of n starts: the first unit of key-frame group floor(c x groups / n), or
    // unit floor(c x units / n) when the stream has no key frame. Camera 0 starts at unit 0.
    std::size_t startUnit(int camera, int cameras) const;
    // The first key unit at or after index, wrapping around the end; index itself when the
    // stream has no key frame.
    std::size_t nextKeyUnit(std::size_t index) const;
    // timestamp ticks per frame at the given timescale, from the sidecar's rate.
    std::int64_t ticksPerFrame(std::uint32_t timescale) const;

private:
    std::vector<std::uint8_t> _bytes;
    StreamInfo _info;
    std::vector<AccessUnit> _units;
    std::vector<std::size_t> _keys;
};

}  // namespace recsim
