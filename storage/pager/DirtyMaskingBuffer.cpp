#include "storage/pager/DirtyMaskingBuffer.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace storage {

void DirtyMaskingBuffer::bind(void* data, std::size_t size, int byteOrder, std::size_t pieceSize) {
    wrap(data, size, byteOrder);
    _pieceSize = pieceSize == 0 ? 1 : pieceSize;
    _pieceShift = std::has_single_bit(_pieceSize) ? std::countr_zero(_pieceSize) : -1;
    _pieceCount = (size + _pieceSize - 1) / _pieceSize;
    const std::size_t bytes = _pieceCount == 0 ? 1 : (_pieceCount + 7) / 8;
    _mask.resize(bytes);
    // Written only when it changes: a page's reader may read it under the page's mutex while
    // the writer rebinds, and memory bound whole never has it changed.
    if (_zeroFrom != kAllZeroed) {
        _zeroFrom = kAllZeroed;
    }
}

void DirtyMaskingBuffer::bindUnzeroed(void* data, std::size_t size, int byteOrder, std::size_t pieceSize,
                                      std::size_t zeroFrom) {
    bind(data, size, byteOrder, pieceSize);
    if (zeroFrom < size) {
        _zeroFrom = zeroFrom;
    }
}

void DirtyMaskingBuffer::unbind() {
    wrap(nullptr, 0, byteOrder());
    _pieceCount = 0;
    _mask.clear();
    if (_zeroFrom != kAllZeroed) {
        _zeroFrom = kAllZeroed;
    }
}

void DirtyMaskingBuffer::zeroUpTo(std::size_t end) {
    end = std::min(end, size());
    if (end > _zeroFrom) {
        std::memset(data() + _zeroFrom, 0, end - _zeroFrom);
        _zeroFrom = end < size() ? end : kAllZeroed;
    }
}

void DirtyMaskingBuffer::mark(std::size_t offset, std::size_t n) {
    if (n == 0) {
        return;
    }
    const std::size_t first = pieceOf(offset);
    const std::size_t last = pieceOf(offset + n - 1);
    // Most writes are a field or a record header inside one piece.
    if (first == last) {
        _mask.set(first);
    } else {
        _mask.setRange(first, last);
    }
}

void DirtyMaskingBuffer::writeAt(std::size_t offset, const void* source, std::size_t n) {
    Buffer::writeAt(offset, source, n);
    mark(offset, n);
    reach(offset, n);
}

void DirtyMaskingBuffer::write(const void* source, std::size_t n) {
    // The base advances through writeAt, which marks.
    Buffer::write(source, n);
}

void DirtyMaskingBuffer::fillAt(std::size_t offset, std::uint8_t value, std::size_t n) {
    Buffer::fillAt(offset, value, n);
    mark(offset, n);
    reach(offset, n);
}

void DirtyMaskingBuffer::fill(std::uint8_t value, std::size_t n) {
    Buffer::fill(value, n);
}

}  // namespace storage
