#pragma once

#include <bit>
#include <cstdint>
#include <memory>

namespace network {

// A bounds violation of a ByteBuffer. It carries only its code and deliberately derives from
// nothing: the session layer catches it by name.
class ByteBufferException {
public:
    enum Code : int {
        kOverflow = 0,          // a put needs more bytes than remain
        kUnderflow = 1,         // a get needs more bytes than remain
        kIllegalArgument = 2,   // bad capacity, position, limit or growth; a buffer put into itself;
                                // a string without its terminating zero
        kIndexOutOfBounds = 3,  // a negative offset or length; an index outside [0, limit)
        kInvalidMark = 4,       // reset() without a mark
        kOutOfMemory = 5,       // the array of a new buffer could not be allocated
    };

    explicit ByteBufferException(int code) : _code(code) {}
    int code() const { return _code; }

private:
    int _code;
};

// The byte container of the network kit: a fixed-capacity array with a position, a limit and a
// byte order. Typed puts and gets move the position; order 2 is the host's little-endian order,
// any other order byte-swaps 16-, 32- and 64-bit values (1 is used for big-endian).
//
// Every check happens before anything is written or the position moves, so a failed operation
// leaves the buffer as it was; the one exception is getString(), which has passed the
// characters when it finds no terminating zero. The indexed typed operations keep the position.
//
// The write operations are virtual and built on one another (every typed put ends in
// put(bytes, offset, length)), so a subclass that grows the array on demand serves all of them.
// A buffer either owns its array or wraps memory that must outlive it.
class ByteBuffer {
public:
    static constexpr int kLittleEndian = 2;
    static constexpr int kBigEndian = 1;
    static_assert(std::endian::native == std::endian::little, "order 2 is taken as the host order");

    // No array at all.
    ByteBuffer() = default;
    // An owned array of capacity bytes, not zero-filled.
    explicit ByteBuffer(int capacity);
    // Wraps capacity bytes at data.
    ByteBuffer(int capacity, std::uint8_t* data);
    // Wraps length bytes at data + offset.
    ByteBuffer(std::uint8_t* data, int offset, int length);
    virtual ~ByteBuffer() = default;

    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // Re-points a buffer that owns no array at length bytes; index must lie in [0, length).
    void wrap(std::uint8_t* data, int length, int index);

    int position() const { return _position; }
    void position(int position);
    int limit() const { return _limit; }
    void limit(int limit);
    int capacity() const { return _capacity; }
    int remaining() const { return _limit - _position; }
    void clear();
    void flip();
    void skip(int n) { position(_position + n); }
    // Back to the mark; nothing sets a mark, so this always throws kInvalidMark.
    void reset();
    void order(int order) { _order = order; }
    int order() const { return _order; }
    std::uint8_t* current() const { return _data + _position; }
    std::uint8_t* data() const { return _data; }
    bool isWrapped() const { return _owned == nullptr; }

    virtual void put(ByteBuffer& source);
    virtual void put(const void* bytes, int offset, int length);
    virtual void put(const void* bytes, int length);
    virtual void putByte(int index, std::uint8_t value);
    virtual void putByte(std::uint8_t value);
    virtual void putShort(int index, std::uint16_t value);
    virtual void putShort(std::uint16_t value);
    virtual void putInt(int index, std::uint32_t value);
    virtual void putInt(std::uint32_t value);
    virtual void putLong(std::uint64_t value);
    virtual void putBool(bool value);
    // A u16 length n = strlen(text), then the n characters and a zero: n + 3 bytes.
    virtual void putString(const char* text);

    void get(void* bytes, int offset, int length);
    void get(void* bytes, int length) { get(bytes, 0, length); }
    std::uint8_t getByte();
    std::uint8_t getByte(int index) const;
    std::uint16_t getShort();
    std::uint16_t getShort(int index);
    std::uint32_t getInt();
    std::uint32_t getInt(int index);
    std::uint64_t getLong();
    bool getBool() { return getByte() != 0; }
    // The string that putString wrote, as an address inside the array: valid only until the
    // array grows or is rewritten, so callers copy what they keep.
    const char* getString();
    // Copies at most size - 1 characters of the next string into destination and terminates it.
    void getString(char* destination, int size);

protected:
    // Adds n bytes of capacity to an owned array, keeping its first limit bytes; the limit
    // becomes the new capacity and the position stays.
    void grow(int n);

private:
    template <class T>
    T ordered(T value) const;

    std::unique_ptr<std::uint8_t[]> _owned;
    int _order = kLittleEndian;
    int _capacity = 0;
    int _position = 0;
    int _limit = 0;
    int _mark = -1;
    std::uint8_t* _data = nullptr;
};

}  // namespace network
