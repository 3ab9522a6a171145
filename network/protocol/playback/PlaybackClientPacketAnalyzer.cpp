/*
 * Turns the recorder's playback replies into records for the playback facade, and writes the
 * requests that go the other way. analyze() picks a reader by packet type; the reader takes the
 * fields in wire order and calls its one notification on _facade only after the last field, so a
 * reply that throws halfway reports nothing. The builders keep no state of their own: each gives
 * build() a packet type and a lambda that puts the fields. The order of the get and put calls is
 * therefore the wire format, and moving one changes the protocol.
 */
#include "network/protocol/playback/PlaybackClientPacketAnalyzer.h"

#include <algorithm>
#include <cstring>

#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/MediaFrameWire.h"
#include "network/protocol/WireFormat.h"
#include "network/protocol/playback/PlaybackClientFacade.h"

namespace network {

using foundation::BitMask32;
using foundation::Date;
using foundation::DateTime;
using foundation::Interval;

namespace {

// A declared count of entries, each at least entrySize bytes, must fit the bytes left.
std::uint32_t readCount(Packet& packet, int entrySize) {
    const std::uint32_t count = packet.getInt();
    // Dividing the bytes left, rather than multiplying the count, keeps a huge count from
    // overflowing the check. With 50 bytes left and entries of 24, 50 / 24 is 2, so a count of 3
    // throws before the caller sizes its vector. entrySize must not be zero.
    if (count > static_cast<std::uint32_t>(packet.remaining()) / static_cast<std::uint32_t>(entrySize)) {
        throw ByteBufferException(ByteBufferException::kUnderflow);
    }
    return count;
}

// Takes 16 bytes, the start first and then the end, each an 8-byte time.
Interval readInterval(Packet& packet) {
    // The start is read in a statement of its own because C++ does not fix the order in which
    // arguments are evaluated; two reads inside the constructor call could swap the ends.
    const DateTime from = packet.getOffsetFirstDateTime();
    return Interval(from, packet.getOffsetFirstDateTime());
}

// Mirrors readInterval: start, then end.
void putInterval(Packet& packet, const Interval& interval) {
    packet.putOffsetFirstDateTime(interval.from());
    packet.putOffsetFirstDateTime(interval.to());
}

// Takes 12 bytes. The words are kept as they came, so that putPosition can send the same three
// back in a later pause or jump.
MediaPosition readPosition(Packet& packet) {
    MediaPosition position;
    position.first = packet.getInt();
    position.second = packet.getInt();
    position.third = packet.getInt();
    return position;
}

void putPosition(Packet& packet, const MediaPosition& position) {
    packet.putInt(position.first);
    packet.putInt(position.second);
    packet.putInt(position.third);
}

}  // namespace

// Playback replies are reported to _facade, which has the playback notifications; the facade
// argument is used only when the packet goes on to the base class. A reader that throws leaves
// through here, and true is then not returned.
bool PlaybackClientPacketAnalyzer::analyze(int handle, Packet& packet, ClientFacade& facade) {
    // Comes before any field is read, for the readers below as well as for the common analyzer in
    // the default case.
    packet.preparePayload();
    switch (packet.type()) {
        case kPacketRecordingCalendar:
            readDates(handle, packet, false);
            return true;
        case kPacketTimeTable:
            readTimeTable(handle, packet);
            return true;
        case kPacketSectionList:
            readSectionList(handle, packet);
            return true;
        case kPacketPlaybackMedia:
            readMedia(handle, packet);
            return true;
        // The same type number that buildPause sends as a request; as a reply it carries one word,
        // the reason.
        case kPacketPlayStopped:
            _facade.onPlayStopped(handle, static_cast<int>(packet.getInt()));
            return true;
        case kPacketEventCalendar:
            readDates(handle, packet, true);
            return true;
        case kPacketEventList:
            readEventList(handle, packet);
            return true;
        case kPacketTextInFrame:
            readTextInFrame(handle, packet);
            return true;
        case kPacketTextInList:
            readTextInList(handle, packet);
            return true;
        case kPacketStorageList:
            readStorageList(handle, packet);
            return true;
        case kPacketStorageChange:
            _facade.onStorageChanged(handle);
            return true;
        default:
            return ClientPacketAnalyzer::analyze(handle, packet, facade);
    }
}

// ---- readers

void PlaybackClientPacketAnalyzer::readDates(int handle, Packet& packet, bool calendar) {
    // Both calendars have the same layout, a count and then 4 bytes per date; the calendar flag
    // only chooses which notification gets the dates.
    const std::uint32_t count = readCount(packet, 4);
    std::vector<Date> dates;
    dates.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        dates.push_back(packet.getDate());
    }
    if (calendar) {
        _facade.onCalendar(handle, dates);
    } else {
        _facade.onRecordingCalendar(handle, dates);
    }
}

void PlaybackClientPacketAnalyzer::readTimeTable(int handle, Packet& packet) {
    // An entry is 24 bytes: section 4, interval 16, channel mask 4. The number must follow any
    // change to the loop below, or the count check no longer matches what is read.
    const std::uint32_t count = readCount(packet, 24);
    std::vector<TimeSlice> slices(count);
    for (TimeSlice& slice : slices) {
        slice.sectionId = packet.getInt();
        slice.interval = readInterval(packet);
        slice.channelMask = BitMask32(packet.getInt());
    }
    // Puts the slices in order of their start time. The stable sort leaves slices that start
    // together in the order the recorder sent them.
    std::stable_sort(slices.begin(), slices.end(), [](const TimeSlice& a, const TimeSlice& b) {
        return a.interval.from().lessThan(b.interval.from());
    });
    _facade.onTimeTable(handle, slices);
}

void PlaybackClientPacketAnalyzer::readSectionList(int handle, Packet& packet) {
    SectionList list;
    list.channelMask = BitMask32(packet.getInt());
    list.interval = readInterval(packet);
    // The mask and interval stand once, ahead of the count, and apply to the whole list; only the
    // section numbers repeat, 4 bytes each.
    const std::uint32_t count = readCount(packet, 4);
    list.sections.resize(count);
    for (std::uint32_t& section : list.sections) {
        section = packet.getInt();
    }
    _facade.onSectionList(handle, list);
}

void PlaybackClientPacketAnalyzer::readMedia(int handle, Packet& packet) {
    // The flag and position come ahead of the frame header and are handed on beside the frame, not
    // stored in it.
    const bool positionFrame = packet.getBool();
    const MediaPosition position = readPosition(packet);
    codec::MediaFrame frame;
    readMediaFrameHeader(packet, frame);
    // The lengths come from the recorder: they must lie within the packet.
    if (!frame.setData(
            std::span<const std::uint8_t>(packet.current(), static_cast<std::size_t>(packet.remaining())))) {
        throw ByteBufferException(ByteBufferException::kUnderflow);
    }
    _facade.onMedia(handle, frame, positionFrame, position);
}

void PlaybackClientPacketAnalyzer::readEventList(int handle, Packet& packet) {
    EventList list;
    list.hasPrevious = packet.getBool();
    list.hasNext = packet.getBool();
    // 34 bytes an entry: type 1, id 1, mask 4, time 8, item id 8, position 12.
    const std::uint32_t count = readCount(packet, 34);
    list.items.resize(count);
    for (EventListItem& item : list.items) {
        item.type = packet.getByte();
        item.id = packet.getByte();
        item.channelMask = BitMask32(packet.getInt());
        item.time = packet.getOffsetFirstDateTime();
        item.itemId = packet.getLong();
        item.position = readPosition(packet);
    }
    _facade.onEventList(handle, list);
}

void PlaybackClientPacketAnalyzer::readTextInFrame(int handle, Packet& packet) {
    // This reply has no position flag on the wire, unlike the media reply, so the notification
    // below is given a constant true.
    const MediaPosition position = readPosition(packet);
    codec::TextInFrame frame;
    frame.setChannelMask(BitMask32(packet.getInt()));
    frame.setId(packet.getLong());
    frame.setDateTime(packet.getDateTime());
    frame.setAuxiliary(packet.getInt());
    frame.setSequence(packet.getShort());
    frame.setSource(packet.getInt());
    char text[64];
    // The text field takes 64 bytes however short the text is, so the fields after it start at a
    // fixed place.
    packet.get(text, sizeof text);
    // The recorder may fill all 64 bytes; ending the text here keeps setText from reading past the
    // array, at the cost of the last character.
    text[63] = '\0';
    frame.setText(text);
    // The second mask is not read from the packet: it is set to all channels.
    frame.setSecondMask(BitMask32(BitMask32::kAllChannels));
    // The flags word is there only when a whole word is left: padding is not one.
    frame.setThirdMask(BitMask32(packet.remaining() >= 4 ? packet.getInt() : 0));
    _facade.onTextInFrame(handle, frame, true, position);
}

void PlaybackClientPacketAnalyzer::readTextInList(int handle, Packet& packet) {
    TextInList list;
    list.hasPrevious = packet.getBool();
    list.hasNext = packet.getBool();
    // This word is not kept, but it has to be taken: without the read, the count below would be
    // read from the wrong four bytes.
    packet.getInt();
    // 93 bytes an entry: media id 8, source 4, time 8, auxiliary 4, sequence 2, mask 4, text 63.
    // The text array in the record is one byte longer than the 63 on the wire.
    const std::uint32_t count = readCount(packet, 93);
    list.items.resize(count);
    for (TextInListItem& item : list.items) {
        item.mediaId = packet.getLong();
        item.source = packet.getInt();
        item.time = packet.getOffsetFirstDateTime();
        item.auxiliary = packet.getInt();
        item.sequence = packet.getShort();
        item.channelMask = BitMask32(packet.getInt());
        wire::readFixedText(packet, item.text.data(), TextInListItem::kTextLength);
    }
    _facade.onTextInList(handle, list);
}

void PlaybackClientPacketAnalyzer::readStorageList(int handle, Packet& packet) {
    RemoteStorageList list;
    list.flag = packet.getBool();
    // The strings vary in length, so this bounds the count by the smallest possible entry. With 70
    // bytes left at most 10 entries pass; if their names are longer, the reads in the loop run out
    // of bytes instead.
    const std::uint32_t count = readCount(packet, 4 + 3);  // a type and at least an empty string
    list.items.resize(count);
    for (RemoteStorageItem& item : list.items) {
        item.storageType = packet.getInt();
        // One byte more than the length limit, for the closing zero that the assignment to
        // storageId depends on.
        char name[RemoteStorageItem::kIdLength + 1];
        wire::readString(packet, name, RemoteStorageItem::kIdLength);
        item.storageId = name;
    }
    _facade.onStorageList(handle, list);
}

// ---- builders

bool PlaybackClientPacketAnalyzer::buildRecordingCalendar(Packet& packet, const Date& from, const Date& to) {
    // The request has the same type number as its reply, as do the time table, section list, event
    // calendar, event list, text-in list and storage requests.
    return build(packet, kPacketRecordingCalendar, [&] {
        packet.putDate(from);
        packet.putDate(to);
    });
}

bool PlaybackClientPacketAnalyzer::buildTimeTable(Packet& packet, const Interval& interval, BitMask32 mask) {
    return build(packet, kPacketTimeTable, [&] {
        putInterval(packet, interval);
        packet.putInt(mask.value());
    });
}

bool PlaybackClientPacketAnalyzer::buildPlay(Packet& packet, const PlayRequest& request) {
    // The fields of PlayRequest go out in the order the struct declares them. The meaning of
    // argument depends on type, and nothing here checks the two against each other.
    return build(packet, kPacketPlay, [&] {
        packet.putInt(request.type);
        putInterval(packet, request.interval);
        packet.putInt(request.channelMask.value());
        packet.putInt(request.direction);
        packet.putInt(request.argument);
        packet.putInt(request.option);
    });
}

bool PlaybackClientPacketAnalyzer::buildSectionList(Packet& packet, const Interval& interval,
                                                    BitMask32 mask) {
    // The mask goes before the interval here, the reverse of the time table request.
    return build(packet, kPacketSectionList, [&] {
        packet.putInt(mask.value());
        putInterval(packet, interval);
    });
}

bool PlaybackClientPacketAnalyzer::buildPause(Packet& packet, const MediaPosition& position) {
    // A pause has no type of its own: it is sent as kPacketPlayStopped with the position to hold
    // at.
    return build(packet, kPacketPlayStopped, [&] { putPosition(packet, position); });
}

bool PlaybackClientPacketAnalyzer::buildEventCalendar(Packet& packet, const Date& from, const Date& to,
                                                      bool textIn) {
    return build(packet, kPacketEventCalendar, [&] {
        packet.putDate(from);
        packet.putDate(to);
        packet.putBool(textIn);
    });
}

bool PlaybackClientPacketAnalyzer::buildEventList(Packet& packet, const EventListRequest& request) {
    // The interval comes first, then the two masks: channels before events.
    return build(packet, kPacketEventList, [&] {
        putInterval(packet, request.interval);
        packet.putInt(request.channelMask.value());
        packet.putInt(request.eventMask);
        packet.putInt(request.maxItemCount);
    });
}

bool PlaybackClientPacketAnalyzer::buildEventListContinue(Packet& packet, std::uint32_t maxItemCount,
                                                          bool forward) {
    // Only the direction and a limit are sent; the interval and masks of the earlier list request
    // are not repeated, so this continues a list rather than starting one.
    return build(packet, kPacketEventListContinue, [&] {
        packet.putBool(forward);
        packet.putInt(maxItemCount);
    });
}

bool PlaybackClientPacketAnalyzer::buildJumpToPosition(Packet& packet, const MediaPosition& position,
                                                       std::uint64_t time) {
    return build(packet, kPacketJumpToPosition, [&] {
        putPosition(packet, position);
        packet.putLong(time);
    });
}

bool PlaybackClientPacketAnalyzer::buildJumpToEvent(Packet& packet, const MediaPosition& position,
                                                    BitMask32 mask) {
    // Shares its type with buildJumpToPosition. The time is sent as zero and a mask follows, so
    // the payload is 24 bytes where the plain jump has 20.
    return build(packet, kPacketJumpToPosition, [&] {
        putPosition(packet, position);
        // Must stay a full 8-byte zero: it holds the place of the time, and the mask is expected
        // after it.
        packet.putLong(0);
        packet.putInt(mask.value());
    });
}

bool PlaybackClientPacketAnalyzer::buildJumpToNearPosition(Packet& packet, const MediaPosition& position,
                                                           const DateTime& time, int value, BitMask32 mask) {
    return build(packet, kPacketJumpToNearPosition, [&] {
        putPosition(packet, position);
        packet.putOffsetFirstDateTime(time);
        // The cast keeps the bit pattern, so a value of -1 goes out as 0xFFFFFFFF.
        packet.putInt(static_cast<std::uint32_t>(value));
        packet.putInt(mask.value());
    });
}

bool PlaybackClientPacketAnalyzer::buildPlaybackInterval(Packet& packet, const Interval& interval) {
    return build(packet, kPacketPlaybackInterval, [&] { putInterval(packet, interval); });
}

bool PlaybackClientPacketAnalyzer::buildTextInList(Packet& packet, const Interval& interval,
                                                   const std::vector<std::string>& texts, bool caseSensitive,
                                                   std::uint32_t maxItemCount) {
    return build(packet, kPacketTextInList, [&] {
        putInterval(packet, interval);
        packet.putInt(maxItemCount);
        // The number of texts goes before them so that they can be told from the flag that
        // follows; an empty list sends a zero and no strings.
        packet.putInt(static_cast<std::uint32_t>(texts.size()));
        for (const std::string& text : texts) {
            // Passed as a C string, so a text that holds a zero character is sent only up to it.
            packet.putString(text.c_str());
        }
        packet.putBool(caseSensitive);
    });
}

bool PlaybackClientPacketAnalyzer::buildTextInListContinue(Packet& packet, std::uint32_t maxItemCount,
                                                           bool forward) {
    return build(packet, kPacketTextInListContinue, [&] {
        packet.putBool(forward);
        packet.putInt(maxItemCount);
    });
}

bool PlaybackClientPacketAnalyzer::buildJumpToMediaId(Packet& packet, std::uint32_t source,
                                                      std::uint64_t mediaId, BitMask32 mask) {
    // The source goes before the media id, while an entry of the text-in list reply has them the
    // other way round.
    return build(packet, kPacketJumpToMediaId, [&] {
        packet.putInt(source);
        packet.putLong(mediaId);
        packet.putInt(mask.value());
    });
}

bool PlaybackClientPacketAnalyzer::buildStorageList(Packet& packet, bool value) {
    return build(packet, kPacketStorageList, [&] { packet.putBool(value); });
}

bool PlaybackClientPacketAnalyzer::buildStorageChange(Packet& packet, const std::string& name) {
    // Like the search texts, the name ends at its first zero character.
    return build(packet, kPacketStorageChange, [&] { packet.putString(name.c_str()); });
}

}  // namespace network
