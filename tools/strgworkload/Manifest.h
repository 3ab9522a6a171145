#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DateTime.h"

namespace strgworkload {

// What a writer sent into a storage, as text beside it: the oracle that playback tests compare
// a storage's answers with. One record a line, fields separated by one tab, so that a line
// splits with `line.split('\t')` in Python and getline(…, '\t') in C++; a text-in line's text
// is the last field and holds no tab or newline. Lines starting with '#' are comments; the
// first line names the format:
//
//   # strgtool manifest 1
//   video    CAMERA ID TIME SECTION HASH SIZE FRAMEINDEX   (FRAMEINDEX 0: a key frame)
//   audio    CAMERA ID TIME SECTION HASH SIZE 0
//   ...      (every video and audio frame the storage took, in the order written)
//   event    CAMERA ID TIME SECTION TYPE                   (ID: the video frame it points at)
//   ...
//   text-in  CAMERA ID TIME SECTION TEXT
//   ...
//
// CAMERA counts from 0 (channel mask bit 1 << CAMERA; audio names the camera of its second
// mask). ID is the storage's timeline ID, SECTION its recording section. TIME is
// "YYYY-MM-DD hh:mm:ss" (Python: datetime.fromisoformat). HASH is the FNV-1a 64-bit hash of
// the payload's data part (what `strgtool dump` writes), 16 lower-case hex digits; in Python:
//   h = 0xcbf29ce484222325
//   for b in data: h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
// SIZE is the data part's length in bytes.
struct ManifestFrame {
    bool video = true;
    int camera = 0;
    std::uint64_t id = 0;
    foundation::DateTime time;
    std::uint32_t section = 0;
    std::uint64_t hash = 0;
    std::uint32_t size = 0;
    std::uint16_t frameIndex = 0;
    friend bool operator==(const ManifestFrame&, const ManifestFrame&) = default;
};

struct ManifestEvent {
    int camera = 0;
    std::uint64_t id = 0;
    foundation::DateTime time;
    std::uint32_t section = 0;
    std::uint32_t type = 0;
    friend bool operator==(const ManifestEvent&, const ManifestEvent&) = default;
};

struct ManifestTextIn {
    int camera = 0;
    std::uint64_t id = 0;
    foundation::DateTime time;
    std::uint32_t section = 0;
    std::string text;
    friend bool operator==(const ManifestTextIn&, const ManifestTextIn&) = default;
};

struct Manifest {
    std::vector<ManifestFrame> frames;
    std::vector<ManifestEvent> events;
    std::vector<ManifestTextIn> textIns;

    // Writes the format above; frames, then events, then text-in lines.
    void write(std::ostream& out) const;
    // Reads the format above; std::nullopt at the first line it does not understand.
    static std::optional<Manifest> read(std::istream& in);
};

// FNV-1a, 64 bits.
std::uint64_t payloadHash(std::span<const std::uint8_t> bytes);
// "YYYY-MM-DD hh:mm:ss", and back.
std::string manifestTime(const foundation::DateTime& time);
std::optional<foundation::DateTime> parseManifestTime(std::string_view text);
// The lowest camera of a channel mask (0 for none).
int cameraOfMask(std::uint32_t mask);

}  // namespace strgworkload
