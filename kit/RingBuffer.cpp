/*
 * Stores length-prefixed messages in a fixed byte array, each in one contiguous stretch. write()
 * appends at _writePos, peek() and consume() work at _readPos, and _end marks where the reader
 * jumps back to 0. The two positions are equal both when the ring is empty and when it is full, so
 * _count tells the cases apart.
 */
#include "kit/RingBuffer.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exception.h"

namespace netkit {

RingBuffer::RingBuffer(std::uint32_t capacity)
    : _capacity(capacity), _end(capacity), _data(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)) {}

std::uint32_t RingBuffer::room() const {
    if (_count == 0) {
        return _capacity;
    }
    if (_readPos < _writePos) {
        // The free bytes lie in two separate pieces and a message needs one piece whole, so the
        // larger counts: capacity 100, read 40, write 90 gives max(10, 40) = 40.
        return std::max(_capacity - _writePos, _readPos);
    }
    return _readPos - _writePos;
}

std::uint32_t RingBuffer::freeRoom() const {
    const std::uint32_t bytes = room();
    return bytes > lengthSize ? bytes - lengthSize : 0;
}

bool RingBuffer::fits(std::uint64_t total) const {
    return total + lengthSize <= room();
}

void RingBuffer::write(std::span<const std::span<const std::uint8_t>> parts) {
    std::uint64_t total = 0;
    for (const auto& part : parts) {
        total += part.size();
    }
    if (!fits(total)) {
        throw foundation::AssertionFailException("a ring buffer write fits its free room");
    }
    // With capacity 100, read 40 and write 90, a 20-byte payload needs 24 bytes but only 10 remain
    // behind: _end becomes 90 and the message takes bytes 0 to 23.
    if (_count > 0 && _readPos < _writePos && std::uint64_t{_capacity} - _writePos < total + lengthSize) {
        // Not enough room behind the last message: the readable data ends here.
        _end = _writePos;
        _writePos = 0;
    }
    const auto length = static_cast<std::uint32_t>(total);
    // The length prefix sits wherever the previous message ended, so it is copied, not stored
    // through a pointer that may be unaligned.
    std::memcpy(_data.get() + _writePos, &length, lengthSize);
    std::uint8_t* out = _data.get() + _writePos + lengthSize;
    for (const auto& part : parts) {
        if (!part.empty()) {
            std::memcpy(out, part.data(), part.size());
            out += part.size();
        }
    }
    _writePos += length + lengthSize;
    if (_writePos == _capacity) {
        _writePos = 0;
    }
    ++_count;
}

void RingBuffer::writeOne(std::span<const std::uint8_t> data) {
    write(std::span(&data, 1));
}

std::span<const std::uint8_t> RingBuffer::peek() const {
    if (_count == 0) {
        return {};
    }
    std::uint32_t length = 0;
    std::memcpy(&length, _data.get() + _readPos, lengthSize);
    return {_data.get() + _readPos + lengthSize, length};
}

void RingBuffer::consume() {
    if (_count == 0) {
        return;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, _data.get() + _readPos, lengthSize);
    _readPos += length + lengthSize;
    // The reader has passed the last message before the wrap; from here the data runs up from 0,
    // so the old end mark must go.
    if (_readPos == _end) {
        _readPos = 0;
        _end = _capacity;
    }
    // An empty ring has to be back at 0, because room() then offers the whole capacity as one
    // piece.
    if (--_count == 0) {
        reset();
    }
}

void RingBuffer::reset() {
    _count = 0;
    _readPos = 0;
    _writePos = 0;
    _end = _capacity;
}

}  // namespace netkit
