/*
 * Converts record structs to and from fixed-size byte layouts, with each encode and decode pair
 * using the same offsets so that one reads back what the other wrote. Both halves first pass their
 * span through fixedPart, which checks the length and narrows the span to the record. On the
 * encode side it also zeroes those bytes, so an offset that no put call touches is stored as zero.
 * The item writers at the end wrap a prototype record in a closure that sets the ID and encodes
 * the result on each call.
 */
#include "tools/strgimage/Records.h"

#include <algorithm>

namespace strgimage {

namespace {

// Writable overload, used by encode. The length is checked before anything is cleared, so a span
// that is too short is left as it was. Just the first size bytes are zeroed; whatever follows them
// in a longer span is untouched.
std::span<std::uint8_t> fixedPart(std::span<std::uint8_t> out, std::size_t size) {
    if (out.size() < size) {
        throw LayoutError("record of " + std::to_string(size) + " bytes in " + std::to_string(out.size()));
    }
    std::fill_n(out.begin(), size, std::uint8_t{0});
    return out.first(size);
}

// Read-only overload, used by decode. A longer input is accepted and its tail ignored.
std::span<const std::uint8_t> fixedPart(std::span<const std::uint8_t> in, std::size_t size) {
    if (in.size() < size) {
        throw LayoutError("record of " + std::to_string(size) + " bytes in " + std::to_string(in.size()));
    }
    return in.first(size);
}

// Takes eight bytes, page first, so the next field can start at at + 8 at the earliest: a position
// at 32 leaves 40 free for another one.
void putPosition(std::span<std::uint8_t> out, std::size_t at, const RecordPosition& position, Order order) {
    put32(out, at, position.page, order);
    put32(out, at + 4, position.offset, order);
}

RecordPosition getPosition(std::span<const std::uint8_t> in, std::size_t at, Order order) {
    // The braces fill RecordPosition in declaration order, so page must stay its first member.
    return {get32(in, at, order), get32(in, at + 4, order)};
}

}  // namespace

// The last field ends at byte 52, so bytes 52 to 63 stay zero from fixedPart.
void TimelineRecord::encode(std::span<std::uint8_t> out, Order order) const {
    const auto b = fixedPart(out, kSize);
    put16(b, 0, kind, order);
    put16(b, 2, frameIndex, order);
    put32(b, 4, group, order);
    put32(b, 8, channelMask, order);
    put32(b, 12, secondMask, order);
    // The date has the eight bytes from 16 to 23; id is written straight after it at 24.
    dateTime.encode(b, 16, order);
    put64(b, 24, id, order);
    putPosition(b, 32, mediaPosition, order);
    putPosition(b, 40, previousPosition, order);
    put32(b, 48, mediaSize, order);
}

TimelineRecord TimelineRecord::decode(std::span<const std::uint8_t> in, Order order) {
    const auto b = fixedPart(in, kSize);
    TimelineRecord r;
    r.kind = get16(b, 0, order);
    r.frameIndex = get16(b, 2, order);
    r.group = get32(b, 4, order);
    r.channelMask = get32(b, 8, order);
    r.secondMask = get32(b, 12, order);
    r.dateTime = StoredDateTime::decode(b, 16, order);
    r.id = get64(b, 24, order);
    r.mediaPosition = getPosition(b, 32, order);
    r.previousPosition = getPosition(b, 40, order);
    r.mediaSize = get32(b, 48, order);
    return r;
}

// Here id comes before the date, at 16 and 24, the reverse of a timeline entry, so offsets cannot
// be carried over from one layout to the other. The fields end at byte 56 and the last eight bytes
// stay zero.
void MediaHeader::encode(std::span<std::uint8_t> out, Order order) const {
    const auto b = fixedPart(out, kSize);
    put16(b, 0, kind, order);
    put16(b, 2, frameIndex, order);
    put32(b, 4, group, order);
    put32(b, 8, channelMask, order);
    put32(b, 12, dataLength, order);
    put64(b, 16, id, order);
    dateTime.encode(b, 24, order);
    put16(b, 32, width, order);
    put16(b, 34, height, order);
    put32(b, 36, timescale, order);
    put64(b, 40, timestamp, order);
    put32(b, 48, secondMask, order);
    put32(b, 52, extensionLength, order);
}

// dataLength and extensionLength are returned as stored, without comparing them with the size of
// the input, since only the header itself has to be present in the span.
MediaHeader MediaHeader::decode(std::span<const std::uint8_t> in, Order order) {
    const auto b = fixedPart(in, kSize);
    MediaHeader r;
    r.kind = get16(b, 0, order);
    r.frameIndex = get16(b, 2, order);
    r.group = get32(b, 4, order);
    r.channelMask = get32(b, 8, order);
    r.dataLength = get32(b, 12, order);
    r.id = get64(b, 16, order);
    r.dateTime = StoredDateTime::decode(b, 24, order);
    r.width = get16(b, 32, order);
    r.height = get16(b, 34, order);
    r.timescale = get32(b, 36, order);
    r.timestamp = get64(b, 40, order);
    r.secondMask = get32(b, 48, order);
    r.extensionLength = get32(b, 52, order);
    return r;
}

// This layout has gaps inside it as well as at the end: bytes 12 to 15, 40 to 47 and 124 to 127
// are written by no field and stay zero.
void TextInRecord::encode(std::span<std::uint8_t> out, Order order) const {
    const auto b = fixedPart(out, kSize);
    put16(b, 0, kind, order);
    put16(b, 2, sequence, order);
    put32(b, 4, source, order);
    put32(b, 8, channelMask, order);
    put64(b, 16, id, order);
    dateTime.encode(b, 24, order);
    putPosition(b, 32, linkPosition, order);
    put32(b, 48, secondMask, order);
    put32(b, 52, sectionNumber, order);
    put32(b, 56, flags, order);
    // Cutting at 63 bytes keeps the last byte of the text field, at offset 123, at the zero that
    // fixedPart put there. A text of 70 bytes fills offsets 60 to 122 and loses seven bytes; one
    // of 5 bytes fills 60 to 64 and is followed by zeros.
    const std::size_t length = std::min(text.size(), kTextSize - 1);
    std::copy_n(text.begin(), length, b.begin() + 60);
}

TextInRecord TextInRecord::decode(std::span<const std::uint8_t> in, Order order) {
    const auto b = fixedPart(in, kSize);
    TextInRecord r;
    r.kind = get16(b, 0, order);
    r.sequence = get16(b, 2, order);
    r.source = get32(b, 4, order);
    r.channelMask = get32(b, 8, order);
    r.id = get64(b, 16, order);
    r.dateTime = StoredDateTime::decode(b, 24, order);
    r.linkPosition = getPosition(b, 32, order);
    r.secondMask = get32(b, 48, order);
    r.sectionNumber = get32(b, 52, order);
    r.flags = get32(b, 56, order);
    // At most 63 characters, whether or not the stored field holds a zero.
    const auto text = b.subspan(60, kTextSize - 1);
    // When no zero is found, end is the end of the 63 bytes and all of them become the text. Bytes
    // after the first zero are ignored.
    const auto end = std::find(text.begin(), text.end(), std::uint8_t{0});
    r.text.assign(text.begin(), end);
    return r;
}

void EventRecord::encode(std::span<std::uint8_t> out, Order order) const {
    const auto b = fixedPart(out, kSize);
    // Single bytes have no byte order, so type and eventId are stored directly; bytes 2 and 3 stay
    // zero, which puts channel at a multiple of four.
    b[0] = type;
    b[1] = eventId;
    put32(b, 4, channel, order);
    put64(b, 8, mediaId, order);
    dateTime.encode(b, 16, order);
    putPosition(b, 24, timelinePosition, order);
    put32(b, 32, recordingSectionId, order);
}

EventRecord EventRecord::decode(std::span<const std::uint8_t> in, Order order) {
    const auto b = fixedPart(in, kSize);
    EventRecord r;
    r.type = b[0];
    r.eventId = b[1];
    r.channel = get32(b, 4, order);
    r.mediaId = get64(b, 8, order);
    r.dateTime = StoredDateTime::decode(b, 16, order);
    r.timelinePosition = getPosition(b, 24, order);
    r.recordingSectionId = get32(b, 32, order);
    return r;
}

// The date comes first in this layout, and the fields end at byte 44, leaving 44 to 63 zero.
void RecordingTableRecord::encode(std::span<std::uint8_t> out, Order order) const {
    const auto b = fixedPart(out, kSize);
    dateTime.encode(b, 0, order);
    put32(b, 8, mask, order);
    put32(b, 12, recordingSectionId, order);
    putPosition(b, 16, position, order);
    put64(b, 24, id, order);
    putPosition(b, 32, prevPosition, order);
    put32(b, 40, prevMask, order);
}

RecordingTableRecord RecordingTableRecord::decode(std::span<const std::uint8_t> in, Order order) {
    const auto b = fixedPart(in, kSize);
    RecordingTableRecord r;
    r.dateTime = StoredDateTime::decode(b, 0, order);
    r.mask = get32(b, 8, order);
    r.recordingSectionId = get32(b, 12, order);
    r.position = getPosition(b, 16, order);
    r.id = get64(b, 24, order);
    r.prevPosition = getPosition(b, 32, order);
    r.prevMask = get32(b, 40, order);
    return r;
}

ItemWriter timelineItems(TimelineRecord prototype) {
    // The closure owns a copy of the prototype, so the caller's record is not changed. It must be
    // mutable because each call overwrites the ID in that copy; the other fields are the same in
    // every item.
    return [prototype](std::span<std::uint8_t> item, std::uint64_t id, Order order) mutable {
        prototype.id = id;
        prototype.encode(item, order);
    };
}

ItemWriter textInItems(TextInRecord prototype) {
    return [prototype](std::span<std::uint8_t> item, std::uint64_t id, Order order) mutable {
        prototype.id = id;
        prototype.encode(item, order);
    };
}

ItemWriter eventItems(EventRecord prototype) {
    return [prototype](std::span<std::uint8_t> item, std::uint64_t id, Order order) mutable {
        // The ID goes into mediaId; eventId keeps the prototype's value for every item.
        prototype.mediaId = id;
        prototype.encode(item, order);
    };
}

ItemWriter recordingTableItems(RecordingTableRecord prototype) {
    return [prototype](std::span<std::uint8_t> item, std::uint64_t id, Order order) mutable {
        prototype.id = id;
        prototype.encode(item, order);
    };
}

}  // namespace strgimage
