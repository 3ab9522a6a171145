#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "watermark/CavlcTables.h"

namespace watermark {

// The decoder path's bit reader over the RBSP of one NAL unit (emulation-prevention bytes
// already removed), most significant bit first, a 64-bit load per read.
//
// sizeInBits is the RBSP's length up to its rbsp_stop_one_bit (excluded). A read that goes past
// it fails the reader, and the failure stays; what such a read answers is the stop bit and zeros,
// never bytes beyond the padding. After a failure position() says nothing. The reader borrows the bytes: they
// must stay valid while it is used, and kPadding readable bytes must follow the last byte that holds data.
class RbspReader {
public:
    static constexpr std::size_t kPadding = 16;

    RbspReader(const std::uint8_t* data, std::size_t sizeInBits) noexcept
        : _data(data), _size(sizeInBits), _limit(((sizeInBits + 7) / 8) * 8 + 64) {}

    std::size_t position() const { return _index; }
    std::size_t sizeInBits() const { return _size; }
    // A failure moves the index past the end, where it stays: failed() is one comparison.
    bool failed() const { return _index > _size; }
    void fail() { _index = _limit; }
    // more_rbsp_data(): bits remain before the rbsp_stop_one_bit.
    bool moreRbspData() const { return _index < _size; }

    // The next n bits (0..32) without consuming them.
    std::uint32_t peekBits(int n) const {
        std::uint64_t word;
        std::memcpy(&word, _data + (_index >> 3), sizeof word);
        word = __builtin_bswap64(word) << (_index & 7);
        return static_cast<std::uint32_t>(word >> (63 - n) >> 1);
    }
    // Never beyond the padding: the index stops 64 bits after the last byte that holds data.
    void skipBits(int n) {
        const std::size_t next = _index + static_cast<std::size_t>(n);
        _index = next < _limit ? next : _limit;
    }
    std::uint32_t readBits(int n) {
        const std::uint32_t value = peekBits(n);
        skipBits(n);
        return value;
    }
    bool readFlag() { return readBits(1) != 0; }

    // ue(v), up to 31 leading zeros (values up to 2^32 - 2); more fail.
    std::uint32_t readUe() {
        const std::uint32_t next = peekBits(32);
        if (next >= (1u << 16)) [[likely]] {
            const int length = 2 * std::countl_zero(next) + 1;
            skipBits(length);
            return (next >> (32 - length)) - 1;
        }
        if (next == 0) {
            fail();
            return 0;
        }
        const int zeros = std::countl_zero(next);
        skipBits(zeros + 1);
        return ((std::uint32_t{1} << zeros) - 1) + readBits(zeros);
    }
    std::int32_t readSe() {
        const std::uint32_t k = readUe();
        return (k & 1) != 0 ? static_cast<std::int32_t>((k >> 1) + 1) : -static_cast<std::int32_t>(k >> 1);
    }

    // A code of the table; a bit sequence that starts no code fails and answers 0.
    std::uint8_t readCode(const VlcTable& table, CodeKind) {
        const VlcTable::Decoded decoded = table.decode(peekBits(16));
        if (decoded.length == 0) [[unlikely]] {
            fail();
            return 0;
        }
        skipBits(decoded.length);
        return decoded.symbol;
    }

    // level_prefix: leading zero bits before a 1. More than maxPrefix fails.
    std::uint32_t readLevelPrefix(std::uint32_t maxPrefix) {
        const std::uint32_t next = peekBits(32);
        const auto zeros = static_cast<std::uint32_t>(std::countl_zero(next));
        if (zeros > maxPrefix) {
            fail();
            return 0;
        }
        skipBits(static_cast<int>(zeros) + 1);
        return zeros;
    }

    // Moves to the next byte boundary (pcm_alignment_zero_bit and similar).
    void alignToByte() { skipBits(static_cast<int>((8 - (_index & 7)) & 7)); }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _limit;
    std::size_t _index = 0;
};

}  // namespace watermark
