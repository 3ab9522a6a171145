#pragma once

#include <memory>

#include "network/socket/ByteBuffer.h"

namespace network {

class SocketChannel;

// The bytes one connection's socket delivered beyond the receive its session had posted, kept
// in order for the receives that follow. A protocol that reads a small header and then its
// payload would otherwise pay a system call per piece; one receive of up to kCapacity bytes
// here serves several of them.
//
// The stream's order holds because the socket is read only once the staged bytes are all
// served: whatever the socket says next (more bytes, end of stream, an error) comes after them.
// The memory is allocated on the first fill and kept until release(). Not thread-safe: its
// connection's dispatcher worker alone uses it.
class ReadAhead {
public:
    static constexpr int kCapacity = 65536;

    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    bool isEmpty() const { return _bytes == nullptr || _bytes->remaining() == 0; }
    // Bytes staged and not yet served.
    int staged() const { return _bytes == nullptr ? 0 : _bytes->remaining(); }
    // Whether the memory is held (for tests of its release).
    bool holdsMemory() const { return _bytes != nullptr; }

    // One receive from the channel into the staging, which must be empty: the result of
    // SocketChannel::read (0: end of stream; -1: errno tells why, and nothing is staged).
    int fill(SocketChannel& channel);
    // Moves as many staged bytes as the buffer has room for into it; the count moved.
    int serve(ByteBuffer& buffer);
    // Forgets the staged bytes and frees the memory.
    void release() { _bytes.reset(); }

private:
    // Staged bytes lie between the position and the limit.
    std::unique_ptr<ByteBuffer> _bytes;
};

}  // namespace network
