#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "watermark/CavlcTables.h"
#include "watermark/RbspReader.h"

namespace watermark {

// One entry of the detector's item log: the value and the bit count of one syntax element.
struct DetectorItem {
    std::uint32_t value;
    std::uint32_t bits;
};

// The detector's own bit reader, with the behaviour its callers were built against:
//   - the input passes through a 100-byte window, refilled when the read index passes 50;
//   - only 4-byte start codes (00 00 00 01) are found;
//   - a 03 is skipped when the two input bytes before it are 0 and the byte after it is below 4
//     (the bytes as they stand: a skipped 03 ends a run of zeros);
//   - a read that starts beyond the end of the data answers 0 and sets the error flag;
//   - each syntax element read is appended to the item log (value and bit count).
// Table codes are looked up, never searched bit by bit; a code that no table entry starts prints
// the parser's message for its table and fails. It reads the caller's data in place: the data
// must outlive the reading, and the item log must outlive the reader.
//
// It offers the calls of RbspReader, so the shared header and slice parsers run on it. Bit
// positions count the input bytes as they stand.
class WindowReader {
public:
    static constexpr std::size_t kWindow = 100;
    static constexpr std::size_t kRefillMark = 50;

    WindowReader(DetectorItem* items, std::size_t capacity) : _items(items), _capacity(capacity) {}

    void start(const std::uint8_t* data, std::size_t length);
    // Moves to the next byte boundary, then on to just after the next 00 00 00 01. False when
    // the data ends first.
    bool findStartCode();
    // Called after a NAL unit's header byte: finds where the unit ends (before the next
    // 00 00 00, 00 00 01 or 00 00 02) and its rbsp_stop_one_bit, for moreRbspData().
    void beginUnit();

    void resetItems() {
        _itemCount = 1;
        _overflow = false;
    }
    bool itemsOverflowed() const { return _overflow; }
    std::size_t itemCount() const { return _itemCount; }

    // The calls of RbspReader.
    std::size_t position() const;
    bool failed() const { return _error; }
    void fail() { _error = true; }
    void clearError() { _error = false; }
    bool moreRbspData() const;
    std::uint32_t readBits(int n);
    bool readFlag() { return readBits(1) != 0; }
    std::uint32_t readUe();
    std::int32_t readSe();
    void skipBits(int n);
    std::uint8_t readCode(const VlcTable& table, CodeKind kind);
    std::uint32_t readLevelPrefix(std::uint32_t maxPrefix);
    void alignToByte();

private:
    struct Cursor {
        std::size_t index;
        std::uint8_t mask;
        std::uint8_t previous;
        std::uint8_t beforePrevious;
    };

    void refill();
    bool readBit();
    void leaveByte();
    std::uint32_t peek16();
    void append(std::uint32_t value, std::uint32_t bits);
    std::size_t absolute() const { return _base + _cursor.index; }

    DetectorItem* _items;
    std::size_t _capacity;
    std::size_t _itemCount = 1;
    bool _overflow = false;

    const std::uint8_t* _data = nullptr;
    std::size_t _length = 0;
    std::array<std::uint8_t, kWindow> _window{};
    std::size_t _base = 0;    // input offset of _window[0]
    std::size_t _filled = 0;  // valid bytes in the window
    bool _end = false;        // the rest of the input is in the window
    Cursor _cursor{0, 0x80, 0xFF, 0xFF};
    bool _error = false;
    bool _hasStop = false;
    std::size_t _stopByte = 0;   // input offset of the byte that holds the unit's stop bit
    std::uint8_t _stopMask = 0;  // that bit
};

}  // namespace watermark
