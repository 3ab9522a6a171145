/*
 * Turns packets into request records and reply records into packets. Fixed-size requests go
 * through readFixed; the jump-to-position, text-in list and storage change requests vary in length
 * and check it themselves. Writers begin the packet with its type, put the fields and finish it,
 * leaving the sending to the caller. The order of the get and put statements is the wire order, so
 * swapping two of them changes the format. The list writers add extraCount to the announced count
 * without writing items for it. Input that fails the checks made here ends in a WireException.
 */
#include "tools/recsim/PlaybackWire.h"

#include <algorithm>
#include <cstdio>

#include "tools/recsim/RecorderWire.h"

namespace recsim {

using network::Packet;

namespace {

// The sizes add up from the fields: a date is a 2-byte year, a month and a day; a date-time adds a
// zero byte, hour, minute and second, so 4 + 4 = 8.
constexpr int kDateBytes = 4;
constexpr int kDateTimeBytes = 8;
constexpr int kPositionBytes = 12;
// A 12-byte position and an 8-byte time make 20; a 4-byte mask behind them makes 24.
constexpr int kJumpToPositionBytes = 20;
constexpr int kJumpToEventBytes = 24;
// The smallest string: its length, no characters, its zero.
constexpr int kShortestString = 3;

// Takes the values as sent: a month of 13 or a day of 0 passes through, so range checks are left
// to the user of the date.
PlaybackDate getDate(Packet& packet) {
    PlaybackDate date;
    date.year = packet.getShort();
    date.month = packet.getByte();
    date.day = packet.getByte();
    return date;
}

// For 2024/03/05 14:30:00 the bytes after the year are 3, 5, 0, 14, 30, 0. The zero byte is
// checked before the time is read, so that a request in the other layout is refused instead of
// being read with its hour, minute and second shifted by one.
PlaybackDateTime getDateTime(Packet& packet) {
    PlaybackDateTime value;
    value.date = getDate(packet);
    const std::uint8_t zero = packet.getByte();
    if (zero != 0) {
        throw WireException("a playback date-time whose fifth byte is " + std::to_string(zero) +
                            ", not 0 (the packet form puts the hour there)");
    }
    value.hour = packet.getByte();
    value.minute = packet.getByte();
    value.second = packet.getByte();
    return value;
}

void putDate(Packet& packet, const PlaybackDate& date) {
    packet.putShort(date.year);
    packet.putByte(date.month);
    packet.putByte(date.day);
}

// Writes the zero fifth byte that getDateTime insists on, so the two are exact mirrors.
void putDateTime(Packet& packet, const PlaybackDateTime& value) {
    putDate(packet, value.date);
    packet.putByte(0);
    packet.putByte(value.hour);
    packet.putByte(value.minute);
    packet.putByte(value.second);
}

PositionWords getPosition(Packet& packet) {
    PositionWords position;
    position.first = packet.getInt();
    position.second = packet.getInt();
    position.third = packet.getInt();
    return position;
}

void putPosition(Packet& packet, const PositionWords& position) {
    packet.putInt(position.first);
    packet.putInt(position.second);
    packet.putInt(position.third);
}

// N bytes: the text's first N - 1 bytes at most, zero-filled behind, so that a reader always
// finds a terminator.
void putFixedText(Packet& packet, std::string_view text, int size) {
    // The buffer has room for kTextInFrameTextBytes, and put reads size bytes from it: size must
    // lie between 1 and that constant.
    std::array<std::uint8_t, kTextInFrameTextBytes> field{};
    // Stopping at size - 1 leaves the last byte at the zero it was initialised with, which is the
    // terminator even for a text that had to be cut.
    const std::size_t used = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::copy_n(text.begin(), used, field.begin());
    packet.put(field.data(), size);
}

// The length counts the characters only, not the zero behind them: "abc" goes out as 3, the three
// characters and 0, 6 bytes in all. The prefix has 16 bits, so a text must not exceed 65535 bytes.
void putWireString(Packet& packet, std::string_view text) {
    packet.putShort(static_cast<std::uint16_t>(text.size()));
    packet.put(text.data(), static_cast<int>(text.size()));
    packet.putByte(0);
}

std::string getWireString(Packet& packet, std::string_view what) {
    require(packet, 2, what);
    const std::uint16_t length = packet.getShort();
    // Checked before the string is allocated and filled. The sum is computed as int, so a length
    // of 65535 asks for 65536 bytes and does not wrap to 0.
    require(packet, length + 1, what);
    std::string text(length, '\0');
    packet.get(text.data(), length);
    if (packet.getByte() != 0) {
        throw WireException(std::string(what) + " without its terminating zero");
    }
    return text;
}

// The payload of a fixed-size request: exactly bytes of record, then padding.
template <class Read>
auto readFixed(Packet& packet, std::uint16_t type, int bytes, std::string_view what, Read&& read) {
    // The order matters: the size is checked before read takes any field, and the padding check
    // comes last, when the position stands behind the record. The callback must therefore consume
    // exactly the given number of bytes; one that reads fewer leaves its own fields to be judged
    // as padding.
    openPayload(packet, type);
    require(packet, bytes, what);
    auto record = read();
    requirePaddingOnly(packet, what);
    return record;
}

}  // namespace

// ---- Requests ----

RecordingCalendarRequest readRecordingCalendarRequest(Packet& packet) {
    return readFixed(packet, kTypeRecordingCalendar, 2 * kDateBytes, "recording calendar request", [&] {
        RecordingCalendarRequest request;
        request.from = getDate(packet);
        request.to = getDate(packet);
        return request;
    });
}

EventCalendarRequest readEventCalendarRequest(Packet& packet) {
    return readFixed(packet, kTypeEventCalendar, 2 * kDateBytes + 1, "event calendar request", [&] {
        EventCalendarRequest request;
        request.from = getDate(packet);
        request.to = getDate(packet);
        request.textIn = packet.getBool();
        return request;
    });
}

IntervalMaskRequest readTimeTableRequest(Packet& packet) {
    // 16 bytes of date-times and a 4-byte mask, 20 in all. The section list request has the same
    // fields and size but puts the mask first, so the two readers cannot be merged although they
    // fill the same record.
    return readFixed(packet, kTypeTimeTable, 2 * kDateTimeBytes + 4, "time table request", [&] {
        IntervalMaskRequest request;
        request.from = getDateTime(packet);
        request.to = getDateTime(packet);
        request.mask = packet.getInt();
        return request;
    });
}

IntervalMaskRequest readSectionListRequest(Packet& packet) {
    return readFixed(packet, kTypeSectionList, 4 + 2 * kDateTimeBytes, "section list request", [&] {
        IntervalMaskRequest request;
        request.mask = packet.getInt();
        request.from = getDateTime(packet);
        request.to = getDateTime(packet);
        return request;
    });
}

EventListRequestRecord readEventListRequest(Packet& packet) {
    return readFixed(packet, kTypeEventList, 2 * kDateTimeBytes + 12, "event list request", [&] {
        EventListRequestRecord request;
        request.from = getDateTime(packet);
        request.to = getDateTime(packet);
        request.channelMask = packet.getInt();
        request.eventMask = packet.getInt();
        request.maxItemCount = packet.getInt();
        return request;
    });
}

// Both lists continue with the same 5-byte record, a bool and a count, so the caller names the
// type it expects. Any other type is refused before the packet is touched.
ContinueRequest readContinueRequest(Packet& packet, std::uint16_t type) {
    if (type != kTypeEventListContinue && type != kTypeTextInListContinue) {
        throw WireException("type " + std::to_string(type) + " is not a continue request");
    }
    return readFixed(packet, type, 5, "continue request", [&] {
        ContinueRequest request;
        request.forward = packet.getBool();
        request.maxItemCount = packet.getInt();
        return request;
    });
}

PlayRequestRecord readPlayRequest(Packet& packet) {
    // 36 bytes: the type (4), two date-times (16) and four more integers (16).
    return readFixed(packet, kTypePlay, 36, "play request", [&] {
        PlayRequestRecord request;
        request.type = packet.getInt();
        request.from = getDateTime(packet);
        request.to = getDateTime(packet);
        request.mask = packet.getInt();
        request.direction = packet.getInt();
        request.argument = packet.getInt();
        request.option = packet.getInt();
        return request;
    });
}

PositionWords readPauseRequest(Packet& packet) {
    return readFixed(packet, kTypePlayStopped, kPositionBytes, "pause request",
                     [&] { return getPosition(packet); });
}

JumpToPositionRequest readJumpToPositionRequest(Packet& packet) {
    openPayload(packet, kTypeJumpToPosition);
    // The length alone tells the two forms apart, so it is taken before any field is read. It has
    // to match exactly: unlike in readFixed, extra bytes behind the record are not accepted as
    // padding.
    const int length = packet.remaining();
    if (length != kJumpToPositionBytes && length != kJumpToEventBytes) {
        throw WireException("a jump request of " + std::to_string(length) + " bytes, neither 20 nor 24");
    }
    JumpToPositionRequest request;
    request.position = getPosition(packet);
    request.time = packet.getLong();
    if (length == kJumpToEventBytes) {
        // In the 20-byte form the mask keeps the initial value the record gives it.
        request.mask = packet.getInt();
    }
    return request;
}

NearPositionRequest readNearPositionRequest(Packet& packet) {
    return readFixed(packet, kTypeJumpToNearPosition, kPositionBytes + kDateTimeBytes + 8,
                     "near-position request", [&] {
                         NearPositionRequest request;
                         request.position = getPosition(packet);
                         request.time = getDateTime(packet);
                         request.value = packet.getInt();
                         request.mask = packet.getInt();
                         return request;
                     });
}

IntervalRequest readPlaybackIntervalRequest(Packet& packet) {
    return readFixed(packet, kTypePlaybackInterval, 2 * kDateTimeBytes, "playback interval request", [&] {
        IntervalRequest request;
        request.from = getDateTime(packet);
        request.to = getDateTime(packet);
        return request;
    });
}

// The head of 24 bytes (two date-times, the maximum and the text count) has a fixed size; the
// texts behind it do not, so each later part is checked when its turn comes.
TextInListRequestRecord readTextInListRequest(Packet& packet) {
    openPayload(packet, kTypeTextInList);
    require(packet, 2 * kDateTimeBytes + 8, "text-in list request");
    TextInListRequestRecord request;
    request.from = getDateTime(packet);
    request.to = getDateTime(packet);
    request.maxItemCount = packet.getInt();
    const std::uint32_t count = packet.getInt();
    // Each text takes at least 3 bytes and the bool follows: the count cannot size more.
    if (count > static_cast<std::uint32_t>(packet.remaining()) / kShortestString) {
        throw WireException("the text-in list request announces " + std::to_string(count) + " texts in " +
                            std::to_string(packet.remaining()) + " bytes");
    }
    // Reached only with a count the packet could hold, so a huge announced count cannot cause a
    // huge allocation. With 10 bytes left, 10 / 3 allows 3 texts and a count of 4 has already
    // thrown.
    request.texts.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        request.texts.push_back(getWireString(packet, "search text"));
    }
    // The count check assumed the shortest texts; longer ones may have used up the byte the bool
    // needs.
    require(packet, 1, "text-in list request");
    request.caseSensitive = packet.getBool();
    requirePaddingOnly(packet, "text-in list request");
    return request;
}

MediaIdRequest readMediaIdRequest(Packet& packet) {
    return readFixed(packet, kTypeJumpToMediaId, 16, "media id request", [&] {
        MediaIdRequest request;
        request.source = packet.getInt();
        request.mediaId = packet.getLong();
        request.mask = packet.getInt();
        return request;
    });
}

bool readStorageListRequest(Packet& packet) {
    return readFixed(packet, kTypeStorageList, 1, "storage list request", [&] { return packet.getBool(); });
}

// The name's length varies, so getWireString does the bounds checks that readFixed does for the
// fixed records. An empty name is accepted here.
std::string readStorageChangeRequest(Packet& packet) {
    openPayload(packet, kTypeStorageChange);
    std::string name = getWireString(packet, "storage name");
    requirePaddingOnly(packet, "storage change request");
    return name;
}

// ---- Replies ----

void writeDates(Packet& packet, std::uint16_t type, std::span<const PlaybackDate> dates,
                std::uint32_t extraCount) {
    packet.begin(type);
    // With 3 dates and an extraCount of 2 the packet announces 5 and carries 3. An extraCount of 0
    // gives a count that matches the items.
    packet.putInt(static_cast<std::uint32_t>(dates.size()) + extraCount);
    for (const PlaybackDate& date : dates) {
        putDate(packet, date);
    }
    packet.finish(true);
}

void writeTimeTable(Packet& packet, std::span<const TimeSliceRecord> slices, std::uint32_t extraCount) {
    packet.begin(kTypeTimeTable);
    packet.putInt(static_cast<std::uint32_t>(slices.size()) + extraCount);
    for (const TimeSliceRecord& slice : slices) {
        packet.putInt(slice.sectionId);
        putDateTime(packet, slice.from);
        putDateTime(packet, slice.to);
        packet.putInt(slice.mask);
    }
    packet.finish(true);
}

void writeSectionList(Packet& packet, const IntervalMaskRequest& echo,
                      std::span<const std::uint32_t> sections, std::uint32_t extraCount) {
    packet.begin(kTypeSectionList);
    // The request's own fields come back first, in the order readSectionListRequest reads them.
    packet.putInt(echo.mask);
    putDateTime(packet, echo.from);
    putDateTime(packet, echo.to);
    packet.putInt(static_cast<std::uint32_t>(sections.size()) + extraCount);
    for (const std::uint32_t section : sections) {
        packet.putInt(section);
    }
    packet.finish(true);
}

void writeEventList(Packet& packet, bool hasPrevious, bool hasNext, std::span<const EventItemRecord> items,
                    std::uint32_t extraCount) {
    packet.begin(kTypeEventList);
    packet.putByte(wireBool(hasPrevious));
    packet.putByte(wireBool(hasNext));
    packet.putInt(static_cast<std::uint32_t>(items.size()) + extraCount);
    for (const EventItemRecord& item : items) {
        // Each item takes 34 bytes: 1 + 1 + 4 + 8 for the date-time, 8 for the item id and 12 for
        // the position.
        packet.putByte(item.type);
        packet.putByte(item.id);
        packet.putInt(item.mask);
        putDateTime(packet, item.time);
        packet.putLong(item.itemId);
        putPosition(packet, item.position);
    }
    packet.finish(true);
}

void writeTextInList(Packet& packet, bool hasPrevious, bool hasNext, std::uint32_t word,
                     std::span<const TextInItemRecord> items, std::uint32_t extraCount) {
    packet.begin(kTypeTextInList);
    packet.putByte(wireBool(hasPrevious));
    packet.putByte(wireBool(hasNext));
    packet.putInt(word);
    packet.putInt(static_cast<std::uint32_t>(items.size()) + extraCount);
    for (const TextInItemRecord& item : items) {
        packet.putLong(item.mediaId);
        packet.putInt(item.source);
        putDateTime(packet, item.time);
        packet.putInt(item.auxiliary);
        packet.putShort(item.sequence);
        packet.putInt(item.mask);
        // 63 bytes: up to 63 characters; a text of 63 characters has no terminator on the wire.
        std::array<std::uint8_t, kTextInListTextBytes> field{};
        // Unlike putFixedText, this keeps no byte back for a zero; shorter texts are zero-filled
        // by the field's initialisation, so every item has the same size.
        std::copy_n(item.text.begin(), std::min(item.text.size(), field.size()), field.begin());
        packet.put(field.data(), kTextInListTextBytes);
    }
    packet.finish(true);
}

void writeStorageList(Packet& packet, bool flag, std::span<const StorageRecord> storages,
                      std::uint32_t extraCount) {
    packet.begin(kTypeStorageList);
    packet.putByte(wireBool(flag));
    packet.putInt(static_cast<std::uint32_t>(storages.size()) + extraCount);
    for (const StorageRecord& storage : storages) {
        packet.putInt(storage.type);
        // Names are length-prefixed, so the items differ in size and can only be walked from the
        // first one on.
        putWireString(packet, storage.name);
    }
    packet.finish(true);
}

void writeStorageChanged(Packet& packet) {
    // The reply has no fields; its type is the whole answer.
    packet.begin(kTypeStorageChange);
    packet.finish(true);
}

void writePlayStopped(Packet& packet, std::uint32_t reason) {
    packet.begin(kTypePlayStopped);
    packet.putInt(reason);
    packet.finish(true);
}

void writePlaybackFrame(Packet& packet, bool positionFrame, const PositionWords& position,
                        const FrameHeader& header,
                        std::initializer_list<std::span<const std::uint8_t>> payload) {
    packet.begin(kTypePlaybackMedia);
    packet.putByte(wireBool(positionFrame));
    putPosition(packet, position);
    putFrameHeader(packet, header);
    // The parts follow each other with no length or mark between them, so a caller can pass
    // separate buffers without joining them first. Their order in the list is their order on the
    // wire.
    for (const auto part : payload) {
        packet.put(part.data(), static_cast<int>(part.size()));
    }
    packet.finish(true);
}

void writeTextInFrame(Packet& packet, const TextInFrameRecord& record) {
    packet.begin(kTypeTextInFrame);
    putPosition(packet, record.position);
    packet.putInt(record.mask);
    packet.putLong(record.id);
    // This time goes through putWireDateTime, not the putDateTime used by the list replies; the
    // two are not interchangeable.
    putWireDateTime(packet, record.dateTime);
    packet.putInt(record.auxiliary);
    packet.putShort(record.sequence);
    packet.putInt(record.source);
    putFixedText(packet, record.text, kTextInFrameTextBytes);
    // Tests whether flags are present, not their value: flags of 0 are written, while absent ones
    // make the payload 4 bytes shorter.
    if (record.flags) {
        packet.putInt(*record.flags);
    }
    packet.finish(true);
}

// Month and day are padded to two digits, the year is not: 2024, 3, 5 gives "2024/03/05".
std::string dateText(const PlaybackDate& value) {
    char text[32];
    std::snprintf(text, sizeof text, "%u/%02u/%02u", value.year, value.month, value.day);
    return text;
}

std::string dateTimeText(const PlaybackDateTime& value) {
    char text[48];
    // The temporary string from dateText lives until the end of this full expression, so its
    // c_str() stays valid during the call.
    std::snprintf(text, sizeof text, "%s %02u:%02u:%02u", dateText(value.date).c_str(), value.hour,
                  value.minute, value.second);
    return text;
}

}  // namespace recsim
