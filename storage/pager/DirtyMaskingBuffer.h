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
    // As bind, for memory whose bytes from zeroFrom on still hold whatever it held before. A
    // write past the bytes reached so far zeroes the ones it skips, so every byte before the
    // furthest write is written or zero; what lies beyond must be zeroed (zeroUpTo) before the
    // bytes leave through anything but this buffer's reads of what was written.
    void bindUnzeroed(void* data, std::size_t size, int byteOrder, std::size_t pieceSize,
                      std::size_t zeroFrom);
    void unbind();

    // Makes every byte before end written or zero.
    void zeroUpTo(std::size_t end);
    // Bytes from here on may still hold what the memory held before binding; kAllZeroed when
    // none do (memory bound whole, or every byte reached).
    static constexpr std::size_t kAllZeroed = ~std::size_t{0};
    std::size_t zeroedUpTo() const { return _zeroFrom; }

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
    // After a write of [offset, offset + n): zeroes what it skipped.
    void reach(std::size_t offset, std::size_t n) {
        if (offset + n > _zeroFrom) {
            zeroUpTo(offset);
            _zeroFrom = offset + n < size() ? offset + n : kAllZeroed;
        }
    }

    // The piece of a byte offset: a shift where the piece size is a power of two (every page's
    // I/O block is), as every typed write of a record's fields marks its piece.
    std::size_t pieceOf(std::size_t offset) const {
        return _pieceShift >= 0 ? offset >> _pieceShift : offset / _pieceSize;
    }

    DirtyMask _mask;
    std::size_t _zeroFrom = kAllZeroed;
    std::size_t _pieceSize = 1;
    int _pieceShift = 0;
    std::size_t _pieceCount = 0;
};

}  // namespace storage
