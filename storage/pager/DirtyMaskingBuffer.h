#pragma once

#include <cstddef>

#include "foundation/Buffer.h"
#include "storage/pager/DirtyMask.h"

namespace storage {

// A foundation::Buffer over caller memory that marks, in its DirtyMask, every piece a write
// or fill touches; reads never mark. Typed writes, byte copies and fills all pass the
// overridden slots.
//
// The piece size is given when memory is bound: one bit per piece and at least one mask byte,
// so memory of fewer than 8 pieces still tracks each one (the unused bits never get set).
class DirtyMaskingBuffer : public foundation::Buffer {
public:
    DirtyMaskingBuffer() = default;

    // Binds memory of size bytes cut into pieces of pieceSize; the mask is cleared.
    void bind(void* data, std::size_t size, int byteOrder, std::size_t pieceSize);
    void unbind();

    void writeAt(std::size_t offset, const void* source, std::size_t n) override;
    void write(const void* source, std::size_t n) override;
    void fillAt(std::size_t offset, std::uint8_t value, std::size_t n) override;
    void fill(std::uint8_t value, std::size_t n) override;

    DirtyMask& mask() { return _mask; }
    const DirtyMask& mask() const { return _mask; }
    std::size_t pieceSize() const { return _pieceSize; }
    // Pieces the bound memory holds (bits in use).
    std::size_t pieceCount() const { return _pieceCount; }

private:
    void mark(std::size_t offset, std::size_t n);

    DirtyMask _mask;
    std::size_t _pieceSize = 1;
    std::size_t _pieceCount = 0;
};

}  // namespace storage
