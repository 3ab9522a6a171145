#pragma once

#include <array>
#include <cstdint>

#include <cstring>

#include "foundation/Buffer.h"
#include "foundation/ByteOrder.h"
#include "foundation/DateTime.h"
#include "storage/PagePosition.h"

// Field helpers shared by the record classes: unsigned values in the buffer's byte order at an
// absolute offset.
namespace storage::record_codec {

inline std::uint16_t u16(const foundation::Buffer& b, std::size_t at) {
    return static_cast<std::uint16_t>(b.readInt16At(at));
}
inline std::uint32_t u32(const foundation::Buffer& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.readInt32At(at));
}
inline std::uint64_t u64(const foundation::Buffer& b, std::size_t at) {
    return static_cast<std::uint64_t>(b.readInt64At(at));
}
inline void put16(foundation::Buffer& b, std::size_t at, std::uint32_t v) {
    b.writeInt16At(at, static_cast<std::int16_t>(static_cast<std::uint16_t>(v)));
}
inline void put32(foundation::Buffer& b, std::size_t at, std::uint32_t v) {
    b.writeInt32At(at, static_cast<std::int32_t>(v));
}
inline void put64(foundation::Buffer& b, std::size_t at, std::uint64_t v) {
    b.writeInt64At(at, static_cast<std::int64_t>(v));
}
inline PagePosition position(const foundation::Buffer& b, std::size_t at) {
    return PagePosition{u32(b, at), u32(b, at + 4)};
}
inline void putPosition(foundation::Buffer& b, std::size_t at, const PagePosition& p) {
    put32(b, at, p.page);
    put32(b, at + 4, p.offset);
}
inline foundation::DateTime dateTime(const foundation::Buffer& b, std::size_t at) {
    foundation::DateTime value;
    value.readAt(b, at);
    return value;
}
// Throws BufferBoundsException unless n bytes at offset lie in the buffer, before any field is
// touched, so a failed read or write leaves the record and the buffer as they were.
inline void require(const foundation::Buffer& b, std::size_t at, std::size_t n) {
    b.pointerAt(at, n);
}

// Writes a record's fixed part of Size bytes at the position and moves past it. The fields are
// put into bytes of their own first and reach the buffer in one write: a page's buffer marks
// every write it takes, and once a record costs less than once a field. encode writes at 0 of
// the buffer it is given; bytes it leaves go out as zero. A part that does not fit throws
// before the buffer changes.
template <std::size_t Size, typename Encode>
void writeWhole(foundation::Buffer& buffer, Encode encode) {
    const std::size_t at = buffer.position();
    std::array<std::uint8_t, Size> bytes{};
    foundation::Buffer staged(bytes.data(), bytes.size(), buffer.byteOrder());
    encode(staged);
    buffer.writeAt(at, bytes.data(), bytes.size());
    buffer.setPosition(at + Size);
}

// Reads the fields of one record from a single bounds check: the record's bytes are taken
// once and decoded from there, so a walk over many records pays one check per record.
class FieldReader {
public:
    FieldReader(const foundation::Buffer& buffer, std::size_t at, std::size_t n)
        : _bytes(buffer.pointerAt(at, n)), _swap(buffer.byteOrder() != foundation::kLittleEndian) {}

    std::uint16_t u16(std::size_t at) const {
        std::uint16_t value;
        std::memcpy(&value, _bytes + at, sizeof value);
        return _swap ? foundation::byteSwap16(value) : value;
    }
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t value;
        std::memcpy(&value, _bytes + at, sizeof value);
        return _swap ? foundation::byteSwap32(value) : value;
    }
    std::uint64_t u64(std::size_t at) const {
        std::uint64_t value;
        std::memcpy(&value, _bytes + at, sizeof value);
        return _swap ? foundation::byteSwap64(value) : value;
    }
    std::uint8_t u8(std::size_t at) const { return _bytes[at]; }
    PagePosition position(std::size_t at) const { return PagePosition{u32(at), u32(at + 4)}; }
    // The 8-byte DateTime form: year in the buffer's order, month, day, then the four bytes of
    // the time (offset, hour, minute, second), decoded as DateTime::readAt does.
    foundation::DateTime dateTime(std::size_t at) const {
        const foundation::Date date(u16(at), _bytes[at + 2], _bytes[at + 3]);
        const std::uint32_t time = std::uint32_t{_bytes[at + 4]} << 24 | std::uint32_t{_bytes[at + 5]} << 16 |
                                   std::uint32_t{_bytes[at + 6]} << 8 | _bytes[at + 7];
        return foundation::DateTime(date, foundation::Time::fromWord(time));
    }
    const std::uint8_t* bytes(std::size_t at) const { return _bytes + at; }

private:
    const std::uint8_t* _bytes;
    bool _swap;
};

}  // namespace storage::record_codec
