/*
 * Passes byte messages through a ring buffer, with one mutex guarding the ring and the closed
 * flag. Both puts end in putUntil and both takes in takeUntil, where an absent deadline means
 * waiting without limit. Each loop looks at the closed flag, then at the ring, and waits only when
 * neither settles the call.
 */
#include "network/kit/BlockingQueue.h"

#include <chrono>
#include <cstring>

namespace netkit {

namespace {

// An absolute time, so repeated waits in one call share one budget: with 500 ms, a wake after 200
// that finds nothing leaves 300, not a fresh 500.
Condition::Deadline deadlineAfter(std::uint32_t milliseconds) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

// The comparison keeps the unsigned subtraction from wrapping: with the 4-byte prefix, 100 bytes
// give a maxMessage of 96, and 3 bytes give 0.
BlockingQueue::BlockingQueue(std::uint32_t bytes, std::uint32_t maxCount)
    : _maxCount(maxCount),
      _maxMessage(bytes > RingBuffer::lengthSize ? bytes - RingBuffer::lengthSize : 0),
      _ring(bytes),
      _ringCapacity(_ring.capacity()) {}

bool BlockingQueue::hasRoom(std::uint64_t total) const {
    return _ring.count() < _maxCount && _ring.fits(total);
}

QueueStatus BlockingQueue::put(Parts parts) {
    return putUntil(parts, std::nullopt);
}

QueueStatus BlockingQueue::putFor(Parts parts, std::uint32_t milliseconds) {
    return putUntil(parts, deadlineAfter(milliseconds));
}

QueueStatus BlockingQueue::putUntil(Parts parts, std::optional<Deadline> deadline) {
    std::uint64_t total = 0;
    for (const auto& part : parts) {
        total += part.size();
    }
    // An empty ring offers its whole capacity, so a block that does not fit an empty ring
    // never will: waiting for room would last until the queue is closed.
    if (total + RingBuffer::lengthSize > _ringCapacity) {
        return QueueStatus::tooLarge;
    }
    foundation::MutexLock lock(_mutex);
    for (;;) {
        if (_closed) {
            return QueueStatus::closed;
        }
        if (hasRoom(total)) {
            break;
        }
        // Waking proves nothing, so the loop checks again. After a timeout the state is tested
        // once more, so that room or a close arriving at the deadline wins over timedOut.
        if (!deadline) {
            _notFull.wait();
        } else if (!_notFull.waitUntil(*deadline) && !_closed && !hasRoom(total)) {
            return QueueStatus::timedOut;
        }
    }
    _ring.write(parts);
    _notEmpty.notify();
    return QueueStatus::done;
}

Taken BlockingQueue::take(std::span<std::uint8_t> buffer) {
    return takeUntil(buffer, std::nullopt);
}

Taken BlockingQueue::takeFor(std::span<std::uint8_t> buffer, std::uint32_t milliseconds) {
    return takeUntil(buffer, deadlineAfter(milliseconds));
}

Taken BlockingQueue::takeUntil(std::span<std::uint8_t> buffer, std::optional<Deadline> deadline) {
    foundation::MutexLock lock(_mutex);
    for (;;) {
        // Tested before the ring, which is why messages still queued at close() are never
        // delivered.
        if (_closed) {
            return {QueueStatus::closed, 0};
        }
        if (!_ring.isEmpty()) {
            break;
        }
        if (!deadline) {
            _notEmpty.wait();
        } else if (!_notEmpty.waitUntil(*deadline) && !_closed && _ring.isEmpty()) {
            return {QueueStatus::timedOut, 0};
        }
    }
    // The message is still in the ring's storage, so the copy must come before consume() and under
    // the same lock.
    const std::span<const std::uint8_t> message = _ring.peek();
    Taken taken{QueueStatus::done, message.size()};
    if (message.size() > buffer.size()) {
        // Removed all the same, so that one block the consumer cannot hold does not stop
        // the stream behind it.
        taken.status = QueueStatus::tooLarge;
    } else if (!message.empty()) {
        // Skipped for an empty message, since memcpy does not allow null pointers even for zero
        // bytes.
        std::memcpy(buffer.data(), message.data(), message.size());
    }
    _ring.consume();
    _notFull.notify();
    return taken;
}

// Leaves _closed alone: clearing does not reopen a closed queue.
void BlockingQueue::clear() {
    foundation::MutexLock lock(_mutex);
    _ring.reset();
    _notFull.notify();
}

void BlockingQueue::close() {
    foundation::MutexLock lock(_mutex);
    _closed = true;
    _notEmpty.notify();
    _notFull.notify();
}

bool BlockingQueue::isClosed() const {
    foundation::MutexLock lock(_mutex);
    return _closed;
}

// The number may be out of date once the lock is released.
std::uint32_t BlockingQueue::count() const {
    foundation::MutexLock lock(_mutex);
    return _ring.count();
}

}  // namespace netkit
