#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/thread/Mutex.h"
#include "network/kit/Condition.h"
#include "network/kit/RingBuffer.h"

namespace netkit {

// How a queue operation ended.
enum class QueueStatus {
    done,      // the message was placed or taken
    closed,    // the queue is or became closed; nothing was placed or taken
    timedOut,  // putFor or takeFor waited its time without success
    tooLarge,  // put: the message can never fit the queue; take: it did not fit the buffer
};

// What take answers: its status and, for done and tooLarge, the message's length.
struct Taken {
    QueueStatus status;
    std::size_t length;
};

// A bounded queue of byte blocks between one producer thread and one consumer thread, kept in
// a RingBuffer of a fixed byte capacity. put waits for room and take waits for a message.
// Each block is copied once into the ring and once out of it, under the queue's mutex; no
// operation allocates.
//
// A block longer than maxMessage() (the capacity less the 4-byte length prefix) can never be
// placed: put answers tooLarge at once instead of waiting. take never writes past the buffer
// it is given: a longer message is removed and answered as tooLarge with its length, and the
// next take gets the next message.
//
// After close() every put answers closed and every take answers closed, also while messages
// remain: closing discards what was not taken. close() wakes the waiting producer and the
// waiting consumer. The owner closes the queue before it stops the consumer thread and
// destroys the queue after that thread has been joined.
class BlockingQueue {
public:
    using Parts = std::span<const std::span<const std::uint8_t>>;

    // bytes: the ring's capacity; maxCount: the most messages held at once.
    BlockingQueue(std::uint32_t bytes, std::uint32_t maxCount);
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // The longest block the queue can ever hold.
    std::uint32_t maxMessage() const { return _maxMessage; }

    // Appends one message made of the parts, one after another, waiting for room.
    QueueStatus put(Parts parts);
    QueueStatus put(std::span<const std::uint8_t> block) { return put(Parts(&block, 1)); }
    // As put, but answers timedOut when no room came within ms milliseconds.
    QueueStatus putFor(Parts parts, std::uint32_t milliseconds);

    // Copies the oldest message into buffer and removes it, waiting while the queue is empty.
    Taken take(std::span<std::uint8_t> buffer);
    // As take, but answers timedOut when no message came within ms milliseconds.
    Taken takeFor(std::span<std::uint8_t> buffer, std::uint32_t milliseconds);

    // Drops every message and wakes a producer waiting for room.
    void clear();
    // Refuses every later put and take and wakes the waiting producer and consumer.
    void close();

    bool isClosed() const;
    std::uint32_t count() const;

private:
    using Deadline = Condition::Deadline;

    QueueStatus putUntil(Parts parts, std::optional<Deadline> deadline);
    Taken takeUntil(std::span<std::uint8_t> buffer, std::optional<Deadline> deadline);
    bool hasRoom(std::uint64_t total) const REQUIRES(_mutex);

    const std::uint32_t _maxCount;
    const std::uint32_t _maxMessage;
    mutable foundation::Mutex _mutex;
    Condition _notEmpty{_mutex};
    Condition _notFull{_mutex};
    RingBuffer _ring GUARDED_BY(_mutex);
    bool _closed GUARDED_BY(_mutex) = false;
    // The ring's capacity, which never changes: read without the lock.
    const std::uint64_t _ringCapacity;
};

}  // namespace netkit
