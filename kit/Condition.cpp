#include "kit/Condition.h"

#include "foundation/Exception.h"

namespace netkit {

void Condition::checkHeldOnce() const {
    if (_mutex.heldDepth() != 1) {
        throw foundation::AssertionFailException("a condition wait holds its mutex exactly once");
    }
}

void Condition::wait() {
    checkHeldOnce();
    ++_waiters;
    // A waiter sleeps at least once, so a notification meant for those already asleep is
    // not taken by one that arrives after it.
    do {
        _event.wait(_mutex);
    } while (_pending == 0);
    --_pending;
    --_waiters;
}

bool Condition::waitFor(std::uint32_t milliseconds) {
    return waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
}

bool Condition::waitUntil(Deadline deadline) {
    checkHeldOnce();
    ++_waiters;
    bool notified = false;
    do {
        const bool timedOut = _event.wait_until(_mutex, deadline) == std::cv_status::timeout;
        notified = _pending > 0;
        if (timedOut) {
            break;
        }
    } while (!notified);
    // A notification that arrived with the time-out is taken, so that the count never
    // exceeds the waiters.
    if (notified) {
        --_pending;
    }
    --_waiters;
    return notified;
}

void Condition::notify() {
    if (_pending < _waiters) {
        ++_pending;
        _event.notify_one();
    }
}

}  // namespace netkit
