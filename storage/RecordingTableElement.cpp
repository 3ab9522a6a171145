#include "storage/RecordingTableElement.h"

#include "storage/RecordCodec.h"

namespace storage {

using namespace record_codec;

void RecordingTableElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    require(buffer, offset, kSize);
    _dateTime = record_codec::dateTime(buffer, offset + 0);
    _mask = u32(buffer, offset + 8);
    _recordingSectionID = u32(buffer, offset + 12);
    _position = record_codec::position(buffer, offset + 16);
    _id = u64(buffer, offset + 24);
    _prevPosition = record_codec::position(buffer, offset + 32);
    _prevMask = u32(buffer, offset + 40);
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
    buffer.fillAt(offset + 44, 0, 20);
}

}  // namespace storage
