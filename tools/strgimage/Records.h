#pragma once

// The fixed records that tracks keep in their pages, as the test tools write and read them:
// timeline entries, media headers, text-in lines, events and recording-table entries, each
// with every field, in either byte order. Written from the record tables alone, like the
// rest of this codec, so that images built with them check the engine's own records.
//
// encode writes the whole fixed part (reserved bytes zero) at the start of the span; decode
// reads it back. Both throw LayoutError when the span is shorter than the record.

#include <cstdint>
#include <span>
#include <string>

#include "tools/strgimage/ImageBuilder.h"
#include "tools/strgimage/Layout.h"

namespace strgimage {

// A position of a record: page number and byte offset in the page; (0, 0) is none.
struct RecordPosition {
    std::uint32_t page = 0;
    std::uint32_t offset = 0;
    bool operator==(const RecordPosition&) const = default;
};

struct TimelineRecord {
    static constexpr std::size_t kSize = 64;
    std::uint16_t kind = 0;  // 0 video, 1 audio, 3 text-in
    std::uint16_t frameIndex = 0;
    std::uint32_t group = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t secondMask = 0;
    StoredDateTime dateTime;
    std::uint64_t id = 0;
    RecordPosition mediaPosition;
    RecordPosition previousPosition;
    std::uint32_t mediaSize = 0;

    void encode(std::span<std::uint8_t> out, Order order) const;
    static TimelineRecord decode(std::span<const std::uint8_t> in, Order order);
    bool operator==(const TimelineRecord&) const = default;
};

// The 64-byte header of a stored media frame; its payload follows it.
struct MediaHeader {
    static constexpr std::size_t kSize = 64;
    std::uint16_t kind = 0;
    std::uint16_t frameIndex = 0;
    std::uint32_t group = 0;
    std::uint32_t channelMask = 0;
    std::uint32_t dataLength = 0;
    std::uint64_t id = 0;
    StoredDateTime dateTime;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint32_t timescale = 0;
    std::uint64_t timestamp = 0;
    std::uint32_t secondMask = 0;
    std::uint32_t extensionLength = 0;

    void encode(std::span<std::uint8_t> out, Order order) const;
    static MediaHeader decode(std::span<const std::uint8_t> in, Order order);
    bool operator==(const MediaHeader&) const = default;
};

struct TextInRecord {
    static constexpr std::size_t kSize = 128;
    static constexpr std::size_t kTextSize = 64;  // at most 63 characters and a zero
    std::uint16_t kind = 3;
    std::uint16_t sequence = 0;
    std::uint32_t source = 0;
    std::uint32_t channelMask = 0;
    std::uint64_t id = 0;
    StoredDateTime dateTime;
    RecordPosition linkPosition;
    std::uint32_t secondMask = 0;
    std::uint32_t sectionNumber = 0;
    std::uint32_t flags = 0;
    std::string text;  // encode keeps at most 63 characters; decode stops at a zero or 63

    void encode(std::span<std::uint8_t> out, Order order) const;
    static TextInRecord decode(std::span<const std::uint8_t> in, Order order);
    bool operator==(const TextInRecord&) const = default;
};

struct EventRecord {
    static constexpr std::size_t kSize = 64;
    std::uint8_t type = 0;  // 1 VideoLoss, 2 Motion, 3 Sensor, 4 TextIn, 5 Panic, 6 Gravity
    std::uint8_t eventId = 0;
    std::uint32_t channel = 0;
    std::uint64_t mediaId = 0;  // the record's ID
    StoredDateTime dateTime;
    RecordPosition timelinePosition;
    std::uint32_t recordingSectionId = 0;

    void encode(std::span<std::uint8_t> out, Order order) const;
    static EventRecord decode(std::span<const std::uint8_t> in, Order order);
    bool operator==(const EventRecord&) const = default;
};

struct RecordingTableRecord {
    static constexpr std::size_t kSize = 64;
    StoredDateTime dateTime;
    std::uint32_t mask = 0;
    std::uint32_t recordingSectionId = 0;
    RecordPosition position;
    std::uint64_t id = 0;
    RecordPosition prevPosition;
    std::uint32_t prevMask = 0;

    void encode(std::span<std::uint8_t> out, Order order) const;
    static RecordingTableRecord decode(std::span<const std::uint8_t> in, Order order);
    bool operator==(const RecordingTableRecord&) const = default;
};

// Item writers for ChainSpec::writeItem: the prototype record with the item's ID set
// (an event's ID is its media ID).
ItemWriter timelineItems(TimelineRecord prototype);
ItemWriter textInItems(TextInRecord prototype);
ItemWriter eventItems(EventRecord prototype);
ItemWriter recordingTableItems(RecordingTableRecord prototype);

}  // namespace strgimage
