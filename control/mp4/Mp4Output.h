#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "control/mp4/Mp4Format.h"

namespace velmora::mp4 {

class Mp4Sink;

// A buffered, big-endian writer over a sink (the file): the boxes and the samples go through
// it, so a sample of several NAL units costs no more than one file write per buffer. It owns
// no sink; the sink must stay usable while the writer is used.
//
// The written bytes are handed to the kernel's writeback every kWritebackStep bytes, so the
// device writes them while later samples are still coming and flush waits only for the rest.
//
// Failures of the sink throw foundation::SystemException, a write the sink took only in part
// with EIO. Used by one thread at a time.
class Mp4Output {
public:
    static constexpr std::size_t kDefaultBufferSize = 256 * 1024;
    static constexpr std::uint64_t kWritebackStep = 4 * 1024 * 1024;

    // The first byte goes to start.
    explicit Mp4Output(Mp4Sink& sink, std::size_t bufferSize = kDefaultBufferSize, std::uint64_t start = 0);
    // Bytes still buffered are not written: call flush before letting the writer go.
    ~Mp4Output() = default;
    Mp4Output(const Mp4Output&) = delete;
    Mp4Output& operator=(const Mp4Output&) = delete;

    // The file position the next byte goes to.
    std::uint64_t position() const { return _bufferStart + _used; }
    // Writes what is buffered and moves the file to position.
    void seek(std::uint64_t position);
    // Writes what is buffered and makes every written byte durable.
    void flush();

    void put8(std::uint8_t value);
    void put16(std::uint16_t value);
    void put24(std::uint32_t value);
    void put32(std::uint32_t value);
    void put64(std::uint64_t value);
    void putType(const BoxType& type);
    void putZeros(std::size_t count);
    void putBytes(std::span<const std::uint8_t> bytes);

private:
    void drain();
    void writeOut(std::span<const std::uint8_t> bytes);

    Mp4Sink& _sink;
    std::vector<std::uint8_t> _buffer;
    std::size_t _used = 0;
    std::uint64_t _bufferStart = 0;
    // Where the bytes not yet handed to writeback begin.
    std::uint64_t _writebackFrom = 0;
};

}  // namespace velmora::mp4
