#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"

// The records of the playback service. Lists are read whole or not at all: a declared count
// is checked against the bytes left before anything is kept.
namespace network {

enum PlaybackPacketType : std::uint16_t {
    kPacketRecordingCalendar = 513,
    kPacketTimeTable = 514,
    kPacketEventList = 515,
    kPacketSectionList = 516,
    kPacketPlaybackMedia = 517,
    kPacketPlay = 518,
    kPacketPlayStopped = 519,  // as a request: pause
    kPacketEventCalendar = 521,
    kPacketEventListContinue = 522,
    kPacketJumpToPosition = 523,
    kPacketJumpToNearPosition = 524,
    kPacketPlaybackInterval = 525,
    kPacketTextInFrame = 526,
    kPacketTextInList = 527,
    kPacketTextInListContinue = 528,
    kPacketJumpToMediaId = 529,
    kPacketStorageList = 530,
    kPacketStorageChange = 531,
};

// Three words the recorder attaches to each played frame and event entry; the client sends them
// back unchanged. A zero second word means no position is known.
struct MediaPosition {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;

    bool isKnown() const { return second != 0; }
    bool operator==(const MediaPosition&) const = default;
};

struct PlayRequest {
    enum Type : std::uint32_t { kPlay = 1, kStep = 2, kJump = 3 };
    enum Direction : std::uint32_t { kForward = 1, kBackward = 2 };

    std::uint32_t type = kPlay;
    foundation::Interval interval;
    foundation::BitMask32 channelMask;
    std::uint32_t direction = kForward;
    std::uint32_t argument = 0;  // the speed of a play; a section number for a jump
    std::uint32_t option = 0;

    bool operator==(const PlayRequest& other) const {
        return type == other.type && interval == other.interval && channelMask == other.channelMask &&
               direction == other.direction && argument == other.argument && option == other.option;
    }
};

struct EventListRequest {
    foundation::Interval interval;
    foundation::BitMask32 channelMask;
    std::uint32_t eventMask = 0;  // Motion 1, Sensor 2, VideoLoss 4, TextIn 8, Panic 16, GravitySensor 32
    std::uint32_t maxItemCount = 0;
};

struct TimeSlice {
    std::uint32_t sectionId = 0;
    foundation::Interval interval;
    foundation::BitMask32 channelMask;
};

struct SectionList {
    foundation::BitMask32 channelMask;
    foundation::Interval interval;
    std::vector<std::uint32_t> sections;
};

struct EventListItem {
    std::uint8_t type = 0;
    std::uint8_t id = 0;
    foundation::BitMask32 channelMask;
    foundation::DateTime time;
    std::uint64_t itemId = 0;
    MediaPosition position;
};

struct EventList {
    bool hasPrevious = false;
    bool hasNext = false;
    std::vector<EventListItem> items;
};

struct TextInListItem {
    static constexpr std::size_t kTextLength = 63;
    std::uint64_t mediaId = 0;
    std::uint32_t source = 0;
    foundation::DateTime time;
    std::uint32_t auxiliary = 0;
    std::uint16_t sequence = 0;
    foundation::BitMask32 channelMask;
    std::array<char, kTextLength + 1> text{};
};

struct TextInList {
    bool hasPrevious = false;
    bool hasNext = false;
    std::vector<TextInListItem> items;
};

struct RemoteStorageItem {
    static constexpr std::size_t kIdLength = 255;
    enum Type : std::uint32_t { kRecord = 0, kReadOnly = 1, kArchive = 2, kUnknown = 3 };
    std::uint32_t storageType = kRecord;
    std::string storageId;  // at most 255 characters kept
};

struct RemoteStorageList {
    bool flag = false;
    std::vector<RemoteStorageItem> items;
};

}  // namespace network
