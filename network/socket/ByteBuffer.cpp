/*
 * Moves bytes in and out of an array through a position that may not pass the limit, throwing
 * ByteBufferException when a check fails. Multi-byte puts and gets swap the value if the order
 * asks for it and rely on the raw copy to check the room and advance the position. Their indexed
 * forms set the position, run the plain form and put the position back. Call flip() before reading
 * back what was written; clear() opens the whole array for writing again.
 */
#include "network/socket/ByteBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace network {

namespace {

[[noreturn]] void fail(int code) {
    throw ByteBufferException(code);
}

// Puts the position back when an indexed operation ends, also when it throws.
class PositionRestorer {
public:
    explicit PositionRestorer(ByteBuffer& buffer) : _buffer(buffer), _saved(buffer.position()) {}
    // Capped at the limit because position() throws beyond it, and an exception leaving a
    // destructor ends the program.
    ~PositionRestorer() { _buffer.position(std::min(_saved, _buffer.limit())); }
    PositionRestorer(const PositionRestorer&) = delete;
    PositionRestorer& operator=(const PositionRestorer&) = delete;

private:
    ByteBuffer& _buffer;
    int _saved;
};

std::unique_ptr<std::uint8_t[]> allocate(int capacity) {
    try {
        // Not zero-filled: a large buffer costs no memory until it is written.
        return std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(capacity));
    } catch (const std::bad_alloc&) {
        fail(ByteBufferException::kOutOfMemory);
    }
}

}  // namespace

ByteBuffer::ByteBuffer(int capacity) {
    if (capacity < 0) {
        fail(ByteBufferException::kIllegalArgument);
    }
    _owned = allocate(capacity);
    _data = _owned.get();
    _capacity = capacity;
    _limit = capacity;
}

ByteBuffer::ByteBuffer(int capacity, std::uint8_t* data) : ByteBuffer(data, 0, capacity) {}

ByteBuffer::ByteBuffer(std::uint8_t* data, int offset, int length) {
    if (offset < 0 || length < 0) {
        fail(ByteBufferException::kIndexOutOfBounds);
    }
    _data = data + offset;
    _capacity = length;
    _limit = length;
}

void ByteBuffer::wrap(std::uint8_t* data, int length, int index) {
    // The index is only checked and does not become the position, which restarts at 0. A length of
    // 0 is refused, since no index lies below it.
    if (index < 0 || index >= length) {
        fail(ByteBufferException::kIndexOutOfBounds);
    }
    _owned.reset();
    _data = data;
    _capacity = length;
    _position = 0;
    _limit = length;
    _mark = -1;
    _order = kLittleEndian;
}

void ByteBuffer::position(int position) {
    if (position < 0 || position > _limit) {
        fail(ByteBufferException::kIllegalArgument);
    }
    _position = position;
}

void ByteBuffer::limit(int limit) {
    if (limit < _position || limit > _capacity) {
        fail(ByteBufferException::kIllegalArgument);
    }
    _limit = limit;
}

void ByteBuffer::clear() {
    _position = 0;
    _limit = _capacity;
}

// After 6 bytes are written into an array of 16, position 6 and limit 16 become 0 and 6, so
// exactly those 6 bytes can be read.
void ByteBuffer::flip() {
    _limit = _position;
    _position = 0;
}

void ByteBuffer::reset() {
    if (_mark < 0) {
        fail(ByteBufferException::kInvalidMark);
    }
    _position = _mark;
}

// A byte swap undoes itself, so puts and gets share this. In order 1 the value 0x1234 turns into
// 0x3412, which a little-endian host stores as the bytes 12 34.
template <class T>
T ByteBuffer::ordered(T value) const {
    if (_order == kLittleEndian) {
        return value;
    }
    if constexpr (sizeof(T) == 2) {
        return __builtin_bswap16(value);
    } else if constexpr (sizeof(T) == 4) {
        return __builtin_bswap32(value);
    } else {
        return __builtin_bswap64(value);
    }
}

// ---- writes

void ByteBuffer::put(ByteBuffer& source) {
    if (&source == this) {
        fail(ByteBufferException::kIllegalArgument);
    }
    // Through the virtual put, so that a growing buffer makes room first.
    put(source.current(), 0, source.remaining());
}

void ByteBuffer::put(const void* bytes, int offset, int length) {
    if (offset < 0 || length < 0) {
        fail(ByteBufferException::kIndexOutOfBounds);
    }
    if (remaining() < length) {
        fail(ByteBufferException::kOverflow);
    }
    // With length 0 a pointer may be null, which memmove does not accept. Using memmove rather
    // than memcpy lets the bytes come from this same array.
    if (length > 0) {
        std::memmove(_data + _position, static_cast<const std::uint8_t*>(bytes) + offset,
                     static_cast<std::size_t>(length));
    }
    _position += length;
}

void ByteBuffer::put(const void* bytes, int length) {
    put(bytes, 0, length);
}

void ByteBuffer::putByte(int index, std::uint8_t value) {
    // Checked like getByte(index): an unchecked write would let any caller scribble anywhere.
    if (index < 0 || index >= _limit) {
        fail(ByteBufferException::kIndexOutOfBounds);
    }
    _data[index] = value;
}

// Writes the array directly instead of through put(bytes, offset, length), so overriding that one
// does not cover single bytes or putBool().
void ByteBuffer::putByte(std::uint8_t value) {
    if (remaining() < 1) {
        fail(ByteBufferException::kOverflow);
    }
    _data[_position++] = value;
}

void ByteBuffer::putShort(int index, std::uint16_t value) {
    PositionRestorer restorer(*this);
    // position() accepts an index up to the limit itself, and the put then checks the room. With
    // limit 10, index 9 ends in kOverflow and index 11 in kIllegalArgument.
    position(index);
    putShort(value);
}

void ByteBuffer::putShort(std::uint16_t value) {
    const std::uint16_t stored = ordered(value);
    put(&stored, static_cast<int>(sizeof stored));
}

void ByteBuffer::putInt(int index, std::uint32_t value) {
    PositionRestorer restorer(*this);
    position(index);
    putInt(value);
}

void ByteBuffer::putInt(std::uint32_t value) {
    const std::uint32_t stored = ordered(value);
    put(&stored, static_cast<int>(sizeof stored));
}

void ByteBuffer::putLong(std::uint64_t value) {
    const std::uint64_t stored = ordered(value);
    put(&stored, static_cast<int>(sizeof stored));
}

void ByteBuffer::putBool(bool value) {
    putByte(value ? 0xFF : 0x00);
}

void ByteBuffer::putString(const char* text) {
    const std::size_t length = std::strlen(text);
    // The length must fit the u16 in front. In little-endian order "abc" is stored as 03 00 61 62
    // 63 00, where the last zero is the text's own, taken by the + 1.
    if (length > 0xFFFF) {
        fail(ByteBufferException::kIllegalArgument);
    }
    putShort(static_cast<std::uint16_t>(length));
    put(text, static_cast<int>(length) + 1);
}

// ---- reads

void ByteBuffer::get(void* bytes, int offset, int length) {
    if (offset < 0 || length < 0) {
        fail(ByteBufferException::kIndexOutOfBounds);
    }
    if (remaining() < length) {
        fail(ByteBufferException::kUnderflow);
    }
    if (length > 0) {
        std::memcpy(static_cast<std::uint8_t*>(bytes) + offset, _data + _position,
                    static_cast<std::size_t>(length));
    }
    _position += length;
}

std::uint8_t ByteBuffer::getByte() {
    if (remaining() < 1) {
        fail(ByteBufferException::kUnderflow);
    }
    return _data[_position++];
}

std::uint8_t ByteBuffer::getByte(int index) const {
    if (index < 0 || index >= _limit) {
        fail(ByteBufferException::kIndexOutOfBounds);
    }
    return _data[index];
}

std::uint16_t ByteBuffer::getShort() {
    std::uint16_t value;
    get(&value, static_cast<int>(sizeof value));
    return ordered(value);
}

std::uint16_t ByteBuffer::getShort(int index) {
    if (index < 0 || index >= _limit) {
        fail(ByteBufferException::kIndexOutOfBounds);
    }
    PositionRestorer restorer(*this);
    _position = index;
    return getShort();
}

std::uint32_t ByteBuffer::getInt() {
    std::uint32_t value;
    get(&value, static_cast<int>(sizeof value));
    return ordered(value);
}

std::uint32_t ByteBuffer::getInt(int index) {
    PositionRestorer restorer(*this);
    position(index);
    return getInt();
}

std::uint64_t ByteBuffer::getLong() {
    std::uint64_t value;
    get(&value, static_cast<int>(sizeof value));
    return ordered(value);
}

const char* ByteBuffer::getString() {
    const int length = getShort();
    const char* text = reinterpret_cast<const char*>(_data + _position);
    // A length that runs past the limit is rejected before the characters are touched. With 5
    // bytes left, a length of 6 fails here with kIllegalArgument; a length of 5 passes, and
    // getByte() then fails with kUnderflow.
    position(_position + length);
    if (getByte() != 0) {
        fail(ByteBufferException::kIllegalArgument);
    }
    return text;
}

void ByteBuffer::getString(char* destination, int size) {
    if (size < 1) {
        fail(ByteBufferException::kIllegalArgument);
    }
    const char* text = getString();
    // getString() has found a zero, so strlen() stops inside the array. The position passes the
    // whole string even when the copy is cut: size 4 takes "hel" from "hello".
    const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(size) - 1);
    std::memcpy(destination, text, length);
    destination[length] = '\0';
}

void ByteBuffer::grow(int n) {
    if (n < 0 || n > INT_MAX - _capacity) {
        fail(ByteBufferException::kIllegalArgument);
    }
    auto larger = allocate(_capacity + n);
    if (_limit > 0) {
        std::memcpy(larger.get(), _data, static_cast<std::size_t>(_limit));
    }
    // The old array is released only after the copy, and addresses taken from it earlier become
    // invalid. Growing capacity 16, limit 10 by 8 gives 24 for both, and bytes 10 to 15 are not
    // carried over.
    _owned = std::move(larger);
    _data = _owned.get();
    _capacity += n;
    _limit = _capacity;
}

}  // namespace network
