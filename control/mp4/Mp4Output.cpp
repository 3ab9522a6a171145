#include "control/mp4/Mp4Output.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "foundation/File.h"

namespace velmora::mp4 {

Mp4Output::Mp4Output(foundation::File& file, std::size_t bufferSize)
    : _file(file), _buffer(std::max<std::size_t>(bufferSize, 16)) {
    // Boxes start wherever the file stands: the writer may be made over a file already begun.
    _bufferStart = _file.tell();
    _writebackFrom = _bufferStart;
}

void Mp4Output::advance(std::size_t written) {
    _bufferStart += written;
    if (_bufferStart >= _writebackFrom + kWritebackStep) {
        // Only a hint to start the device's writes early: it waits for nothing and promises
        // nothing, and flush's fdatasync still reports every failure, so its answer is ignored.
        static_cast<void>(::sync_file_range(_file.handle(), static_cast<off64_t>(_writebackFrom),
                                            static_cast<off64_t>(_bufferStart - _writebackFrom),
                                            SYNC_FILE_RANGE_WRITE));
        _writebackFrom = _bufferStart;
    }
}

void Mp4Output::drain() {
    if (_used == 0) {
        return;
    }
    _file.write(_buffer.data(), _used);
    const std::size_t written = _used;
    _used = 0;
    advance(written);
}

void Mp4Output::seek(std::uint64_t position) {
    drain();
    _file.seek(position);
    _bufferStart = position;
}

void Mp4Output::flush() {
    drain();
    _file.flush();
}

void Mp4Output::putBytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= _buffer.size()) {
        // A unit larger than the buffer goes straight to the file behind what is buffered.
        drain();
        _file.write(bytes.data(), bytes.size());
        advance(bytes.size());
        return;
    }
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

void Mp4Output::putZeros(std::size_t count) {
    static constexpr std::uint8_t kZeros[64] = {};
    while (count > 0) {
        const std::size_t piece = std::min(count, sizeof kZeros);
        putBytes({kZeros, piece});
        count -= piece;
    }
}

}  // namespace velmora::mp4
