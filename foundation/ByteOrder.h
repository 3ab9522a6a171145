/*
 * Defines the byte-order codes and the swaps that bring 16-, 32- and 64-bit values into a given
 * order. A swap undoes itself, so the same call serves reading and writing.
 */
#pragma once

#include <bit>
#include <cstdint>

namespace foundation {

// hostByteOrder() answers kLittleEndian without looking at the machine, so other hosts are stopped
// at compile time.
static_assert(std::endian::native == std::endian::little, "the byte-order codes assume a little-endian host");

// Byte-order codes of buffers and stored records: 2 is the host's order (little-endian);
// every other value means the multi-byte values are stored swapped.
constexpr int kLittleEndian = 2;
constexpr int kBigEndian = 1;

constexpr int hostByteOrder() {
    return kLittleEndian;
}

constexpr std::uint16_t byteSwap16(std::uint16_t value) {
    return __builtin_bswap16(value);
}
constexpr std::uint32_t byteSwap32(std::uint32_t value) {
    return __builtin_bswap32(value);
}
constexpr std::uint64_t byteSwap64(std::uint64_t value) {
    return __builtin_bswap64(value);
}

// The swap runs on the unsigned type, keeping the sign bit an ordinary bit: with order 1, 0x0102
// becomes 0x0201 and 0x0080 becomes -32768.
constexpr std::int16_t orderInt16(int order, std::int16_t value) {
    return order == kLittleEndian ? value
                                  : static_cast<std::int16_t>(byteSwap16(static_cast<std::uint16_t>(value)));
}
constexpr std::int32_t orderInt32(int order, std::int32_t value) {
    return order == kLittleEndian ? value
                                  : static_cast<std::int32_t>(byteSwap32(static_cast<std::uint32_t>(value)));
}
constexpr std::int64_t orderInt64(int order, std::int64_t value) {
    return order == kLittleEndian ? value
                                  : static_cast<std::int64_t>(byteSwap64(static_cast<std::uint64_t>(value)));
}

}  // namespace foundation
