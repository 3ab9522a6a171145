#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>

#include "foundation/thread/Mutex.h"
#include "foundation/thread/NeverDestroyed.h"

namespace foundation {

// Base of every process-wide service object.
//
// Constructing one appends it to the process-wide singleton list, which owns it from then on
// and deletes every listed object when the process exits, in the order they were created. A
// singleton created inside another's constructor is therefore listed after it and outlives it.
// Nothing deletes a singleton earlier. Destroying one takes it off the list, so an object whose
// constructor threw is never deleted a second time at exit. Appends and removals from any
// thread are serialised by the list's own lock.
//
// A service is reached through getInstance<T>() below. Its class keeps its constructor private
// and declares `friend T& foundation::getInstance<T>();`.
class ISingleton {
public:
    virtual ~ISingleton();
    ISingleton(const ISingleton&) = delete;
    ISingleton& operator=(const ISingleton&) = delete;

    // How often the list holds the object: 1 for a living singleton. For checks.
    static std::size_t timesListed(const ISingleton& object);

protected:
    ISingleton();
};

// The one instance of T, created with T's default constructor on its first use. Any thread may
// ask; creation happens once, under T's class mutex, and the answer is published with release
// and read with acquire so that a thread that gets the object also sees it fully constructed.
// An exception from T's constructor reaches the caller, and a later call tries again.
template <class T>
T& getInstance() {
    static_assert(std::derived_from<T, ISingleton>, "a service object derives from ISingleton");
    static std::atomic<T*> instance{nullptr};
    if (T* existing = instance.load(std::memory_order_acquire)) {
        return *existing;
    }
    static NeverDestroyed<Mutex> classMutex;
    MutexLock lock(classMutex.get());
    T* existing = instance.load(std::memory_order_relaxed);
    if (existing == nullptr) {
        // The singleton list owns the object from its ISingleton constructor on.
        existing = new T();
        instance.store(existing, std::memory_order_release);
    }
    return *existing;
}

}  // namespace foundation
