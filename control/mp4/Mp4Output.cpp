/*
 * Gathers small big-endian fields and whole sample units in one buffer and passes them to the sink
 * in order. _bufferStart is the file offset of the buffer's first byte and _used its fill, so
 * their sum is the writer's position. Bytes leave through writeOut, which alone advances
 * _bufferStart after a write.
 */
#include "control/mp4/Mp4Output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "control/mp4/Mp4Sink.h"
#include "foundation/Exception.h"

namespace velmora::mp4 {

// The minimum of 16 keeps the buffer from being empty, as put8 needs a free slot after drain.
Mp4Output::Mp4Output(Mp4Sink& sink, std::size_t bufferSize, std::uint64_t start)
    : _sink(sink),
      _buffer(std::max<std::size_t>(bufferSize, 16)),
      _bufferStart(start),
      _writebackFrom(start) {}

void Mp4Output::writeOut(std::span<const std::uint8_t> bytes) {
    if (_sink.write(_bufferStart, bytes) != bytes.size()) {
        // The rest of the bytes are not in the file: the file cannot be whole.
        throw foundation::SystemException(EIO);
    }
    _bufferStart += bytes.size();
    // The step is added rather than subtracted because a backward seek puts _bufferStart below
    // _writebackFrom, where an unsigned difference would wrap.
    if (_bufferStart >= _writebackFrom + kWritebackStep) {
        _sink.startWriteback(_writebackFrom, _bufferStart - _writebackFrom);
        _writebackFrom = _bufferStart;
    }
}

void Mp4Output::drain() {
    if (_used == 0) {
        return;
    }
    writeOut({_buffer.data(), _used});
    // Reset only after writeOut returns, so a throw leaves the buffered bytes and the position as
    // they were.
    _used = 0;
}

void Mp4Output::seek(std::uint64_t position) {
    drain();
    _bufferStart = position;
}

void Mp4Output::flush() {
    drain();
    _sink.sync();
}

void Mp4Output::putBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= _buffer.size()) {
        // A unit larger than the buffer goes straight to the file behind what is buffered.
        drain();
        writeOut(bytes);
        return;
    }
    // A unit is not split: after drain it fits, being smaller than the whole buffer.
    if (_buffer.size() - _used < bytes.size()) {
        drain();
    }
    std::memcpy(_buffer.data() + _used, bytes.data(), bytes.size());
    _used += bytes.size();
}

void Mp4Output::put8(std::uint8_t value) {
    if (_used == _buffer.size()) {
        drain();
    }
    _buffer[_used++] = value;
}

void Mp4Output::put16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    putBytes(bytes);
}

void Mp4Output::put24(std::uint32_t value) {
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    putBytes(bytes);
}

void Mp4Output::put32(std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value >> 24),
                                   static_cast<std::uint8_t>(value >> 16),
                                   static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    putBytes(bytes);
}

void Mp4Output::put64(std::uint64_t value) {
    put32(static_cast<std::uint32_t>(value >> 32));
    put32(static_cast<std::uint32_t>(value));
}

void Mp4Output::putType(const BoxType& type) {
    putBytes({reinterpret_cast<const std::uint8_t*>(type.data()), type.size()});
}

// Works in pieces of up to 64 bytes: 100 zeros go out as 64 and 36.
void Mp4Output::putZeros(std::size_t count) {
    static constexpr std::uint8_t kZeros[64] = {};
    while (count > 0) {
        const std::size_t piece = std::min(count, sizeof kZeros);
        putBytes({kZeros, piece});
        count -= piece;
    }
}

}  // namespace velmora::mp4
