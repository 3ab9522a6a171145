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
    void set(std::size_t piece);
    // Sets pieces first to last, both included; pieces beyond the bytes are ignored, as set does.
    void setRange(std::size_t first, std::size_t last);
    void reset(std::size_t piece);
    bool test(std::size_t piece) const;
    bool isClean() const;
    // Every byte 0xFF: false whenever the owner uses fewer bits than the bytes hold.
    bool isAllSet() const;
    std::size_t pieceCount() const { return _bytes.size() * 8; }
    std::size_t byteCount() const { return _bytes.size(); }

    // "0b" and one '1' or '0' per piece, lowest first.
    void toString(foundation::IFormatable& sink) const override;

private:
    std::vector<std::uint8_t> _bytes;
};

}  // namespace storage
