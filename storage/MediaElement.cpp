#include "storage/MediaElement.h"

#include "foundation/Buffer.h"
#include "storage/RecordCodec.h"

namespace storage {

using namespace record_codec;

void MediaElement::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    const FieldReader r(buffer, offset, kHeaderSize);
    _kind = r.u16(0);
    _frameIndex = r.u16(2);
    _group = r.u32(4);
    _channelMask = r.u32(8);
    _dataLength = r.u32(12);
    _id = r.u64(16);
    _dateTime = r.dateTime(24);
    _width = r.u16(32);
    _height = r.u16(34);
    _timescale = r.u32(36);
    _timestamp = r.u64(40);
    _secondMask = r.u32(48);
    _extensionLength = r.u32(52);
}

void MediaElement::encode(foundation::Buffer& buffer, std::size_t offset) const {
    require(buffer, offset, kHeaderSize);
    put16(buffer, offset + 0, _kind);
    put16(buffer, offset + 2, _frameIndex);
    put32(buffer, offset + 4, _group);
    put32(buffer, offset + 8, _channelMask);
    put32(buffer, offset + 12, _dataLength);
    put64(buffer, offset + 16, _id);
    _dateTime.writeAt(buffer, offset + 24);
    put16(buffer, offset + 32, _width);
    put16(buffer, offset + 34, _height);
    put32(buffer, offset + 36, _timescale);
    put64(buffer, offset + 40, _timestamp);
    put32(buffer, offset + 48, _secondMask);
    put32(buffer, offset + 52, _extensionLength);
    buffer.fillAt(offset + 56, 0, 8);
}

void MediaElement::writeAt(foundation::Buffer&, std::size_t) const {}

void MediaElement::writeHeader(foundation::Buffer& buffer) const {
    writeWhole<kHeaderSize>(buffer, [this](foundation::Buffer& staged) { encode(staged, 0); });
}

void MediaElement::writePayload(foundation::Buffer& buffer, std::size_t from, std::size_t length) const {
    const std::size_t total = payloadSize();
    if (from > total || length > total - from || (_payload == nullptr && length > 0)) {
        throw foundation::BufferBoundsException(from, length, total);
    }
    buffer.write(_payload + from, length);
}

}  // namespace storage
