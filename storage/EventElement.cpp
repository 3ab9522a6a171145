/*
 * Moves an event between memory and its 64-byte record, with both directions using the same
 * offsets.
 */
#include "storage/EventElement.h"

#include "storage/RecordCodec.h"

namespace storage {

using namespace record_codec;

void EventElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    const FieldReader r(buffer, offset, kSize);
    _type = r.u8(0);
    _eventID = r.u8(1);
    _channel = r.u32(4);
    _mediaID = r.u64(8);
    _dateTime = r.dateTime(16);
    _timelinePosition = r.position(24);
    _recordingSectionID = r.u32(32);
}

void EventElement::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    require(buffer, offset, kSize);
    // Only the low byte of the type is stored, so 257 would come back as 1.
    buffer.writeInt8At(offset + 0, static_cast<std::int8_t>(static_cast<std::uint8_t>(_type)));
    buffer.writeInt8At(offset + 1, static_cast<std::int8_t>(_eventID));
    buffer.fillAt(offset + 2, 0, 2);
    put32(buffer, offset + 4, _channel);
    put64(buffer, offset + 8, _mediaID);
    _dateTime.writeAt(buffer, offset + 16);
    putPosition(buffer, offset + 24, _timelinePosition);
    put32(buffer, offset + 32, _recordingSectionID);
    // Bytes 36 to 63 are cleared, so a reused buffer leaves nothing of an earlier record behind.
    buffer.fillAt(offset + 36, 0, 28);
}

}  // namespace storage
