#include "storage/TimelineElement.h"

#include <array>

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
    std::array<std::uint8_t, kSize> bytes{};
    const FieldWriter w(bytes.data(), buffer.byteOrder());
    w.u16(0, _kind);
    w.u16(2, _frameIndex);
    w.u32(4, _group);
    w.u32(8, _channelMask);
    w.u32(12, _secondMask);
    w.dateTime(16, _dateTime);
    w.u64(24, _id);
    w.position(32, _mediaPosition);
    w.position(40, _previousPosition);
    w.u32(48, _mediaSize);
    buffer.writeAt(offset, bytes.data(), bytes.size());
}

void TimelineElement::writeHeader(foundation::Buffer& buffer) const {
    const std::size_t at = buffer.position();
    writeAt(buffer, at);
    buffer.setPosition(at + kSize);
}

}  // namespace storage
