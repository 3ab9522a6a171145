/*
 * Supplies the bounds exception, fills, cursor moves and raw copies of Buffer. An operation
 * settles its range before it touches memory or moves the position, so a throw leaves both as they
 * were.
 */
#include "foundation/Buffer.h"

#include <cstring>

#include "foundation/Formatable.h"

namespace foundation {

BufferBoundsException::BufferBoundsException(std::size_t offset, std::size_t length, std::size_t size,
                                             std::source_location where) noexcept
    : Exception("BufferBoundsException", 0, {}, where), _offset(offset), _length(length), _size(size) {
    FormatableBuffer<128> text("access of %zu bytes at offset %zu outside a buffer of %zu bytes", length,
                               offset, size);
    setMessage(text.view());
}

void Buffer::throwOutOfBounds(std::size_t offset, std::size_t n, std::size_t size) {
    throw BufferBoundsException(offset, n, size);
}

void Buffer::fillAt(std::size_t offset, std::uint8_t value, std::size_t n) {
    checkRange(offset, n);
    // A default-constructed buffer has a null _data, which memset must not be given even for zero
    // bytes.
    if (n > 0) {
        std::memset(_data + offset, value, n);
    }
}

void Buffer::fill(std::uint8_t value, std::size_t n) {
    // The position moves only once fillAt has returned.
    fillAt(_position, value, n);
    _position += n;
}

void Buffer::setPosition(std::size_t position) {
    // Equality passes: a position equal to _size is the end, where only zero-byte accesses
    // succeed.
    if (position > _size) {
        throw BufferBoundsException(position, 0, _size);
    }
    _position = position;
}

void Buffer::setLimit(std::size_t limit) {
    if (limit > _size) {
        throw BufferBoundsException(limit, 0, _size);
    }
    _limit = limit;
}

void Buffer::readBytes(void* destination, std::size_t n) {
    // With n = 0 the destination is left unused, so it may be null.
    const std::uint8_t* at = advance(n);
    if (n > 0) {
        std::memcpy(destination, at, n);
    }
}

void Buffer::readBytesAt(std::size_t offset, void* destination, std::size_t n) const {
    const std::uint8_t* at = pointerAt(offset, n);
    if (n > 0) {
        std::memcpy(destination, at, n);
    }
}

}  // namespace foundation
