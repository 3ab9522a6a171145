#include "storage/TimelineElement.h"

#include "storage/RecordCodec.h"

namespace storage {

using namespace record_codec;

void TimelineElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    const FieldReader r(buffer, offset, kSize);
    _kind = r.u16(0);
    _frameIndex = r.u16(2);
    _group = r.u32(4);
    _channelMask = r.u32(8);
    _secondMask = r.u32(12);
    _dateTime = r.dateTime(16);
    _id = r.u64(24);
    _mediaPosition = r.position(32);
    _previousPosition = r.position(40);
    _mediaSize = r.u32(48);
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

void TimelineElement::writeHeader(foundation::Buffer& buffer) const {
    writeWhole<kSize>(buffer, [this](foundation::Buffer& staged) { writeAt(staged, 0); });
}

}  // namespace storage
