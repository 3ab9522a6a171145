/*
 * Reads H.264 syntax elements bit by bit from a small window that slides over the caller's data,
 * dropping emulation prevention bytes as the cursor leaves the byte before them. After start(),
 * findStartCode() and then beginUnit(), called past the header byte, prepare a unit for the
 * element readers. Those call refill() once, take their bits through readBit() and log what they
 * read. The error flag outlives start(); clearError() resets it.
 */
#include "watermark/WindowReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace watermark {

namespace {

const char* messageFor(CodeKind kind) {
    switch (kind) {
        case CodeKind::CoeffToken:
            return "Parser can not find correct _coefficient tokken_ information.\n";
        case CodeKind::TotalZeros:
            return "Parser can not find correct _total zero_ information.\n";
        case CodeKind::RunBefore:
            return "Parser can not find correct _run before_ information.\n";
    }
    return "";
}

}  // namespace

void WindowReader::start(const std::uint8_t* data, std::size_t length) {
    _data = data;
    _length = length;
    _base = 0;
    _filled = std::min(kWindow, length);
    if (_filled > 0) {
        std::memcpy(_window.data(), data, _filled);
    }
    _end = _filled == length;
    // The two remembered bytes start nonzero, so a 03 near the start of the input is not taken for
    // one that follows two zeros.
    _cursor = Cursor{0, 0x80, 0xFF, 0xFF};
    _hasStop = false;
}

// Runs only between elements. With index 60 of 100, the 40 unread bytes move to the front, the
// base grows by 60 and up to 60 new bytes follow. Unless the input ends, at least 50 bytes then
// lie ahead, enough for the longest element.
void WindowReader::refill() {
    if (_end || _cursor.index <= kRefillMark) {
        return;
    }
    const std::size_t unread = _filled - _cursor.index;
    std::memmove(_window.data(), _window.data() + _cursor.index, unread);
    _base += _cursor.index;
    _filled = unread;
    _cursor.index = 0;
    const std::size_t remaining = _length - (_base + _filled);
    const std::size_t taken = std::min(kWindow - _filled, remaining);
    std::memcpy(_window.data() + _filled, _data + _base + _filled, taken);
    _filled += taken;
    _end = _base + _filled == _length;
}

void WindowReader::leaveByte() {
    _cursor.beforePrevious = _cursor.previous;
    _cursor.previous = _window[_cursor.index];
    ++_cursor.index;
    _cursor.mask = 0x80;
    const std::size_t at = _cursor.index;
    if (at + 1 < _filled && _window[at] == 0x03 && _cursor.previous == 0 && _cursor.beforePrevious == 0 &&
        _window[at + 1] < 4) {
        _cursor.beforePrevious = _cursor.previous;
        // Remembering the skipped 03 restarts the zero count: in 00 00 03 00 03 the second 03
        // stays data, as only one zero stands between them.
        _cursor.previous = 0x03;
        ++_cursor.index;
    }
}

bool WindowReader::readBit() {
    if (_cursor.index >= _filled) {
        _error = true;
        return false;
    }
    const bool bit = (_window[_cursor.index] & _cursor.mask) != 0;
    _cursor.mask = static_cast<std::uint8_t>(_cursor.mask >> 1);
    if (_cursor.mask == 0) {
        leaveByte();
    }
    return bit;
}

void WindowReader::append(std::uint32_t value, std::uint32_t bits) {
    // A full log drops the item and raises the flag, but reading goes on. Counting starts at 1, so
    // slot 0 is never written here.
    if (_itemCount >= _capacity) {
        _overflow = true;
        return;
    }
    _items[_itemCount++] = DetectorItem{value, bits};
}

bool WindowReader::findStartCode() {
    // Steps over raw bytes without dropping any 03, unlike leaveByte().
    auto advance = [this] {
        _cursor.beforePrevious = _cursor.previous;
        _cursor.previous = _window[_cursor.index];
        ++_cursor.index;
        _cursor.mask = 0x80;
    };
    if (_cursor.mask != 0x80 && _cursor.index < _filled) {
        advance();
    }
    while (true) {
        refill();
        // After refill() this can only be the end of the input, so no complete start code is left.
        if (_cursor.index + 3 >= _filled) {
            return false;
        }
        const std::uint8_t* at = _window.data() + _cursor.index;
        if (at[0] == 0 && at[1] == 0 && at[2] == 0 && at[3] == 1) {
            for (int i = 0; i < 4; ++i) {
                advance();
            }
            return true;
        }
        advance();
    }
}

void WindowReader::beginUnit() {
    const std::size_t begin = std::min(absolute(), _length);
    std::size_t end = _length;
    std::size_t from = begin;
    while (from + 2 < _length) {
        // Searches the caller's data, since a unit can be longer than the window. Stopping two
        // bytes early keeps at + 2 inside the data.
        const void* zero = std::memchr(_data + from, 0, _length - 2 - from);
        if (zero == nullptr) {
            break;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - _data);
        if (_data[at + 1] == 0 && _data[at + 2] <= 2) {
            end = at;
            break;
        }
        from = at + 1;
    }
    // Data ending in 80 00 00 matches no pattern above; this moves the end back to just after the
    // 80.
    while (end > begin && _data[end - 1] == 0) {
        --end;
    }
    _hasStop = end > begin;
    if (_hasStop) {
        _stopByte = end - 1;
        const std::uint8_t last = _data[_stopByte];
        // Isolates the lowest set bit: A8 gives 08.
        _stopMask = static_cast<std::uint8_t>(last & -last);
    }
}

std::size_t WindowReader::position() const {
    // The mask is never 0 between reads, as __builtin_clz requires: 80 gives bit 0, 01 gives bit
    // 7.
    return absolute() * 8 + static_cast<std::size_t>(__builtin_clz(_cursor.mask) - 24);
}

bool WindowReader::moreRbspData() const {
    if (!_hasStop) {
        return false;
    }
    const std::size_t at = absolute();
    // A larger mask is an earlier bit in the same byte, so the stop bit itself counts as no more
    // data.
    return at < _stopByte || (at == _stopByte && _cursor.mask > _stopMask);
}

std::uint32_t WindowReader::readBits(int n) {
    refill();
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        value = (value << 1) | (readBit() ? 1u : 0u);
    }
    if (n > 0) {
        append(value, static_cast<std::uint32_t>(n));
    }
    return value;
}

// Bits 00101 have two leading zeros and the tail 01, giving 3 + 1 = 4, logged with 5 bits. A 32nd
// zero fails, which keeps the shifts within 32 bits.
std::uint32_t WindowReader::readUe() {
    refill();
    int zeros = 0;
    while (!readBit()) {
        if (_error || ++zeros > 31) {
            _error = true;
            append(0, static_cast<std::uint32_t>(zeros));
            return 0;
        }
    }
    std::uint32_t tail = 0;
    for (int i = 0; i < zeros; ++i) {
        tail = (tail << 1) | (readBit() ? 1u : 0u);
    }
    const std::uint32_t value = ((std::uint32_t{1} << zeros) - 1) + tail;
    append(value, static_cast<std::uint32_t>(2 * zeros + 1));
    return value;
}

std::int32_t WindowReader::readSe() {
    const std::uint32_t k = readUe();
    // Odd k is positive and even k is not: 3 gives 2, 4 gives -2. The log keeps the unsigned k.
    return (k & 1) != 0 ? static_cast<std::int32_t>((k >> 1) + 1) : -static_cast<std::int32_t>(k >> 1);
}

void WindowReader::skipBits(int n) {
    while (n > 0 && !_error) {
        // Each chunk becomes its own log item: 40 bits are logged as 32 and 8.
        const int chunk = std::min(n, 32);
        readBits(chunk);
        n -= chunk;
    }
}

// Must not refill, or the saved cursor would point at other bytes. Bits past the end count as 0
// and the error is undone, so a short code at the very end still decodes.
std::uint32_t WindowReader::peek16() {
    const Cursor saved = _cursor;
    const bool savedError = _error;
    std::uint32_t value = 0;
    for (int i = 0; i < 16; ++i) {
        value = (value << 1) | (readBit() ? 1u : 0u);
    }
    _cursor = saved;
    _error = savedError;
    return value;
}

std::uint8_t WindowReader::readCode(const VlcTable& table, CodeKind kind) {
    refill();
    const VlcTable::Decoded decoded = table.decode(peek16());
    if (decoded.length == 0) {
        // Past the end of the data every read is 0: that is the end, not a code no table holds.
        const std::size_t left = _filled - std::min(_filled, _cursor.index);
        if (!_error && (!_end || left * 8 >= 16)) {
            std::fputs(messageFor(kind), stdout);
        }
        _error = true;
        return 0;
    }
    std::uint32_t value = 0;
    // Reads the code again to consume it; the log gets its raw bits, the caller its symbol.
    for (int i = 0; i < decoded.length; ++i) {
        value = (value << 1) | (readBit() ? 1u : 0u);
    }
    append(value, decoded.length);
    return decoded.symbol;
}

std::uint32_t WindowReader::readLevelPrefix(std::uint32_t maxPrefix) {
    refill();
    std::uint32_t zeros = 0;
    while (!readBit()) {
        if (_error || ++zeros > maxPrefix) {
            _error = true;
            return 0;
        }
    }
    // The prefix's bits, such as 0001, have the value 1 whatever their count. A failed prefix is
    // not logged.
    append(1, zeros + 1);
    return zeros;
}

void WindowReader::alignToByte() {
    while (_cursor.mask != 0x80 && !_error) {
        // Going through readBit() lets leaveByte() drop a 03 at the boundary; the skipped bits are
        // not logged.
        readBit();
    }
}

}  // namespace watermark
