#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace foundation {

// The one lock of the system: recursive for the owning thread, which must unlock it as often as
// it locked it. Locking waits without a time-out. It keeps its owner and the owner's depth so
// that a condition wait can insist on being the only hold (a wait releases one level only).
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() {
        _mutex.lock();
        enter();
    }
    bool tryLock() {
        if (!_mutex.try_lock()) {
            return false;
        }
        enter();
        return true;
    }
    void unlock() {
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
    int _depth = 0;  // guarded by _mutex
};

// Holds a Mutex for its scope, also while an exception leaves it.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : _mutex(mutex) { _mutex.lock(); }
    ~MutexLock() { _mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& _mutex;
};

}  // namespace foundation
