/*
 * Tracks pieces as bits in a byte array held in the object or on the heap; _size alone decides
 * which, so both stores are reached through bytes() and span(). Pieces beyond the array are
 * ignored by changes and read as clear. Searching with next for a set bit and then for a clear one
 * yields the bounds of a dirty run.
 */
#include "storage/pager/DirtyMask.h"

#include <algorithm>
#include <bit>
#include <string>

namespace storage {

void DirtyMask::resize(std::size_t count) {
    _size = count;
    if (count > kInlineBytes) {
        _heap.assign(count, 0);
    } else {
        // Heap bytes from an earlier, larger size stay allocated but are not read.
        _inPlace.fill(0);
    }
}

void DirtyMask::clear() {
    std::ranges::fill(span(), std::uint8_t{0});
}

void DirtyMask::applyRange(std::size_t first, std::size_t last, bool value) {
    if (_size == 0 || first > last || first >= pieceCount()) {
        return;
    }
    last = std::min(last, pieceCount() - 1);
    const std::size_t firstByte = first / 8;
    const std::size_t lastByte = last / 8;
    const auto from = static_cast<unsigned>(first % 8);
    const auto to = static_cast<unsigned>(last % 8);
    const std::span<std::uint8_t> mask = span();
    const auto apply = [&](std::size_t at, unsigned bits) {
        mask[at] = static_cast<std::uint8_t>(value ? mask[at] | bits : mask[at] & ~bits);
    };
    if (firstByte == lastByte) {
        // Pieces 2 to 5 give 0x3FC & 0x3F = 0x3C.
        apply(firstByte, (0xFFu << from) & (0xFFu >> (7 - to)));
        return;
    }
    // Pieces 6 to 17 touch 0xC0 of byte 0, all of byte 1 and 0x03 of byte 2; for adjacent bytes
    // the middle fill is empty.
    apply(firstByte, 0xFFu << from);
    std::ranges::fill(mask.subspan(firstByte + 1, lastByte - firstByte - 1),
                      value ? std::uint8_t{0xFF} : std::uint8_t{0});
    apply(lastByte, 0xFFu >> (7 - to));
}

std::size_t DirtyMask::next(std::size_t from, std::size_t end, bool set) const {
    end = std::min(end, pieceCount());
    const std::uint8_t* mask = bytes();
    // A byte at a time: its bits of the kind sought, from the piece on, and the lowest of them.
    // Every page save looks for its dirty runs this way, a log line's flush among them.
    for (std::size_t piece = from; piece < end; piece = (piece / 8 + 1) * 8) {
        // The cast drops the high ones that ~ yields after promotion to int, which would pass for
        // clear pieces.
        const unsigned byte = set ? mask[piece / 8] : static_cast<std::uint8_t>(~mask[piece / 8]);
        const unsigned sought = byte >> (piece % 8);
        if (sought != 0) {
            // The bit found may lie past end within the same byte, and then the answer is end.
            return std::min(end, piece + static_cast<std::size_t>(std::countr_zero(sought)));
        }
    }
    return end;
}

void DirtyMask::reset(std::size_t piece) {
    if (piece / 8 < _size) {
        std::uint8_t& byte = bytes()[piece / 8];
        byte = static_cast<std::uint8_t>(byte & ~(1u << (piece % 8)));
    }
}

bool DirtyMask::isClean() const {
    return std::ranges::all_of(span(), [](std::uint8_t byte) { return byte == 0; });
}

bool DirtyMask::isAllSet() const {
    // Without the size test an empty mask would count as all set.
    return _size != 0 && std::ranges::all_of(span(), [](std::uint8_t byte) { return byte == 0xFF; });
}

void DirtyMask::toString(foundation::IFormatable& sink) const {
    std::string text = "0b";
    for (std::size_t i = 0; i < pieceCount(); ++i) {
        text.push_back(test(i) ? '1' : '0');
    }
    sink.format("%s", text.c_str());
}

}  // namespace storage
