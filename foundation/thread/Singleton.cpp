#include "foundation/thread/Singleton.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/thread/Mutex.h"

namespace foundation {

namespace {

// The list of every singleton in creation order. It is constant-initialised, so it exists
// before any static initialiser can create a singleton; its destructor is the exit walk.
// Entries are cleared, never erased, so the walk's position stays valid while destructors
// remove themselves or create further singletons (which the walk then reaches too).
class SingletonList {
public:
    constexpr SingletonList() = default;
    SingletonList(const SingletonList&) = delete;
    SingletonList& operator=(const SingletonList&) = delete;

    ~SingletonList() {
        for (std::size_t next = 0;; ++next) {
            ISingleton* object = nullptr;
            {
                LeafLock lock(_mutex);
                if (next >= _entries.size()) {
                    break;
                }
                object = std::exchange(_entries[next], nullptr);
            }
            delete object;  // the list owns every entry
        }
        LeafLock lock(_mutex);
        _entries.clear();
    }

    void append(ISingleton* object) {
        LeafLock lock(_mutex);
        _entries.push_back(object);
    }

    void remove(const ISingleton* object) noexcept {
        LeafLock lock(_mutex);
        std::replace(_entries.begin(), _entries.end(), const_cast<ISingleton*>(object),
                     static_cast<ISingleton*>(nullptr));
    }

    std::size_t count(const ISingleton* object) {
        LeafLock lock(_mutex);
        return static_cast<std::size_t>(std::count(_entries.begin(), _entries.end(), object));
    }

private:
    LeafMutex _mutex;
    std::vector<ISingleton*> _entries GUARDED_BY(_mutex);
};

constinit SingletonList singletonList;

}  // namespace

ISingleton::ISingleton() {
    singletonList.append(this);
}

ISingleton::~ISingleton() {
    singletonList.remove(this);
}

std::size_t ISingleton::timesListed(const ISingleton& object) {
    return singletonList.count(&object);
}

}  // namespace foundation
