#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "network/protocol/Packet.h"
#include "tools/recsim/LiveWire.h"

// The recorder's side of the playback port's records (packet types 513 to 531), written from the
// wire layout on their own: readers of what a client sends and writers of what a recorder sends.
// Packets are big-endian; a bool is one byte (written 0xFF or 0x00, read true when not zero); a
// string is u16 length, the characters and one zero byte; payloads are padded to 4 bytes.
//
// Two date-time forms occur, with the zero byte in different places:
// - the playback form (every request and list): u16 year, u8 month, day, a zero byte, hour,
//   minute, second; the playback date is its first four bytes;
// - the packet form (inside 517 and 526 only): u16 year, u8 month, day, hour, minute, second, a
//   zero byte (WireDateTime, LiveWire.h).
//
// Readers take a whole packet as the simulator received it (header at 0, limit at the end of the
// payload), check the type, read the payload from offset 8 and throw WireException
// (RecorderWire.h) when the record breaks its layout or leaves more than padding (fewer than 4
// zero bytes) behind it. They move the packet's position. Writers begin the packet with its
// type, write the record and finish it padded to 4 bytes.
namespace recsim {

enum PlaybackType : std::uint16_t {
    kTypeRecordingCalendar = 513,
    kTypeTimeTable = 514,
    kTypeEventList = 515,
    kTypeSectionList = 516,
    kTypePlaybackMedia = 517,
    kTypePlay = 518,
    kTypePlayStopped = 519,  // from a client: pause
    kTypeEventCalendar = 521,
    kTypeEventListContinue = 522,
    kTypeJumpToPosition = 523,
    kTypeJumpToNearPosition = 524,
    kTypePlaybackInterval = 525,
    kTypeTextInFrame = 526,
    kTypeTextInList = 527,
    kTypeTextInListContinue = 528,
    kTypeJumpToMediaId = 529,
    kTypeStorageList = 530,
    kTypeStorageChange = 531,
};

inline constexpr int kTextInFrameTextBytes = 64;
inline constexpr int kTextInListTextBytes = 63;

// The playback date: u16 year, u8 month, u8 day. Fields are kept as received; valid() says
// whether they name a calendar date (month 1 to 12, day 1 to 31).
struct PlaybackDate {
    std::uint16_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    bool valid() const { return month >= 1 && month <= 12 && day >= 1 && day <= 31; }
    // year << 16 | month << 8 | day: ordered as the dates are.
    std::uint32_t key() const { return static_cast<std::uint32_t>(year) << 16 | month << 8 | day; }
    bool operator==(const PlaybackDate&) const = default;
};

// The playback date-time; the zero byte after the day is not kept (a reader refuses any other
// value there: a client that wrote the packet form would put the hour there).
struct PlaybackDateTime {
    PlaybackDate date;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    bool valid() const { return date.valid() && hour <= 23 && minute <= 59 && second <= 59; }
    bool operator==(const PlaybackDateTime&) const = default;
};

// The three position words, as clients send them back and the recorder attaches them.
struct PositionWords {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;
    bool operator==(const PositionWords&) const = default;
};

// ---- Requests, client to recorder ----

// 513: from, to (8 bytes).
struct RecordingCalendarRequest {
    PlaybackDate from;
    PlaybackDate to;
};
RecordingCalendarRequest readRecordingCalendarRequest(network::Packet& packet);

// 521: from, to, bool textIn (9 bytes, padded to 12).
struct EventCalendarRequest {
    PlaybackDate from;
    PlaybackDate to;
    bool textIn = false;
};
EventCalendarRequest readEventCalendarRequest(network::Packet& packet);

// 514 (from, to, u32 mask) and 516 (u32 mask, from, to): 20 bytes each; the mask comes first
// only in 516.
struct IntervalMaskRequest {
    PlaybackDateTime from;
    PlaybackDateTime to;
    std::uint32_t mask = 0;
};
IntervalMaskRequest readTimeTableRequest(network::Packet& packet);
IntervalMaskRequest readSectionListRequest(network::Packet& packet);

// 515: from, to, u32 channelMask, u32 eventMask, u32 maxItemCount (28).
struct EventListRequestRecord {
    PlaybackDateTime from;
    PlaybackDateTime to;
    std::uint32_t channelMask = 0;
    std::uint32_t eventMask = 0;
    std::uint32_t maxItemCount = 0;
};
EventListRequestRecord readEventListRequest(network::Packet& packet);

// 522 and 528: bool forward, u32 maxItemCount (5, padded to 8).
struct ContinueRequest {
    bool forward = true;
    std::uint32_t maxItemCount = 0;
};
ContinueRequest readContinueRequest(network::Packet& packet, std::uint16_t type);

// 518: u32 type, from, to, u32 mask, u32 direction, u32 argument, u32 option (36).
struct PlayRequestRecord {
    std::uint32_t type = 1;  // 1 play, 2 step, 3 jump
    PlaybackDateTime from;
    PlaybackDateTime to;
    std::uint32_t mask = 0;
    std::uint32_t direction = 1;  // 1 forward, 2 backward
    std::uint32_t argument = 0;   // the speed of a play, the section of a jump
    std::uint32_t option = 0;
};
PlayRequestRecord readPlayRequest(network::Packet& packet);

// 519 from a client (pause): the three position words (12).
PositionWords readPauseRequest(network::Packet& packet);

// 523: the position words and u64 time (20 bytes: jump to a position), or those with a u64 zero
// and u32 mask (24: jump to an event); the payload length tells them apart.
struct JumpToPositionRequest {
    PositionWords position;
    std::uint64_t time = 0;
    std::optional<std::uint32_t> mask;  // set in the 24-byte form only
};
JumpToPositionRequest readJumpToPositionRequest(network::Packet& packet);

// 524: the position words, a date-time, u32 value, u32 mask (28).
struct NearPositionRequest {
    PositionWords position;
    PlaybackDateTime time;
    std::uint32_t value = 0;
    std::uint32_t mask = 0;
};
NearPositionRequest readNearPositionRequest(network::Packet& packet);

// 525: from, to (16).
struct IntervalRequest {
    PlaybackDateTime from;
    PlaybackDateTime to;
};
IntervalRequest readPlaybackIntervalRequest(network::Packet& packet);

// 527: from, to, u32 maxItemCount, u32 n, n strings, bool caseSensitive ("match case").
struct TextInListRequestRecord {
    PlaybackDateTime from;
    PlaybackDateTime to;
    std::uint32_t maxItemCount = 0;
    std::vector<std::string> texts;
    bool caseSensitive = false;
};
TextInListRequestRecord readTextInListRequest(network::Packet& packet);

// 529: u32 source, u64 mediaId, u32 mask (16).
struct MediaIdRequest {
    std::uint32_t source = 0;
    std::uint64_t mediaId = 0;
    std::uint32_t mask = 0;
};
MediaIdRequest readMediaIdRequest(network::Packet& packet);

// 530: one bool. 531: one string.
bool readStorageListRequest(network::Packet& packet);
std::string readStorageChangeRequest(network::Packet& packet);

// ---- Replies, recorder to client ----
// A list writer's extraCount is added to the count it announces, so that a count can exceed the
// entries on purpose.

// 513 and 521: u32 n, n playback dates.
void writeDates(network::Packet& packet, std::uint16_t type, std::span<const PlaybackDate> dates,
                std::uint32_t extraCount = 0);

// 514: u32 n, n x {u32 sectionId, from, to, u32 mask}.
struct TimeSliceRecord {
    std::uint32_t sectionId = 0;
    PlaybackDateTime from;
    PlaybackDateTime to;
    std::uint32_t mask = 0;
};
void writeTimeTable(network::Packet& packet, std::span<const TimeSliceRecord> slices,
                    std::uint32_t extraCount = 0);

// 516: u32 mask, from, to, u32 n, n x u32 section.
void writeSectionList(network::Packet& packet, const IntervalMaskRequest& echo,
                      std::span<const std::uint32_t> sections, std::uint32_t extraCount = 0);

// 515: bool hasPrevious, bool hasNext, u32 n, n x {u8 type, u8 id, u32 mask, date-time, u64 itemId,
// position words} (34 bytes each).
struct EventItemRecord {
    std::uint8_t type = 0;
    std::uint8_t id = 0;
    std::uint32_t mask = 0;
    PlaybackDateTime time;
    std::uint64_t itemId = 0;
    PositionWords position;
};
void writeEventList(network::Packet& packet, bool hasPrevious, bool hasNext,
                    std::span<const EventItemRecord> items, std::uint32_t extraCount = 0);

// 527: bool hasPrevious, bool hasNext, u32 word, u32 n, n x {u64 mediaId, u32 source, date-time,
// u32 auxiliary, u16 sequence, u32 mask, 63 bytes of text} (93 bytes each).
struct TextInItemRecord {
    std::uint64_t mediaId = 0;
    std::uint32_t source = 0;
    PlaybackDateTime time;
    std::uint32_t auxiliary = 0;
    std::uint16_t sequence = 0;
    std::uint32_t mask = 0;
    std::string text;  // its first 63 bytes go out, zero-filled behind
};
void writeTextInList(network::Packet& packet, bool hasPrevious, bool hasNext, std::uint32_t word,
                     std::span<const TextInItemRecord> items, std::uint32_t extraCount = 0);

// 530: bool flag, u32 n, n x {u32 type, string name}.
struct StorageRecord {
    std::uint32_t type = 0;
    std::string name;
};
void writeStorageList(network::Packet& packet, bool flag, std::span<const StorageRecord> storages,
                      std::uint32_t extraCount = 0);

// 531 (storage changed): no payload.
void writeStorageChanged(network::Packet& packet);

// 519: u32 reason.
void writePlayStopped(network::Packet& packet, std::uint32_t reason);

// 517: bool positionFrame, the position words, the 64-byte frame header of the live 257, then
// the payload parts back to back (coded data, filler, extension area).
void writePlaybackFrame(network::Packet& packet, bool positionFrame, const PositionWords& position,
                        const FrameHeader& header,
                        std::initializer_list<std::span<const std::uint8_t>> payload);

// 526: position words, u32 mask, u64 id, packet date-time, u32 auxiliary, u16 sequence, u32
// source, 64 bytes of text (106 bytes, padded to 108), then, when given, u32 transaction flags
// (110, padded to 112).
struct TextInFrameRecord {
    PositionWords position;
    std::uint32_t mask = 0;
    std::uint64_t id = 0;
    WireDateTime dateTime;
    std::uint32_t auxiliary = 0;
    std::uint16_t sequence = 0;
    std::uint32_t source = 0;
    std::string text;  // its first 63 bytes go out, zero-filled to 64
    std::optional<std::uint32_t> flags;
};
void writeTextInFrame(network::Packet& packet, const TextInFrameRecord& record);

// "2013/05/01 10:00:00" for valid fields, else the raw numbers ("65535/255/255 255:255:255").
std::string dateTimeText(const PlaybackDateTime& value);
std::string dateText(const PlaybackDate& value);

}  // namespace recsim
