#include "kit/BlockingQueue.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace netkit {

namespace {

constexpr std::uint64_t kNobodyWaits = std::numeric_limits<std::uint64_t>::max();

std::chrono::steady_clock::time_point deadlineAfter(std::uint32_t milliseconds) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

}  // namespace

BlockingQueue::BlockingQueue(std::uint32_t bytes, std::uint32_t maxCount, std::uint32_t refillRoom)
    : _maxCount(maxCount),
      _maxMessage(bytes > BlockRing::prefixSize ? bytes - BlockRing::prefixSize : 0),
      _ring(bytes),
      _smallestWanted(kNobodyWaits),
      _ringCapacity(bytes),
      // An empty ring holds maxMessage(): a larger refill would never come.
      _refillRoom(std::min(refillRoom, _maxMessage)) {}

bool BlockingQueue::hasRoom(std::uint64_t total) const {
    return _ring.blocks() < _maxCount && _ring.fits(total);
}

void BlockingQueue::wakeProducersWithRoom() {
    if (_waitingProducers > 0 && hasRoom(_smallestWanted)) {
        // Each waiter asks again and, if its own block still does not fit, lowers the mark again
        // before it sleeps.
        _smallestWanted = kNobodyWaits;
        _roomFreed.notify_all();
    }
}

QueueStatus BlockingQueue::put(Parts parts) {
    return putUntil(parts, std::nullopt);
}

QueueStatus BlockingQueue::putFor(Parts parts, std::uint32_t milliseconds) {
    return putUntil(parts, deadlineAfter(milliseconds));
}

QueueStatus BlockingQueue::awaitRoom(foundation::LeafLock& lock, std::uint64_t total,
                                     std::optional<Deadline> deadline) {
    ++_waitingProducers;
    const std::uint64_t wanted = std::max(total, _refillRoom);
    const auto roomOrClosed = [&]() REQUIRES(_mutex) {
        if (_closed || hasRoom(wanted)) {
            return true;
        }
        _smallestWanted = std::min(_smallestWanted, wanted);
        return false;
    };
    bool ready = true;
    if (!deadline) {
        lock.wait(_roomFreed, roomOrClosed);
    } else {
        // At the deadline the block is placed if it fits, refill or not.
        ready = lock.waitUntil(_roomFreed, *deadline, roomOrClosed) || hasRoom(total);
    }
    if (--_waitingProducers == 0) {
        _smallestWanted = kNobodyWaits;
    }
    if (_closed) {
        return QueueStatus::closed;
    }
    return ready ? QueueStatus::done : QueueStatus::timedOut;
}

QueueStatus BlockingQueue::putUntil(Parts parts, std::optional<Deadline> deadline) {
    std::uint64_t total = 0;
    for (const auto& part : parts) {
        total += part.size();
    }
    // An empty ring offers its whole capacity, so a block that does not fit an empty ring
    // never will: waiting for room would last until the queue is closed.
    if (total + BlockRing::prefixSize > _ringCapacity) {
        return QueueStatus::tooLarge;
    }
    std::span<std::uint8_t> block;
    {
        foundation::LeafLock lock(_mutex);
        if (_closed) {
            return QueueStatus::closed;
        }
        if (!hasRoom(total)) {
            if (const QueueStatus waited = awaitRoom(lock, total, deadline); waited != QueueStatus::done) {
                return waited;
            }
        }
        block = _ring.reserve(static_cast<std::uint32_t>(total));
    }
    // The reserved room is this thread's alone until the commit: no take sees it and no other
    // put is placed over it.
    std::uint8_t* out = block.data();
    for (const auto& part : parts) {
        if (!part.empty()) {
            std::memcpy(out, part.data(), part.size());
            out += part.size();
        }
    }
    foundation::LeafLock lock(_mutex);
    if (_ring.commit(block) && _waitingConsumers > 0) {
        _headReady.notify_one();
    }
    return QueueStatus::done;
}

Taken BlockingQueue::take(std::span<std::uint8_t> buffer) {
    return takeUntil(buffer, std::nullopt);
}

Taken BlockingQueue::takeFor(std::span<std::uint8_t> buffer, std::uint32_t milliseconds) {
    return takeUntil(buffer, deadlineAfter(milliseconds));
}

Taken BlockingQueue::takeUntil(std::span<std::uint8_t> buffer, std::optional<Deadline> deadline) {
    std::span<const std::uint8_t> message;
    {
        foundation::LeafLock lock(_mutex);
        // One take at a time: a second consumer waits for the first one's release.
        const auto ready = [&]() REQUIRES(_mutex) { return _closed || _ring.headReady(); };
        if (!ready()) {
            ++_waitingConsumers;
            bool arrived = true;
            if (!deadline) {
                lock.wait(_headReady, ready);
            } else {
                arrived = lock.waitUntil(_headReady, *deadline, ready);
            }
            --_waitingConsumers;
            if (!arrived) {
                return {QueueStatus::timedOut, 0};
            }
        }
        if (_closed) {
            return {QueueStatus::closed, 0};
        }
        message = _ring.takeHead();
    }
    Taken taken{QueueStatus::done, message.size()};
    if (message.size() > buffer.size()) {
        // Removed all the same, so that one block the consumer cannot hold does not stop
        // the stream behind it.
        taken.status = QueueStatus::tooLarge;
    } else if (!message.empty()) {
        std::memcpy(buffer.data(), message.data(), message.size());
    }
    foundation::LeafLock lock(_mutex);
    _ring.releaseHead();
    wakeProducersWithRoom();
    if (_waitingConsumers > 0 && _ring.headReady()) {
        _headReady.notify_one();
    }
    return taken;
}

void BlockingQueue::clear() {
    foundation::LeafLock lock(_mutex);
    _ring.dropCommitted();
    wakeProducersWithRoom();
}

void BlockingQueue::close() {
    foundation::LeafLock lock(_mutex);
    _closed = true;
    _headReady.notify_all();
    _roomFreed.notify_all();
}

bool BlockingQueue::isClosed() const {
    foundation::LeafLock lock(_mutex);
    return _closed;
}

std::uint32_t BlockingQueue::count() const {
    foundation::LeafLock lock(_mutex);
    return _ring.ready();
}

std::uint32_t BlockingQueue::waitingProducers() const {
    foundation::LeafLock lock(_mutex);
    return _waitingProducers;
}

}  // namespace netkit
