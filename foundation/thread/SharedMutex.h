#pragma once

#include <shared_mutex>

#include "foundation/thread/ThreadAnnotations.h"

// A shared hold of a reader-writer lock, written where clang's thread-safety analysis reads it
// (foundation/thread/ThreadAnnotations.h holds the rest; these serve SharedMutex's users only).
#define ACQUIRE_SHARED(...) TORVO_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) TORVO_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) TORVO_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))

namespace foundation {

// A reader-writer lock that the analysis can name: many threads hold it shared at once, one
// holds it alone, and neither hold is recursive. Hold it with ReaderLock or WriterLock.
class CAPABILITY("mutex") SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() ACQUIRE() { _mutex.lock(); }
    void unlock() RELEASE() { _mutex.unlock(); }
    void lockShared() ACQUIRE_SHARED() { _mutex.lock_shared(); }
    void unlockShared() RELEASE_SHARED() { _mutex.unlock_shared(); }

private:
    std::shared_mutex _mutex;
};

// Holds a SharedMutex shared for its scope, also while an exception leaves it.
class SCOPED_CAPABILITY ReaderLock {
public:
    explicit ReaderLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : _mutex(mutex) { _mutex.lockShared(); }
    ~ReaderLock() RELEASE() { _mutex.unlockShared(); }
    ReaderLock(const ReaderLock&) = delete;
    ReaderLock& operator=(const ReaderLock&) = delete;

private:
    SharedMutex& _mutex;
};

// Holds a SharedMutex alone for its scope, also while an exception leaves it.
class SCOPED_CAPABILITY WriterLock {
public:
    explicit WriterLock(SharedMutex& mutex) ACQUIRE(mutex) : _mutex(mutex) { _mutex.lock(); }
    ~WriterLock() RELEASE() { _mutex.unlock(); }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;

private:
    SharedMutex& _mutex;
};

}  // namespace foundation
