#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "control/mp4/Mp4Format.h"

namespace velmora::mp4 {

// The entries of one sample table, each of Words 32-bit fields, kept big-endian as the file
// holds them, so that the table is written with one copy at the end. The entries live in
// blocks that never move: the first holds kTableFirstBlockEntries, each next one twice as many
// up to kTableLargestBlockEntries. A long table thus holds at most one block it does not use,
// and growing copies nothing. clear keeps the blocks for the next file.
template <std::size_t Words>
class SampleTable {
public:
    static constexpr std::size_t kEntrySize = 4 * Words;

    void append(const std::array<std::uint32_t, Words>& words) {
        if (_tailRoom == 0) {
            nextBlock();
        }
        std::uint8_t* entry = _tail;
        for (std::size_t i = 0; i < Words; ++i) {
            entry[4 * i] = static_cast<std::uint8_t>(words[i] >> 24);
            entry[4 * i + 1] = static_cast<std::uint8_t>(words[i] >> 16);
            entry[4 * i + 2] = static_cast<std::uint8_t>(words[i] >> 8);
            entry[4 * i + 3] = static_cast<std::uint8_t>(words[i]);
        }
        _last = entry;
        _tail += kEntrySize;
        --_tailRoom;
        ++_count;
    }
    // Field `word` of the entry, in host order.
    std::uint32_t word(std::size_t entry, std::size_t word) const {
        const std::uint8_t* bytes = entryBytes(entry) + 4 * word;
        return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
               (std::uint32_t{bytes[2]} << 8) | bytes[3];
    }
    void setWord(std::size_t entry, std::size_t word, std::uint32_t value) {
        std::uint8_t* bytes = entryBytes(entry) + 4 * word;
        bytes[0] = static_cast<std::uint8_t>(value >> 24);
        bytes[1] = static_cast<std::uint8_t>(value >> 16);
        bytes[2] = static_cast<std::uint8_t>(value >> 8);
        bytes[3] = static_cast<std::uint8_t>(value);
    }
    std::size_t entryCount() const { return _count; }
    // Entries the blocks hold, used or not.
    std::size_t capacity() const { return blockStart(_blocks.size()); }
    std::uint64_t byteSize() const { return std::uint64_t{_count} * kEntrySize; }
    // Calls visit with the used bytes of each block in order: together, the whole table.
    template <class Visit>
    void forEachSpan(Visit&& visit) const {
        std::size_t left = _count;
        for (std::size_t block = 0; left > 0; ++block) {
            const std::size_t used = std::min(left, blockEntries(block));
            visit(std::span<const std::uint8_t>(_blocks[block].get(), used * kEntrySize));
            left -= used;
        }
    }
    void clear() {
        _count = 0;
        _tailBlock = 0;
        _tailRoom = 0;
        _tail = nullptr;
        _last = nullptr;
    }

private:
    static constexpr std::size_t kDoublings =
        static_cast<std::size_t>(std::bit_width(kTableLargestBlockEntries / kTableFirstBlockEntries)) - 1;
    static_assert(kTableFirstBlockEntries << kDoublings == kTableLargestBlockEntries,
                  "block sizes double from the first to the largest");

    static constexpr std::size_t blockEntries(std::size_t block) {
        return kTableFirstBlockEntries << std::min(block, kDoublings);
    }
    // The index of the first entry of the block.
    static constexpr std::size_t blockStart(std::size_t block) {
        if (block <= kDoublings) {
            return kTableFirstBlockEntries * ((std::size_t{1} << block) - 1);
        }
        return blockStart(kDoublings) + (block - kDoublings) * kTableLargestBlockEntries;
    }
    static constexpr std::size_t blockOf(std::size_t entry) {
        const std::size_t growing = blockStart(kDoublings);
        if (entry < growing) {
            return static_cast<std::size_t>(std::bit_width(entry / kTableFirstBlockEntries + 1)) - 1;
        }
        return kDoublings + (entry - growing) / kTableLargestBlockEntries;
    }

    std::uint8_t* entryBytes(std::size_t entry) const {
        if (entry + 1 == _count) {
            return _last;
        }
        const std::size_t block = blockOf(entry);
        return _blocks[block].get() + (entry - blockStart(block)) * kEntrySize;
    }
    void nextBlock() {
        const std::size_t block = _tail == nullptr ? 0 : _tailBlock + 1;
        if (block == _blocks.size()) {
            _blocks.push_back(
                std::make_unique_for_overwrite<std::uint8_t[]>(blockEntries(block) * kEntrySize));
        }
        _tailBlock = block;
        _tail = _blocks[block].get();
        _tailRoom = blockEntries(block);
    }

    std::vector<std::unique_ptr<std::uint8_t[]>> _blocks;
    std::size_t _count = 0;
    std::size_t _tailBlock = 0;
    std::size_t _tailRoom = 0;
    std::uint8_t* _tail = nullptr;  // where the next entry goes
    std::uint8_t* _last = nullptr;  // the last entry, which the time table updates in place
};

}  // namespace velmora::mp4
