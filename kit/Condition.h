#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "foundation/thread/Mutex.h"

namespace netkit {

// A condition variable bound to a Mutex it does not own; the mutex must outlive it.
//
// A notification wakes one waiter, and one that nobody waits for is lost: callers test their
// predicate under the mutex before waiting. Notifications are counted, up to the number of
// waiters, so two notifications wake two waiters; a wait returns only for a notification,
// never spuriously.
//
// The caller of wait(), waitFor() and waitUntil() holds the bound mutex exactly once (a wait
// releases one level of the recursive mutex only, so a deeper hold would keep it locked while
// asleep); a caller that does not throws AssertionFailException. notify() is called with the
// mutex held.
class Condition {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    explicit Condition(foundation::Mutex& mutex) : _mutex(mutex) {}
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Releases the mutex until notified, and holds it again on return.
    void wait();
    // As wait(), giving up after about ms milliseconds: true when notified, false on time-out.
    bool waitFor(std::uint32_t milliseconds);
    // As wait(), giving up at the deadline: true when notified, false on time-out.
    bool waitUntil(Deadline deadline);
    // Wakes one waiter; lost when nobody waits. The caller holds the mutex (which the analysis
    // cannot tell from its own name for it, so it does not check this one).
    void notify() NO_THREAD_SAFETY_ANALYSIS;

private:
    // Throws unless the calling thread holds the mutex exactly once; from there on the analysis
    // takes the mutex as held.
    void checkHeldOnce() const ASSERT_CAPABILITY(_mutex);

    foundation::Mutex& _mutex;
    std::condition_variable_any _event;
    // _pending never exceeds _waiters.
    int _waiters GUARDED_BY(_mutex) = 0;
    int _pending GUARDED_BY(_mutex) = 0;
};

}  // namespace netkit
