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
// The next bits wait in a 64-bit cache. fillCache() tops it up to at least 56 bits with one
// big-endian load and no branch, so a parser that fills it before a syntax element decodes the
// element with shifts of a register (peekCached32(), consumeCached()). The other calls fill it
// themselves. The calls made per syntax element are forced inline: one that the compiler left
// out of line took the reader's address, and a parser's local copy of the reader then lived in
// memory instead of registers.
//
// sizeInBits is the RBSP's length up to its rbsp_stop_one_bit (excluded). A read that goes past
// it fails the reader, and the failure stays; what such a read answers is the stop bit and zeros,
// never bytes beyond the padding. After a failure position() says nothing. The reader borrows
// the bytes: they must stay valid while it is used, and kPadding readable bytes must follow the
// last byte that holds data.
class RbspReader {
public:
    static constexpr std::size_t kPadding = 16;

    RbspReader(const std::uint8_t* data, std::size_t sizeInBits) noexcept
        : _data(data), _size(sizeInBits), _end(data + (sizeInBits + 7) / 8 + 8), _next(data) {}

    std::size_t position() const {
        return static_cast<std::size_t>(_next - _data) * 8 - static_cast<std::size_t>(_count);
    }
    std::size_t sizeInBits() const { return _size; }
    // Past the end the load position stops at _end, where every byte is zero and the position
    // already lies beyond the data: a failure stays.
    bool failed() const { return position() > _size; }
    void fail() {
        _next = _end;
        _cache = 0;
        _count = 0;
    }
    // more_rbsp_data(): bits remain before the rbsp_stop_one_bit.
    bool moreRbspData() const { return position() < _size; }

    // At least 56 bits in the cache. Bits of the cache beyond _count are zero or the stream's
    // own, so OR-ing the stream in again is harmless.
    [[gnu::always_inline]] void fillCache() {
        std::uint64_t word;
        std::memcpy(&word, _next, sizeof word);
        _cache |= __builtin_bswap64(word) >> _count;
        const std::uint8_t* next = _next + ((63 - _count) >> 3);
        _next = next < _end ? next : _end;
        _count |= 56;
    }
    // How many bits the cache holds (56 to 63 after fillCache()).
    int cachedBits() const { return _count; }
    // The next 32 bits; at least 32 must be cached.
    std::uint32_t peekCached32() const { return static_cast<std::uint32_t>(_cache >> 32); }
    // The next 64 bits, of which only the cached count are meaningful.
    std::uint64_t peekCached64() const { return _cache; }
    // Drops n (0..63) cached bits; at most the cached count.
    [[gnu::always_inline]] void consumeCached(int n) {
        _cache <<= n;
        _count -= n;
    }

    // The next n bits (0..32) without consuming them.
    std::uint32_t peekBits(int n) const {
        std::uint64_t word;
        std::memcpy(&word, _next, sizeof word);
        const std::uint64_t cache = _cache | (__builtin_bswap64(word) >> _count);
        return static_cast<std::uint32_t>(cache >> (63 - n) >> 1);
    }
    // Never beyond the padding: the position stops 64 bits after the last byte that holds data.
    void skipBits(int n) {
        if (n <= _count) {
            consumeCached(n);
            return;
        }
        const std::size_t limit = static_cast<std::size_t>(_end - _data) * 8;
        const std::size_t target = position() + static_cast<std::size_t>(n);
        const std::size_t at = target < limit ? target : limit;
        _next = _data + (at >> 3);
        _cache = 0;
        _count = 0;
        fillCache();
        consumeCached(static_cast<int>(at & 7));
    }
    [[gnu::always_inline]] std::uint32_t readBits(int n) {
        fillCache();
        const auto value = static_cast<std::uint32_t>(_cache >> (63 - n) >> 1);
        consumeCached(n);
        return value;
    }
    [[gnu::always_inline]] bool readFlag() { return readBits(1) != 0; }

    // ue(v), up to 31 leading zeros (values up to 2^32 - 2); more fail.
    [[gnu::always_inline]] std::uint32_t readUe() {
        fillCache();
        const std::uint32_t next = peekCached32();
        if (next >= (1u << 16)) [[likely]] {
            const int length = 2 * std::countl_zero(next) + 1;
            consumeCached(length);
            return (next >> (32 - length)) - 1;
        }
        if (next == 0) {
            fail();
            return 0;
        }
        const int zeros = std::countl_zero(next);
        consumeCached(zeros + 1);
        return ((std::uint32_t{1} << zeros) - 1) + readBits(zeros);
    }
    [[gnu::always_inline]] std::int32_t readSe() {
        const std::uint32_t k = readUe();
        return (k & 1) != 0 ? static_cast<std::int32_t>((k >> 1) + 1) : -static_cast<std::int32_t>(k >> 1);
    }

    // A code of the table; a bit sequence that starts no code fails and answers 0.
    std::uint8_t readCode(const VlcTable& table, CodeKind) {
        fillCache();
        const VlcTable::Decoded decoded = table.decode(peekCached32() >> 16);
        if (decoded.length == 0) [[unlikely]] {
            fail();
            return 0;
        }
        consumeCached(decoded.length);
        return decoded.symbol;
    }

    // level_prefix: leading zero bits before a 1. More than maxPrefix fails.
    std::uint32_t readLevelPrefix(std::uint32_t maxPrefix) {
        fillCache();
        const std::uint32_t next = peekCached32();
        const auto zeros = static_cast<std::uint32_t>(std::countl_zero(next));
        if (zeros > maxPrefix) {
            fail();
            return 0;
        }
        consumeCached(static_cast<int>(zeros) + 1);
        return zeros;
    }

    // Moves to the next byte boundary (pcm_alignment_zero_bit and similar).
    void alignToByte() { skipBits(static_cast<int>((8 - (position() & 7)) & 7)); }

private:
    const std::uint8_t* _data;
    std::size_t _size;
    const std::uint8_t* _end;   // the last load position: every byte from here on is zero
    const std::uint8_t* _next;  // where the next load starts
    std::uint64_t _cache = 0;   // the next bits, first in bit 63
    int _count = 0;             // how many bits of the cache are the stream's
};

}  // namespace watermark
