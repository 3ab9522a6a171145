/*
 * Keeps the patterns behind one mutex-guarded shared pointer: set() swaps in a new object,
 * current() copies the pointer, and a snapshot lives until its last holder lets go.
 */
#include "screen/TimePatterns.h"

#include "foundation/thread/Mutex.h"

namespace screen {

namespace {

struct Published {
    foundation::LeafMutex mutex;
    std::shared_ptr<const TimePatterns> patterns GUARDED_BY(mutex) = std::make_shared<const TimePatterns>();
};

Published& published() {
    static Published instance;
    return instance;
}

}  // namespace

std::shared_ptr<const TimePatterns> TimePatterns::current() {
    Published& shared = published();
    foundation::LeafLock lock(shared.mutex);
    return shared.patterns;
}

void TimePatterns::set(std::string datePattern, std::string timePattern) {
    // Built before the lock is taken, so readers wait only for the pointer swap.
    auto next =
        std::make_shared<const TimePatterns>(TimePatterns{std::move(datePattern), std::move(timePattern)});
    Published& shared = published();
    foundation::LeafLock lock(shared.mutex);
    shared.patterns = std::move(next);
}

}  // namespace screen
