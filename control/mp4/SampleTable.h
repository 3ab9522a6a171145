#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "control/mp4/Mp4Format.h"

namespace velmora::mp4 {

// The entries of one sample table, each of Words 32-bit fields, kept big-endian as the file
// holds them, so that the table is written with one copy at the end. Room for 1024 entries
// is taken at the first entry and doubles when full; clear keeps the room.
template <std::size_t Words>
class SampleTable {
public:
    static constexpr std::size_t kEntrySize = 4 * Words;

    void append(const std::array<std::uint32_t, Words>& words) {
        if (_count == _capacity) {
            grow();
        }
        std::uint8_t* entry = _bytes.get() + _count * kEntrySize;
        for (std::size_t i = 0; i < Words; ++i) {
            entry[4 * i] = static_cast<std::uint8_t>(words[i] >> 24);
            entry[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 16);
            entry[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 8);
            entry[4 * i + 3] = static_cast<std::uint8_t>(words[i]);
        }
        ++_count;
    }
    // Field `word` of the entry, in host order.
    std::uint32_t word(std::size_t entry, std::size_t word) const {
        const std::uint8_t* bytes = _bytes.get() + entry * kEntrySize + 4 * word;
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
               (std::uint32_t{bytes[2]} << 8) | bytes[3];
    }
    void setWord(std::size_t entry, std::size_t word, std::uint32_t value) {
        std::uint8_t* bytes = _bytes.get() + entry * kEntrySize + 4 * word;
        bytes[0] = static_cast<std::uint8_t>(value >> 24);
        bytes[1] = static_cast<std::uint8_t>(value >> 16);
        bytes[2] = static_cast<std::uint8_t>(value >> 8);
        bytes[3] = static_cast<std::uint8_t>(value);
    }
    std::size_t entryCount() const { return _count; }
    std::size_t capacity() const { return _capacity; }
    std::uint64_t byteSize() const { return std::uint64_t{_count} * kEntrySize; }
    std::span<const std::uint8_t> bytes() const { return {_bytes.get(), _count * kEntrySize}; }
    void clear() { _count = 0; }

private:
    void grow() {
        const std::size_t capacity = _capacity == 0 ? kTableInitialEntries : 2 * _capacity;
        auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity * kEntrySize);
        if (_count > 0) {
            std::memcpy(bytes.get(), _bytes.get(), _count * kEntrySize);
        }
        _bytes = std::move(bytes);
        _capacity = capacity;
    }

    std::unique_ptr<std::uint8_t[]> _bytes;
    std::size_t _count = 0;
    std::size_t _capacity = 0;
};

}  // namespace velmora::mp4
