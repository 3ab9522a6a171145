#include "storage/TimelineElement.h"

#include "storage/RecordCodec.h"

namespace storage {

using namespace record_codec;

void TimelineElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    require(buffer, offset, kSize);
    _kind = u16(buffer, offset + 0);
    _frameIndex = u16(buffer, offset + 2);
    _group = u32(buffer, offset + 4);
    _channelMask = u32(buffer, offset + 8);
    _secondMask = u32(buffer, offset + 12);
    _dateTime = record_codec::dateTime(buffer, offset + 16);
    _id = u64(buffer, offset + 24);
    _mediaPosition = position(buffer, offset + 32);
    _previousPosition = position(buffer, offset + 40);
    _mediaSize = u32(buffer, offset + 48);
}

void TimelineElement::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    require(buffer, offset, kSize);
    put16(buffer, offset + 0, _kind);
    put16(buffer, offset + 2, _frameIndex);
    put32(buffer, offset + 4, _group);
    put32(buffer, offset + 8, _channelMask);
    put32(buffer, offset + 12, _secondMask);
    _dateTime.writeAt(buffer, offset + 16);
    put64(buffer, offset + 24, _id);
    putPosition(buffer, offset + 32, _mediaPosition);
    putPosition(buffer, offset + 40, _previousPosition);
    put32(buffer, offset + 48, _mediaSize);
    buffer.fillAt(offset + 52, 0, 12);
}

}  // namespace storage
