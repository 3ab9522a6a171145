#pragma once

#include <cstdint>

#include "foundation/thread/Mutex.h"
#include "kit/RingBuffer.h"
#include "network/socket/ByteBuffer.h"

namespace network {

// A queue of whole outgoing messages in a byte ring of fixed capacity; a message of n bytes
// takes n + 4 bytes of ring. Bytes are copied once, into the ring, and written to the socket
// from there through the staging buffer. Every operation locks the queue's own mutex.
class SendQueue {
public:
    static constexpr int kDefaultCapacity = 0x40000;

    explicit SendQueue(int capacity = kDefaultCapacity);
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Appends the buffer's remaining bytes as one message when they fit; the buffer's position
    // does not move. False, changing nothing, when there is no room (or nothing to send).
    bool put(const ByteBuffer* buffer);
    // The oldest message, as a buffer over the bytes inside the ring (valid until pop()).
    // Called only while the queue holds a message.
    ByteBuffer* front();
    void pop();
    int count() const;
    bool hasRoom(int bytes) const;
    // The largest message that fits now.
    int freeSpace() const;
    void clear();
    bool isEmpty() const;
    int capacity() const { return _capacity; }

private:
    const int _capacity;
    mutable foundation::Mutex _mutex;
    ByteBuffer _staging GUARDED_BY(_mutex);
    netkit::RingBuffer _ring GUARDED_BY(_mutex);
};

}  // namespace network
