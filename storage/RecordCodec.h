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

// Puts the fields of one record into bytes of its own, in a byte order, for one write of the
// whole record: a page's buffer marks every write it takes, and the bytes a record leaves out
// stay as they were (zero in a new array). The inverse of FieldReader.
class FieldWriter {
public:
    FieldWriter(std::uint8_t* bytes, int byteOrder)
        : _bytes(bytes), _swap(byteOrder != foundation::kLittleEndian) {}

    void u16(std::size_t at, std::uint32_t v) const {
        std::uint16_t value = static_cast<std::uint16_t>(v);
        value = _swap ? foundation::byteSwap16(value) : value;
        std::memcpy(_bytes + at, &value, sizeof value);
    }
    void u32(std::size_t at, std::uint32_t value) const {
        value = _swap ? foundation::byteSwap32(value) : value;
        std::memcpy(_bytes + at, &value, sizeof value);
    }
    void u64(std::size_t at, std::uint64_t value) const {
        value = _swap ? foundation::byteSwap64(value) : value;
        std::memcpy(_bytes + at, &value, sizeof value);
    }
    void position(std::size_t at, const PagePosition& p) const {
        u32(at, p.page);
        u32(at + 4, p.offset);
    }
    // The 8-byte DateTime form FieldReader::dateTime reads.
    void dateTime(std::size_t at, const foundation::DateTime& value) const {
        const foundation::Date date = value.date();
        u16(at, static_cast<std::uint32_t>(date.getYear()));
        _bytes[at + 2] = static_cast<std::uint8_t>(date.getMonth());
        _bytes[at + 3] = static_cast<std::uint8_t>(date.getDay());
        const std::uint32_t time = value.time().word();
        _bytes[at + 4] = static_cast<std::uint8_t>(time >> 24);
        _bytes[at + 5] = static_cast<std::uint8_t>(time >> 16);
        _bytes[at + 6] = static_cast<std::uint8_t>(time >> 8);
        _bytes[at + 7] = static_cast<std::uint8_t>(time);
    }

private:
    std::uint8_t* _bytes;
    bool _swap;
};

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
