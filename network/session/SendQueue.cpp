/*
 * Messages are copied in by put() and leave oldest first through front() and then pop(), with one
 * mutex guarding both the ring and the single staging buffer.
 */
#include "network/session/SendQueue.h"

#include <span>

namespace network {

using foundation::MutexLock;

SendQueue::SendQueue(int capacity) : _capacity(capacity), _ring(static_cast<std::uint32_t>(capacity)) {}

bool SendQueue::put(const ByteBuffer* buffer) {
    const int length = buffer->remaining();
    MutexLock lock(_mutex);
    // Test and write share one lock, so no other put() can take the room in between.
    if (length <= 0 || !_ring.fits(static_cast<std::uint64_t>(length))) {
        return false;
    }
    _ring.writeOne(std::span<const std::uint8_t>(buffer->current(), static_cast<std::size_t>(length)));
    return true;
}

ByteBuffer* SendQueue::front() {
    MutexLock lock(_mutex);
    const std::span<const std::uint8_t> message = _ring.peek();
    // The staging buffer only reads from the ring; it writes nothing back.
    _staging.wrap(const_cast<std::uint8_t*>(message.data()), static_cast<int>(message.size()), 0);
    // The pointer outlives the lock and the next front() rewraps the same object, so one sender at
    // a time.
    return &_staging;
}

void SendQueue::pop() {
    MutexLock lock(_mutex);
    _ring.consume();
}

int SendQueue::count() const {
    MutexLock lock(_mutex);
    return static_cast<int>(_ring.count());
}

bool SendQueue::hasRoom(int bytes) const {
    MutexLock lock(_mutex);
    // Negatives are refused before the cast, which would turn -1 into 2^64 - 1. Another put() may
    // take the room after unlocking.
    return bytes >= 0 && _ring.fits(static_cast<std::uint64_t>(bytes));
}

int SendQueue::freeSpace() const {
    MutexLock lock(_mutex);
    return static_cast<int>(_ring.freeRoom());
}

void SendQueue::clear() {
    MutexLock lock(_mutex);
    _ring.reset();
}

bool SendQueue::isEmpty() const {
    MutexLock lock(_mutex);
    return _ring.isEmpty();
}

}  // namespace network
