#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/Formatable.h"

namespace storage {

// One bit per piece of a buffer: bit i is bit (i mod 8) of byte i / 8.
class DirtyMask final : public foundation::IStringConvertable {
public:
    DirtyMask() = default;
    explicit DirtyMask(std::size_t count) { resize(count); }

    // Makes room for that many bytes and clears every bit.
    void resize(std::size_t count);
    void clear();
    // Inline: a page's save tests every piece, and every typed write of a record sets one.
    void set(std::size_t piece) {
        if (piece / 8 < _size) {
            std::uint8_t& byte = bytes()[piece / 8];
            byte = static_cast<std::uint8_t>(byte | (1u << (piece % 8)));
        }
    }
    // Sets pieces first to last, both included; pieces beyond the bytes are ignored, as set does.
    void setRange(std::size_t first, std::size_t last) { applyRange(first, last, true); }
    void reset(std::size_t piece);
    // Clears pieces first to last, both included, as setRange sets them.
    void resetRange(std::size_t first, std::size_t last) { applyRange(first, last, false); }
    // The first piece in [from, end) whose bit is set (or clear), end when none is; whole bytes
    // of the other kind are passed over at once, as a page's save looks for its dirty runs.
    std::size_t next(std::size_t from, std::size_t end, bool set) const;
    bool test(std::size_t piece) const {
        return piece / 8 < _size && (bytes()[piece / 8] & (1u << (piece % 8))) != 0;
    }
    bool isClean() const;
    // Every byte 0xFF: false whenever the owner uses fewer bits than the bytes hold.
    bool isAllSet() const;
    std::size_t pieceCount() const { return _size * 8; }
    std::size_t byteCount() const { return _size; }

    // "0b" and one '1' or '0' per piece, lowest first.
    void toString(foundation::IFormatable& sink) const override;

private:
    // Masks up to this size (128 I/O blocks a page) live in the object. Every page a storage
    // holds binds one, and walks bind a fresh scratch page for each step: on the heap, each was
    // an allocation of a few bytes, about half of all the allocations a storage's open and
    // queries made.
    static constexpr std::size_t kInlineBytes = 16;

    std::uint8_t* bytes() { return _size <= kInlineBytes ? _inPlace.data() : _heap.data(); }
    const std::uint8_t* bytes() const { return _size <= kInlineBytes ? _inPlace.data() : _heap.data(); }
    std::span<std::uint8_t> span() { return {bytes(), _size}; }
    std::span<const std::uint8_t> span() const { return {bytes(), _size}; }
    void applyRange(std::size_t first, std::size_t last, bool value);

    std::array<std::uint8_t, kInlineBytes> _inPlace{};
    std::vector<std::uint8_t> _heap;
    std::size_t _size = 0;
};

}  // namespace storage
