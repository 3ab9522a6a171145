#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "foundation/Comparable.h"
#include "foundation/Formatable.h"

namespace foundation {

// A 32-bit camera mask: bit n stands for camera n + 1. Bit indexes are taken modulo 32.
class BitMask32 : public IComparable<BitMask32>, public IStringConvertable {
public:
    static constexpr std::uint32_t kAllChannels = 0xFFFFFFFF;

    constexpr BitMask32() = default;
    constexpr explicit BitMask32(std::uint32_t bits) : _bits(bits) {}
    BitMask32(const BitMask32&) = default;
    BitMask32& operator=(const BitMask32&) = default;

    static constexpr BitMask32 allChannels() { return BitMask32(kAllChannels); }

    constexpr std::uint32_t value() const { return _bits; }
    constexpr void setValue(std::uint32_t bits) { _bits = bits; }

    constexpr void set(unsigned index) { _bits |= bit(index); }
    constexpr void clear(unsigned index) { _bits &= ~bit(index); }
    constexpr bool isSet(unsigned index) const { return (_bits & bit(index)) != 0; }
    constexpr bool isEmpty() const { return _bits == 0; }
    // True when other is empty or the two masks share a bit.
    constexpr bool matches(const BitMask32& other) const {
        return other._bits == 0 || (_bits & other._bits) != 0;
    }
    constexpr int count() const { return std::popcount(_bits); }

    constexpr BitMask32& operator|=(const BitMask32& other) {
        _bits |= other._bits;
        return *this;
    }
    friend constexpr BitMask32 operator|(BitMask32 a, const BitMask32& b) { return a |= b; }

    bool equals(const BitMask32& other) const { return _bits == other._bits; }
    bool lessThan(const BitMask32& other) const { return _bits < other._bits; }
    bool greaterThan(const BitMask32& other) const { return _bits > other._bits; }

    // "0b" and the 32 bits, bit 31 first.
    void toString(IFormatable& sink) const override;

private:
    static constexpr std::uint32_t bit(unsigned index) { return std::uint32_t{1} << (index & 31); }

    std::uint32_t _bits = 0;
};

// An N-byte camera mask (N = 8: the 64 cameras of the screen): bit i lives in byte i / 8 at bit
// position i % 8. Indexes outside 0..8N-1 are not part of the mask: isSet answers false and set
// and clear do nothing.
template <std::size_t N>
class BitMask : public IEquatable<BitMask<N>>, public IStringConvertable {
public:
    static constexpr std::size_t kBits = 8 * N;

    constexpr BitMask() = default;
    BitMask(const BitMask&) = default;
    BitMask& operator=(const BitMask&) = default;

    constexpr bool isSet(std::size_t index) const {
        return index < kBits && (_bytes[index / 8] >> (index % 8) & 1) != 0;
    }
    constexpr void set(std::size_t index) {
        if (index < kBits) {
            _bytes[index / 8] = static_cast<std::uint8_t>(_bytes[index / 8] | 1u << (index % 8));
        }
    }
    constexpr void clear(std::size_t index) {
        if (index < kBits) {
            _bytes[index / 8] = static_cast<std::uint8_t>(_bytes[index / 8] & ~(1u << (index % 8)));
        }
    }
    constexpr bool isEmpty() const {
        for (std::uint8_t byte : _bytes) {
            if (byte != 0) {
                return false;
            }
        }
        return true;
    }
    // The first 32 bits as a BitMask32.
    constexpr BitMask32 low32() const {
        std::uint32_t bits = 0;
        for (std::size_t i = 0; i < N && i < 4; ++i) {
            bits |= static_cast<std::uint32_t>(_bytes[i]) << (8 * i);
        }
        return BitMask32(bits);
    }
    const std::array<std::uint8_t, N>& bytes() const { return _bytes; }

    bool equals(const BitMask& other) const { return _bytes == other._bytes; }

    // "0b" and the 8N bits, the highest first.
    void toString(IFormatable& sink) const override {
        char digits[kBits + 1];
        for (std::size_t i = 0; i < kBits; ++i) {
            digits[i] = isSet(kBits - 1 - i) ? '1' : '0';
        }
        digits[kBits] = '\0';
        sink.format("0b%s", digits);
    }

private:
    std::array<std::uint8_t, N> _bytes{};
};

}  // namespace foundation
