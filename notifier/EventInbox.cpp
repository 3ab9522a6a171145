/*
 * Queues events under one mutex and signals the consumer through a callback. The pending flag,
 * shared by push and take, keeps a burst down to one signal until the queue has been emptied.
 */
#include "notifier/EventInbox.h"

#include <algorithm>
#include <utility>

namespace notifier {

EventInbox::EventInbox(std::function<void()> wake, std::size_t capacity)
    : _wake(std::move(wake)), _capacity(capacity) {}

bool EventInbox::push(const CallbackEventInfo& event) {
    bool wake = false;
    {
        foundation::LeafLock lock(_mutex);
        if (_events.size() >= _capacity) {
            ++_lost;
            return false;
        }
        _events.push_back(event);
        if (!_wakePending) {
            _wakePending = true;
            wake = true;
        }
    }
    // Called after the lock is released, so the callback may itself use the inbox.
    if (wake && _wake) {
        _wake();
    }
    return true;
}

EventInbox::Batch EventInbox::drain(std::size_t max) {
    return take(max, true);
}

EventInbox::Batch EventInbox::drainAll() {
    // The largest size_t, so the minimum in take is the queue's whole length.
    return take(static_cast<std::size_t>(-1), false);
}

EventInbox::Batch EventInbox::take(std::size_t max, bool wakeForRest) {
    Batch batch;
    bool wake = false;
    {
        foundation::LeafLock lock(_mutex);
        const std::size_t count = std::min(max, _events.size());
        batch.events.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            batch.events.push_back(std::move(_events.front()));
            _events.pop_front();
        }
        batch.lost = _lost;
        if (_events.empty()) {
            // With 2500 events and a max of 1000, the first two drains signal again and the third,
            // taking 500, clears the flag so that the next push signals.
            _wakePending = false;
        } else {
            // The wake-up stays outstanding: either the one asked for here, or (drainAll) none,
            // since the owner is closing and takes the rest itself.
            wake = wakeForRest;
        }
    }
    if (wake && _wake) {
        _wake();
    }
    return batch;
}

std::size_t EventInbox::size() const {
    foundation::LeafLock lock(_mutex);
    return _events.size();
}

std::uint64_t EventInbox::lost() const {
    foundation::LeafLock lock(_mutex);
    return _lost;
}

}  // namespace notifier
