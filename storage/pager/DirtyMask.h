#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/Formatable.h"

namespace storage {

// One bit per piece of a buffer: bit i is bit (i mod 8) of byte i / 8.
class DirtyMask final : public foundation::IStringConvertable {
public:
    DirtyMask() = default;
    explicit DirtyMask(std::size_t bytes) { resize(bytes); }

    // Makes room for that many bytes and clears every bit.
    void resize(std::size_t bytes);
    void clear();
    // Inline: a page's save tests every piece, and every typed write of a record sets one.
    void set(std::size_t piece) {
        if (piece / 8 < _bytes.size()) {
            _bytes[piece / 8] = static_cast<std::uint8_t>(_bytes[piece / 8] | (1u << (piece % 8)));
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
        return piece / 8 < _bytes.size() && (_bytes[piece / 8] & (1u << (piece % 8))) != 0;
    }
    bool isClean() const;
    // Every byte 0xFF: false whenever the owner uses fewer bits than the bytes hold.
    bool isAllSet() const;
    std::size_t pieceCount() const { return _bytes.size() * 8; }
    std::size_t byteCount() const { return _bytes.size(); }

    // "0b" and one '1' or '0' per piece, lowest first.
    void toString(foundation::IFormatable& sink) const override;

private:
    void applyRange(std::size_t first, std::size_t last, bool value);

    std::vector<std::uint8_t> _bytes;
};

}  // namespace storage
