#pragma once

#include <cstdint>

#include "foundation/Buffer.h"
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

}  // namespace storage::record_codec
