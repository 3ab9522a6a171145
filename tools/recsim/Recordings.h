#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"
#include "tools/recsim/H264Stream.h"

// What a simulated recorder has recorded (docs/recorder-simulator.md, "Playback service"):
// storages holding per-camera sections of looped H.264, events and text-in items. Immutable once
// the simulator is built; every playback connection of every recorder reads the same one, and
// tests read it to compute what a request must yield.
//
// Times are the recorder's own clock, without a zone: MicroTime counts microseconds from
// 1970-01-01 00:00:00 of that clock, so that 2013-05-01 10:00:00 is one fixed number wherever the
// test runs.
namespace recsim {

// Recorded cameras are 0 to 31, the bits of the playback requests' 32-bit masks.
inline constexpr int kMostPlaybackCameras = 32;

// Recordings that cannot be served (a section without frames, a camera outside 0 to 31, ...).
class RecordingsException : public foundation::Exception {
public:
    explicit RecordingsException(std::string_view message,
                                 std::source_location where = std::source_location::current()) noexcept;
};

using MicroTime = std::int64_t;
inline constexpr MicroTime kMicrosPerSecond = 1000000;

// The calendar fields of a moment of the recorder's clock.
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const CivilTime&) const = default;
};

// Whole-second times of the recorder's clock, and back (a fraction of a second is cut off).
MicroTime microTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
CivilTime civilTime(MicroTime time);
// "2013/05/01 10:00:00" (with ".250" behind it when the time has a fraction of a second).
std::string timeText(MicroTime time);

// The three words the recorder attaches to each played frame, event and text-in item: the
// section id, the frame's index in its section + 1 (0: no position known), the camera.
struct PlayPosition {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    bool known() const { return second != 0; }
    bool operator==(const PlayPosition&) const = default;
};

// A run of one camera's recording: frames index 0, 1, ... at from + index / fps, up to (not
// including) to. Frame i carries access unit i mod n of the stream (the file loops), so every
// section starts on the stream's first unit, a key frame in the fixtures.
struct Section {
    std::uint32_t id = 0;  // unique in its storage, never 0
    int camera = 0;        // 0 to 31
    MicroTime from = 0;
    MicroTime to = 0;
    int fps = 30;                              // 1 to 1000
    std::shared_ptr<const H264Stream> stream;  // null: the section has no video
    std::string streamName;                    // for texts ("cam352"); informative

    // (to - from) x fps, rounded down: the number of frames.
    std::uint32_t frameCount() const;
    MicroTime frameTime(std::uint32_t index) const;
    bool holds(MicroTime time) const { return time >= from && time < to; }
    // The frame shown at the time: the last one at or before it; nullopt outside the section.
    std::optional<std::uint32_t> frameAt(MicroTime time) const;
    // The first frame at or after the time, and the last frame at or before it; nullopt when
    // there is none in the section.
    std::optional<std::uint32_t> firstFrameFrom(MicroTime time) const;
    std::optional<std::uint32_t> lastFrameUntil(MicroTime time) const;
    // Whether frame i is a key frame (an IDR unit); false without a stream.
    bool isKey(std::uint32_t index) const;
    // The key frame at or before frame i, or frame 0 when the section has none before it: where
    // a decoder has to start to show frame i.
    std::uint32_t keyAtOrBefore(std::uint32_t index) const;
    // The coded data of frame i; empty without a stream.
    std::span<const std::uint8_t> unitBytes(std::uint32_t index) const;
};

// vlmEventType bits: the event type byte of an event is one of them.
enum EventTypeBit : std::uint8_t {
    kEventMotion = 1,
    kEventSensor = 2,
    kEventVideoLoss = 4,
    kEventTextIn = 8,
    kEventPanic = 16,
    kEventGravitySensor = 32,
};

struct RecordedEvent {
    MicroTime time = 0;
    std::uint8_t type = kEventMotion;  // one vlmEventType bit
    std::uint8_t id = 0;               // carried only
    std::uint32_t mask = 0;            // the cameras it concerns
    std::uint64_t itemId = 0;          // carried only
};

struct TextInItem {
    MicroTime time = 0;
    std::uint32_t mask = 0;
    std::uint32_t source = 0;
    std::uint32_t auxiliary = 0;
    std::uint16_t sequence = 0;
    std::uint64_t mediaId = 0;  // a jump to a media id names it with the source
    std::string text;           // at most 63 characters go on the wire
    // Bit 0 first record of a transaction, bit 1 last; nullopt: its 526 carries no flags word.
    std::optional<std::uint32_t> flags;
};

enum StorageType : std::uint32_t { kStorageRecord = 0, kStorageReadOnly = 1, kStorageArchive = 2 };

struct Storage {
    std::string name;
    std::uint32_t type = kStorageRecord;
    // In scenario order: replies that list them keep this order (lists are not sorted on purpose).
    std::vector<Section> sections;
    std::vector<RecordedEvent> events;
    std::vector<TextInItem> textIns;

    const Section* section(std::uint32_t id) const;
    // The position of the frame shown at the time on the first camera of the mask (lowest bit
    // first) that has one; an unknown position ({0, 0, 0}) when none has.
    PlayPosition positionAt(std::uint32_t mask, MicroTime time) const;
    // The section of a camera that holds the time, or null.
    const Section* sectionAt(int camera, MicroTime time) const;
    // The frames a forward play of the cameras of the mask sends with positionFrame true in
    // [from, to] (lead-in frames not counted).
    std::int64_t framesBetween(std::uint32_t mask, MicroTime from, MicroTime to) const;
};

struct Recordings {
    std::vector<Storage> storages;  // the first is chosen when a connection begins

    const Storage* find(std::string_view name) const;
    // RecordingsException when something cannot be served: no storage, a storage name longer
    // than 255 characters, a section id 0 or repeated, a camera outside 0 to 31, a section
    // without frames, fps outside 1 to 1000.
    void check() const;
};

// The embedded default: "REC0" (type 0), "RO1" (type 1), "ARC2" (type 2), all sections playing
// the given stream (the cam352 fixture; null: no video). docs/recorder-simulator.md lists it.
Recordings defaultRecordings(std::shared_ptr<const H264Stream> stream);

// The word of the default's 25 text-in items, and the default storages' names.
inline constexpr std::string_view kDefaultTextInWord = "SALE";

}  // namespace recsim
