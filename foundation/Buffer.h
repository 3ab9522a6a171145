#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "foundation/ByteOrder.h"
#include "foundation/Exception.h"

namespace foundation {

// An access outside a buffer's memory. Nothing was read or written and the position is kept.
class BufferBoundsException : public Exception {
public:
    BufferBoundsException(std::size_t offset, std::size_t length, std::size_t size,
                          std::source_location where = std::source_location::current()) noexcept;

    std::size_t offset() const { return _offset; }
    std::size_t length() const { return _length; }
    std::size_t size() const { return _size; }

private:
    std::size_t _offset;
    std::size_t _length;
    std::size_t _size;
};

// A window onto caller memory with a position and a byte order: the stream that every
// serialisable record reads from and writes to (storage pages, media frame headers, drag
// blocks). The buffer owns nothing; the memory must outlive the window.
//
// Byte order 2 is the host's (little-endian); with any other order every 16-, 32- and 64-bit
// value is swapped on its way in and out. Raw byte copies are never swapped.
//
// Every access is checked against the size, since buffers read outside bytes; a failing check
// throws BufferBoundsException and changes nothing. The limit is kept for callers and
// consulted by no operation.
//
// Typed reads go through pointerAt()/advance(), typed writes through writeAt()/write() and
// fills through fillAt()/fill(): a subclass that overrides those slots sees every access
// (the storage's dirty-piece tracking relies on it).
class Buffer {
public:
    Buffer() noexcept = default;
    Buffer(void* data, std::size_t size, int byteOrder = hostByteOrder()) noexcept {
        wrap(data, size, byteOrder);
    }
    virtual ~Buffer() = default;

    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    // Attaches other memory: position 0, limit = size.
    void wrap(void* data, std::size_t size, int byteOrder) noexcept {
        _data = static_cast<std::uint8_t*>(data);
        _size = size;
        _position = 0;
        _limit = size;
        _byteOrder = byteOrder;
    }

    // The address of n readable bytes at offset.
    virtual const std::uint8_t* pointerAt(std::size_t offset, std::size_t n) const {
        checkRange(offset, n);
        return _data + offset;
    }
    // The address of n readable bytes at the position, which then moves past them.
    virtual const std::uint8_t* advance(std::size_t n) {
        checkRange(_position, n);
        const std::uint8_t* at = _data + _position;
        _position += n;
        return at;
    }
    virtual void writeAt(std::size_t offset, const void* source, std::size_t n) {
        checkRange(offset, n);
        if (n > 0) {
            std::memmove(_data + offset, source, n);
        }
    }
    virtual void write(const void* source, std::size_t n) {
        writeAt(_position, source, n);
        _position += n;
    }
    virtual void fillAt(std::size_t offset, std::uint8_t value, std::size_t n);
    virtual void fill(std::uint8_t value, std::size_t n);

    // The typed members are inline so that a buffer whose type the compiler knows reads and
    // writes at the speed of a plain copy; they still go through the virtual slots.
    std::int8_t readInt8() { return readValue<std::int8_t>(); }
    std::int16_t readInt16() { return readValue<std::int16_t>(); }
    std::int32_t readInt32() { return readValue<std::int32_t>(); }
    std::int64_t readInt64() { return readValue<std::int64_t>(); }
    std::int8_t readInt8At(std::size_t offset) const { return readValueAt<std::int8_t>(offset); }
    std::int16_t readInt16At(std::size_t offset) const { return readValueAt<std::int16_t>(offset); }
    std::int32_t readInt32At(std::size_t offset) const { return readValueAt<std::int32_t>(offset); }
    std::int64_t readInt64At(std::size_t offset) const { return readValueAt<std::int64_t>(offset); }

    void writeInt8(std::int8_t value) { writeValue(value); }
    void writeInt16(std::int16_t value) { writeValue(value); }
    void writeInt32(std::int32_t value) { writeValue(value); }
    void writeUInt32(std::uint32_t value) { writeValue(value); }
    void writeInt64(std::int64_t value) { writeValue(value); }
    void writeInt8At(std::size_t offset, std::int8_t value) { writeValueAt(offset, value); }
    void writeInt16At(std::size_t offset, std::int16_t value) { writeValueAt(offset, value); }
    void writeInt32At(std::size_t offset, std::int32_t value) { writeValueAt(offset, value); }
    void writeInt64At(std::size_t offset, std::int64_t value) { writeValueAt(offset, value); }

    // Raw copies out of the buffer, unchanged by the byte order.
    void readBytes(void* destination, std::size_t n);
    void readBytesAt(std::size_t offset, void* destination, std::size_t n) const;

    std::uint8_t* data() const { return _data; }
    std::size_t size() const { return _size; }
    int byteOrder() const { return _byteOrder; }
    void setByteOrder(int byteOrder) { _byteOrder = byteOrder; }

    std::size_t position() const { return _position; }
    // Throws BufferBoundsException past the size.
    void setPosition(std::size_t position);
    std::size_t limit() const { return _limit; }
    // Throws BufferBoundsException past the size.
    void setLimit(std::size_t limit);
    // limit - position; 0 when the position is past the limit.
    std::size_t remaining() const { return _position < _limit ? _limit - _position : 0; }

protected:
    // Throws unless [offset, offset + n) lies within the memory.
    void checkRange(std::size_t offset, std::size_t n) const {
        if (n > _size || offset > _size - n) [[unlikely]] {
            throwOutOfBounds(offset, n, _size);
        }
    }

private:
    [[noreturn]] static void throwOutOfBounds(std::size_t offset, std::size_t n, std::size_t size);

    template <class T>
    T ordered(T value) const {
        if constexpr (sizeof(T) == 1) {
            return value;
        } else {
            using Unsigned = std::make_unsigned_t<T>;
            Unsigned bits = static_cast<Unsigned>(value);
            if (_byteOrder != kLittleEndian) {
                if constexpr (sizeof(T) == 2) {
                    bits = byteSwap16(bits);
                } else if constexpr (sizeof(T) == 4) {
                    bits = byteSwap32(bits);
                } else {
                    bits = byteSwap64(bits);
                }
            }
            return static_cast<T>(bits);
        }
    }
    template <class T>
    T readValueAt(std::size_t offset) const {
        T value;
        std::memcpy(&value, pointerAt(offset, sizeof value), sizeof value);
        return ordered(value);
    }
    template <class T>
    T readValue() {
        T value;
        std::memcpy(&value, advance(sizeof value), sizeof value);
        return ordered(value);
    }
    template <class T>
    void writeValueAt(std::size_t offset, T value) {
        const T stored = ordered(value);
        writeAt(offset, &stored, sizeof stored);
    }
    template <class T>
    void writeValue(T value) {
        const T stored = ordered(value);
        write(&stored, sizeof stored);
    }

    std::uint8_t* _data = nullptr;
    std::size_t _size = 0;
    std::size_t _position = 0;
    std::size_t _limit = 0;
    int _byteOrder = hostByteOrder();
};

}  // namespace foundation
