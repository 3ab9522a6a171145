#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "notifier/CallbackEventInfo.h"

namespace notifier {

// The hand-off from the receiver's thread to the window's: events wait here in arrival order,
// so the receiver never allocates a message per datagram and a burst costs the window one
// wake-up. Bounded: past the capacity an arriving event is counted as lost instead of growing
// without limit while the window is stuck.
//
// The wake function runs on the pushing thread, outside the lock, only when the inbox goes from
// empty (with no wake-up outstanding) to holding an event; a drain that leaves events behind
// asks for the next wake-up itself. So exactly one wake-up is outstanding while events wait.
class EventInbox {
public:
    static constexpr std::size_t kCapacity = 100000;
    // The most events a window turn takes, so a flood cannot freeze the window.
    static constexpr std::size_t kBatch = 1000;

    struct Batch {
        std::vector<CallbackEventInfo> events;  // oldest first
        std::uint64_t lost = 0;                 // events refused since the inbox was made
    };

    explicit EventInbox(std::function<void()> wake, std::size_t capacity = kCapacity);
    EventInbox(const EventInbox&) = delete;
    EventInbox& operator=(const EventInbox&) = delete;

    // Any thread. False when the event was refused for want of room.
    bool push(const CallbackEventInfo& event);
    // Takes up to max events, oldest first; wakes again when some stay.
    Batch drain(std::size_t max = kBatch);
    // Takes every event, waking nobody: what the window logs while it closes.
    Batch drainAll();

    std::size_t size() const;
    std::uint64_t lost() const;

private:
    Batch take(std::size_t max, bool wakeForRest);

    const std::function<void()> _wake;
    const std::size_t _capacity;
    mutable foundation::LeafMutex _mutex;
    std::deque<CallbackEventInfo> _events GUARDED_BY(_mutex);
    std::uint64_t _lost GUARDED_BY(_mutex) = 0;
    bool _wakePending GUARDED_BY(_mutex) = false;
};

}  // namespace notifier
