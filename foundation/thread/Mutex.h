#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "foundation/thread/ThreadAnnotations.h"

namespace foundation {

// The system's general lock: recursive for the owning thread, which must unlock it as often as
// it locked it. Locking waits without a time-out. It keeps its owner and the owner's depth so
// that a condition wait can insist on being the only hold (a wait releases one level only).
//
// Which lock to take:
// - a plain std::mutex only for a leaf lock: while holding it, its holder takes no other lock
//   of ours and calls nothing that might (no listener, session or other virtual call, no trace
//   or log line), and never takes it again, so it can neither deadlock nor be re-entered. When
//   it guards members, take it as a LeafMutex (below), a std::mutex that the analysis can name;
// - this Mutex wherever the holder calls out (listeners, sessions, the logger), may come back
//   into the same object on the same thread, or waits on a netkit::Condition.
// Either way the members a lock guards say so with GUARDED_BY
// (foundation/thread/ThreadAnnotations.h), which clang checks (the CTest test `thread-safety`).
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() {
        _mutex.lock();
        enter();
    }
    bool tryLock() TRY_ACQUIRE(true) {
        if (!_mutex.try_lock()) {
            return false;
        }
        enter();
        return true;
    }
    void unlock() RELEASE() {
        if (--_depth == 0) {
            _owner.store(std::thread::id(), std::memory_order_relaxed);
        }
        _mutex.unlock();
    }

    // How many times the calling thread holds this mutex; 0 when it does not.
    int heldDepth() const {
        return _owner.load(std::memory_order_relaxed) == std::this_thread::get_id() ? _depth : 0;
    }
    bool isHeldByCurrentThread() const { return heldDepth() > 0; }

private:
    void enter() {
        if (_depth++ == 0) {
            _owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        }
    }

    std::recursive_mutex _mutex;
    // Written only by the holder; read by any thread, which can only find itself there if it
    // is the holder.
    std::atomic<std::thread::id> _owner{};
    // Guarded by _mutex, a std::recursive_mutex that the analysis cannot name; the capability
    // is this object itself.
    int _depth = 0;
};

// Holds a Mutex for its scope, also while an exception leaves it.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : _mutex(mutex) { _mutex.lock(); }
    ~MutexLock() RELEASE() { _mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& _mutex;
};

// A leaf lock (see Mutex above): a plain std::mutex that GUARDED_BY can name. Hold it with
// LeafLock, through which a std::condition_variable waits on it.
class CAPABILITY("mutex") LeafMutex {
public:
    LeafMutex() = default;
    LeafMutex(const LeafMutex&) = delete;
    LeafMutex& operator=(const LeafMutex&) = delete;

    void lock() ACQUIRE() { _mutex.lock(); }
    void unlock() RELEASE() { _mutex.unlock(); }

private:
    friend class LeafLock;
    std::mutex _mutex;
};

// Holds a LeafMutex for its scope, also while an exception leaves it. A wait gives the lock up
// while it sleeps and holds it again when it returns, and while it asks the predicate; so to
// the analysis the lock is held throughout (a predicate that reads guarded members says
// REQUIRES of the lock).
class SCOPED_CAPABILITY LeafLock {
public:
    explicit LeafLock(LeafMutex& mutex) ACQUIRE(mutex) : _lock(mutex._mutex) {}
    ~LeafLock() RELEASE() {}
    LeafLock(const LeafLock&) = delete;
    LeafLock& operator=(const LeafLock&) = delete;

    // Gives the lock up before the scope ends, and takes it again.
    void unlock() RELEASE() { _lock.unlock(); }
    void lock() ACQUIRE() { _lock.lock(); }

    template <class Predicate>
    void wait(std::condition_variable& condition, Predicate ready) {
        condition.wait(_lock, std::move(ready));
    }
    template <class Clock, class Duration, class Predicate>
    bool waitUntil(std::condition_variable& condition,
                   const std::chrono::time_point<Clock, Duration>& deadline, Predicate ready) {
        return condition.wait_until(_lock, deadline, std::move(ready));
    }
    template <class Rep, class Period, class Predicate>
    bool waitFor(std::condition_variable& condition, const std::chrono::duration<Rep, Period>& timeout,
                 Predicate ready) {
        return condition.wait_for(_lock, timeout, std::move(ready));
    }

private:
    std::unique_lock<std::mutex> _lock;
};

}  // namespace foundation
