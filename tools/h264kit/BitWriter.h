#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace h264kit {

// Writes an RBSP bit by bit, most significant bit first. Owns its bytes.
class BitWriter {
public:
    void bits(std::uint32_t value, int count);
    void flag(bool value) { bits(value ? 1 : 0, 1); }
    void ue(std::uint32_t value);
    void se(std::int32_t value);
    // Copies count bits of source from bit position from.
    void copyBits(std::span<const std::uint8_t> source, std::size_t from, std::size_t count);
    // rbsp_trailing_bits(): a 1, then zeros to the byte boundary.
    void trailingBits();
    void alignWithZeros();

    std::size_t bitCount() const { return _bits; }
    const std::vector<std::uint8_t>& bytes() const { return _bytes; }

private:
    std::vector<std::uint8_t> _bytes;
    std::size_t _bits = 0;
};

// Reads bit `position` of an RBSP.
inline bool bitAt(std::span<const std::uint8_t> bytes, std::size_t position) {
    return ((bytes[position / 8] >> (7 - position % 8)) & 1) != 0;
}
inline void setBit(std::span<std::uint8_t> bytes, std::size_t position, bool value) {
    const auto mask = static_cast<std::uint8_t>(0x80 >> (position % 8));
    if (value) {
        bytes[position / 8] |= mask;
    } else {
        bytes[position / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

// Appends 00 00 00 01, the header byte and the RBSP with emulation-prevention bytes inserted.
void appendNalUnit(std::vector<std::uint8_t>& out, std::uint8_t headerByte,
                   std::span<const std::uint8_t> rbsp);

}  // namespace h264kit
