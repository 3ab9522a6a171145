#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "foundation/thread/Mutex.h"
#include "kit/BlockRing.h"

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

// A bounded queue of byte blocks from producer threads to one consumer thread, kept in a ring of
// a fixed byte capacity. put waits for room and take waits for a block. No operation allocates.
//
// Each block is copied once into the ring and once out of it, both outside the queue's lock: put
// reserves the block's room under the lock, copies, and commits it under the lock again; take
// takes the oldest block under the lock, copies it out, and frees its room under the lock again.
// So a producer and the consumer never wait for each other's copies. Blocks are taken in the
// order their puts reserved them, also when puts from several threads finish their copies in
// another order, and a take never sees a block whose copy is still going on. A producer waiting
// for room is woken only once its block fits, not at every take, and, where the queue was made
// with a refill room, only once that much room is free: a fast producer feeding a slower
// consumer then sleeps and wakes once a refill instead of once a block, and each wake-up of a
// thread on another processor costs the consumer far more than a copy.
//
// A block longer than maxMessage() (the capacity less the 4-byte length prefix) can never be
// placed: put answers tooLarge at once instead of waiting. take never writes past the buffer
// it is given: a longer message is removed and answered as tooLarge with its length, and the
// next take gets the next message.
//
// After close() every put and take that starts answers closed, also while messages remain:
// closing discards what was not taken. A put or take whose copy was under way when the queue
// closed finishes it and answers done. close() wakes the waiting producers and consumer. The
// owner closes the queue before it stops the consumer thread, and destroys the queue once the
// consumer and every producer have returned from it.
class BlockingQueue {
public:
    using Parts = std::span<const std::span<const std::uint8_t>>;

    // bytes: the ring's capacity, at most BlockRing::maxCapacity; maxCount: the most messages
    // held at once; refillRoom: the room a take must leave free before it wakes a producer
    // waiting for room (0: as soon as the producer's block fits; at most maxMessage()).
    BlockingQueue(std::uint32_t bytes, std::uint32_t maxCount, std::uint32_t refillRoom = 0);
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // The longest block the queue can ever hold.
    std::uint32_t maxMessage() const { return _maxMessage; }

    // Appends one message made of the parts, one after another, waiting for room. The parts are
    // read outside the queue's lock; they stay untouched until put returns.
    QueueStatus put(Parts parts);
    QueueStatus put(std::span<const std::uint8_t> block) { return put(Parts(&block, 1)); }
    // As put, but answers timedOut when no room came within ms milliseconds.
    QueueStatus putFor(Parts parts, std::uint32_t milliseconds);

    // Copies the oldest message into buffer and removes it, waiting while the queue is empty.
    Taken take(std::span<std::uint8_t> buffer);
    // As take, but answers timedOut when no message came within ms milliseconds.
    Taken takeFor(std::span<std::uint8_t> buffer, std::uint32_t milliseconds);

    // Drops every message, except one whose put or take is still copying, and wakes the
    // producers waiting for room that it freed.
    void clear();
    // Refuses every later put and take and wakes the waiting producer and consumer.
    void close();

    bool isClosed() const;
    // Messages placed and not yet taken.
    std::uint32_t count() const;
    // Producers waiting in put for room (for tests that must know a put is asleep).
    std::uint32_t waitingProducers() const;

private:
    using Deadline = std::chrono::steady_clock::time_point;

    QueueStatus putUntil(Parts parts, std::optional<Deadline> deadline);
    Taken takeUntil(std::span<std::uint8_t> buffer, std::optional<Deadline> deadline);
    // Waits until a block of total bytes can be reserved; answers done, closed or timedOut.
    QueueStatus awaitRoom(foundation::LeafLock& lock, std::uint64_t total, std::optional<Deadline> deadline)
        REQUIRES(_mutex);
    bool hasRoom(std::uint64_t total) const REQUIRES(_mutex);
    // Wakes the waiting producers once the smallest block one of them waits to place fits.
    void wakeProducersWithRoom() REQUIRES(_mutex);

    const std::uint32_t _maxCount;
    const std::uint32_t _maxMessage;
    // Guards the ring's bookkeeping only: the copies in and out run outside it, and nothing is
    // called while holding it.
    mutable foundation::LeafMutex _mutex;
    std::condition_variable _headReady;
    std::condition_variable _roomFreed;
    BlockRing _ring GUARDED_BY(_mutex);
    bool _closed GUARDED_BY(_mutex) = false;
    std::uint32_t _waitingConsumers GUARDED_BY(_mutex) = 0;
    std::uint32_t _waitingProducers GUARDED_BY(_mutex) = 0;
    // Not above the smallest room a waiting producer waits for: its block (prefix excluded) or
    // the refill room, whichever is larger. Every
    // waiter lowers it before it sleeps, and waking them all lifts it, so a wake is never lost;
    // a waiter that timed out may leave it low, which costs one needless wake at most.
    std::uint64_t _smallestWanted GUARDED_BY(_mutex);
    // The ring's capacity, which never changes: read without the lock.
    const std::uint64_t _ringCapacity;
    const std::uint64_t _refillRoom;
};

}  // namespace netkit
