#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "watermark/CavlcTables.h"

namespace watermark {

// The decoder path's bit reader over the RBSP of one NAL unit (emulation-prevention bytes
// already removed), most significant bit first.
//
// Its only state is the bit position. peek64() answers the next bits from one big-endian load
// at the position's byte, shifted by the bit offset: no branch, and nothing that depends on an
// earlier read but the position, so a parser decodes a syntax element with shifts of a register
// and moves on with one addition (consume()). A parser that decodes several elements from one
// look keeps the bits in its own variable. The calls made per syntax element are forced inline:
// one that the compiler left out of line took the reader's address, and a parser's local copy
// of the reader then lived in memory instead of registers.
//
// sizeInBits is the RBSP's length up to its rbsp_stop_one_bit (excluded). A read that goes past
// it fails the reader, and the failure stays; what such a read answers is the stop bit and zeros,
// never bytes beyond the padding: the loads stop at the 8 bytes after the data's last byte. After
// a failure position() says nothing. The reader borrows the bytes: they must stay valid while it
// is used, and kPadding readable bytes must follow the last byte that holds data.
class RbspReader {
public:
    static constexpr std::size_t kPadding = 16;
    // The bits of a peek64() that are the stream's (those beyond are zero).
    static constexpr int kPeekedBits = 57;

    RbspReader(const std::uint8_t* data, std::size_t sizeInBits) noexcept
        : _data(data), _size(sizeInBits), _lastLoad((sizeInBits + 7) / 8 + 8) {}

    std::size_t position() const { return _position; }
    std::size_t sizeInBits() const { return _size; }
    bool failed() const { return _position > _size; }
    void fail() { _position = _lastLoad * 8; }
    // more_rbsp_data(): bits remain before the rbsp_stop_one_bit.
    bool moreRbspData() const { return _position < _size; }

    // The next 64 bits, first in bit 63; at least kPeekedBits of them are the stream's. From
    // _lastLoad on every byte is zero, so a position there answers zeros without a load: a
    // well-predicted branch keeps the bound check out of the chain from position to load.
    [[gnu::always_inline]] std::uint64_t peek64() const {
        const std::size_t byte = _position >> 3;
        if (byte >= _lastLoad) [[unlikely]] {
            return 0;
        }
        std::uint64_t word;
        std::memcpy(&word, _data + byte, sizeof word);
        return __builtin_bswap64(word) << (_position & 7);
    }
    // Moves on n bits, at most the kPeekedBits of a peek64() at the same position. The loads stop
    // at the padding however far the position runs.
    [[gnu::always_inline]] void consume(int n) { _position += static_cast<std::size_t>(n); }

    // The next n bits (0..32) without consuming them.
    std::uint32_t peekBits(int n) const { return static_cast<std::uint32_t>(peek64() >> (63 - n) >> 1); }
    // Never beyond the padding: the position stops 64 bits after the last byte that holds data.
    void skipBits(int n) {
        const std::size_t limit = _lastLoad * 8;
        const std::size_t target = _position + static_cast<std::size_t>(n);
        _position = target < limit ? target : limit;
    }
    [[gnu::always_inline]] std::uint32_t readBits(int n) {
        const std::uint32_t value = peekBits(n);
        consume(n);
        return value;
    }
    [[gnu::always_inline]] bool readFlag() { return readBits(1) != 0; }

    // ue(v), up to 31 leading zeros (values up to 2^32 - 2); more fail.
    [[gnu::always_inline]] std::uint32_t readUe() {
        const auto next = static_cast<std::uint32_t>(peek64() >> 32);
        if (next >= (1u << 16)) [[likely]] {
            const int length = 2 * std::countl_zero(next) + 1;
            consume(length);
            return (next >> (32 - length)) - 1;
        }
        if (next == 0) {
            fail();
            return 0;
        }
        const int zeros = std::countl_zero(next);
        consume(zeros + 1);
        return ((std::uint32_t{1} << zeros) - 1) + readBits(zeros);
    }
    [[gnu::always_inline]] std::int32_t readSe() {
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
        consume(decoded.length);
        return decoded.symbol;
    }

    // level_prefix: leading zero bits before a 1. More than maxPrefix fails.
    std::uint32_t readLevelPrefix(std::uint32_t maxPrefix) {
        const auto zeros = static_cast<std::uint32_t>(std::countl_zero(peekBits(32)));
        if (zeros > maxPrefix) {
            fail();
            return 0;
        }
        consume(static_cast<int>(zeros) + 1);
        return zeros;
    }

    // Moves to the next byte boundary (pcm_alignment_zero_bit and similar).
    void alignToByte() { skipBits(static_cast<int>((8 - (position() & 7)) & 7)); }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    std::size_t _lastLoad;      // the last load's byte: every byte from it on is zero
    std::size_t _position = 0;  // bits read
};

}  // namespace watermark
