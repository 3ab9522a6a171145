/*
 * Converts a recording table entry between its fields and its 64 stored bytes, with readAt and
 * writeAt naming the same offsets, so a field moved in one must move in the other or existing
 * tables read back wrong.
 */
#include "storage/RecordingTableElement.h"

#include "storage/RecordCodec.h"

namespace storage {

using namespace record_codec;

void RecordingTableElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    const FieldReader r(buffer, offset, kSize);
    _dateTime = r.dateTime(0);
    _mask = r.u32(8);
    _recordingSectionID = r.u32(12);
    _position = r.position(16);
    _id = r.u64(24);
    _prevPosition = r.position(32);
    _prevMask = r.u32(40);
}

void RecordingTableElement::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    require(buffer, offset, kSize);
    _dateTime.writeAt(buffer, offset + 0);
    put32(buffer, offset + 8, _mask);
    put32(buffer, offset + 12, _recordingSectionID);
    putPosition(buffer, offset + 16, _position);
    put64(buffer, offset + 24, _id);
    putPosition(buffer, offset + 32, _prevPosition);
    put32(buffer, offset + 40, _prevMask);
    // The fields end at byte 44; zeroing the last 20 keeps stale buffer bytes out of the entry.
    buffer.fillAt(offset + 44, 0, 20);
}

}  // namespace storage
