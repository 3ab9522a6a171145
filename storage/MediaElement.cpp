/*
 * Moves a media frame's 64-byte header between its fields and a buffer, and copies ranges of its
 * payload out. readAt() fills the fields and leaves the payload pointer as it was. To store a
 * frame, writeHeader() comes first and leaves the buffer's position just behind the header, where
 * the payload belongs.
 */
#include "storage/MediaElement.h"

#include <array>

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
    // Zeroed so that the reserved bytes 56 to 63, which no field covers, are written as zero.
    std::array<std::uint8_t, kHeaderSize> bytes{};
    const FieldWriter w(bytes.data(), buffer.byteOrder());
    w.u16(0, _kind);
    w.u16(2, _frameIndex);
    w.u32(4, _group);
    w.u32(8, _channelMask);
    w.u32(12, _dataLength);
    w.u64(16, _id);
    w.dateTime(24, _dateTime);
    w.u16(32, _width);
    w.u16(34, _height);
    w.u32(36, _timescale);
    w.u64(40, _timestamp);
    w.u32(48, _secondMask);
    w.u32(52, _extensionLength);
    buffer.writeAt(offset, bytes.data(), bytes.size());
}

void MediaElement::writeAt(foundation::Buffer&, std::size_t) const {}

void MediaElement::writeHeader(foundation::Buffer& buffer) const {
    const std::size_t at = buffer.position();
    encode(buffer, at);
    buffer.setPosition(at + kHeaderSize);
}

void MediaElement::writePayload(foundation::Buffer& buffer, std::size_t from, std::size_t length) const {
    const std::size_t total = payloadSize();
    // Testing from first keeps total - from from wrapping around. With a total of 100, from 90 and
    // length 20 are refused because 20 > 10.
    if (from > total || length > total - from || (_payload == nullptr && length > 0)) {
        throw foundation::BufferBoundsException(from, length, total);
    }
    buffer.write(_payload + from, length);
}

}  // namespace storage
