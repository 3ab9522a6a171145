/*
 * Keeps one entry per site, holding its back-off and at most one live ticket, and posts a message
 * when an entry falls due. The UI side schedules entries and later redeems a posted ticket through
 * take, while the thread in run picks the earliest due entry and marks it sent. All of this state
 * sits under one mutex, which is released around sleeping and posting.
 */
#include "control/LiveReconnects.h"

#include <algorithm>

#include "foundation/thread/Clock.h"
#include "platform/UiLoop.h"

namespace velmora {

LiveReconnects::LiveReconnects(platform::IUiLoop& loop, std::uint32_t messageId)
    : Thread("Live Reconnects"), _loop(loop), _messageId(messageId) {
    // Started in the body, once the members run uses have been constructed; the Thread base is
    // built before them.
    start();
}

LiveReconnects::~LiveReconnects() {
    {
        foundation::LeafLock lock(_mutex);
        _stopping = true;
        _sites.clear();
    }
    // The thread sleeps either on the condition or on the clock, so both are woken before the
    // join.
    _changed.notify_all();
    _ending.ring();
    join();
}

std::uint32_t LiveReconnects::schedule(const std::string& siteId, std::int32_t lostHandle) {
    std::uint32_t wait = 0;
    {
        foundation::LeafLock lock(_mutex);
        Retry& retry = _sites[siteId];
        // The wait is read before it doubles: losses in a row wait 1000, 2000, 4000, 8000, 16000,
        // then 30000 ms, as 32000 is capped.
        wait = retry.nextDelay;
        retry.nextDelay = std::min(retry.nextDelay * 2, kLongestDelayMs);
        retry.ticket = ++_lastTicket;
        retry.handle = lostHandle;
        retry.due = foundation::getTickCount() + wait;
        retry.sent = false;
    }
    _changed.notify_all();
    return wait;
}

void LiveReconnects::reset(const std::string& siteId) {
    foundation::LeafLock lock(_mutex);
    if (const auto found = _sites.find(siteId); found != _sites.end())
        found->second.nextDelay = kFirstDelayMs;
}

bool LiveReconnects::take(std::intptr_t ticket, std::string* siteId) {
    foundation::LeafLock lock(_mutex);
    for (auto& [id, retry] : _sites) {
        if (ticket != 0 && retry.ticket == ticket && retry.sent) {
            // Only the ticket is cleared; the entry stays, so another loss before reset continues
            // the doubling.
            retry.ticket = 0;
            if (siteId != nullptr)
                *siteId = id;
            return true;
        }
    }
    return false;
}

void LiveReconnects::drop(const std::string& siteId) {
    foundation::LeafLock lock(_mutex);
    _sites.erase(siteId);
}

void LiveReconnects::dropAll() {
    foundation::LeafLock lock(_mutex);
    _sites.clear();
}

bool LiveReconnects::retrying(const std::string& siteId) const {
    foundation::LeafLock lock(_mutex);
    const auto found = _sites.find(siteId);
    return found != _sites.end() && found->second.ticket != 0;
}

std::size_t LiveReconnects::pending() const {
    foundation::LeafLock lock(_mutex);
    return static_cast<std::size_t>(std::count_if(_sites.begin(), _sites.end(),
                                                  [](const auto& site) { return site.second.ticket != 0; }));
}

bool LiveReconnects::waiting(const std::string& siteId) const {
    foundation::LeafLock lock(_mutex);
    const auto found = _sites.find(siteId);
    return found != _sites.end() && found->second.ticket != 0 && !found->second.sent &&
           static_cast<std::int32_t>(found->second.due - foundation::getTickCount()) > 0;
}

std::uint32_t LiveReconnects::nextDelay(const std::string& siteId) const {
    foundation::LeafLock lock(_mutex);
    const auto found = _sites.find(siteId);
    return found != _sites.end() ? found->second.nextDelay : kFirstDelayMs;
}

std::uint64_t LiveReconnects::posted() const {
    foundation::LeafLock lock(_mutex);
    return _posted;
}

LiveReconnects::Retry* LiveReconnects::firstDue() {
    Retry* first = nullptr;
    for (auto& [id, retry] : _sites) {
        if (retry.ticket == 0 || retry.sent)
            continue;
        if (first == nullptr || static_cast<std::int32_t>(retry.due - first->due) < 0)
            first = &retry;
    }
    return first;
}

void LiveReconnects::run() {
    auto& clock = foundation::processClock();
    foundation::LeafLock lock(_mutex);
    while (!_stopping) {
        Retry* due = firstDue();
        if (due == nullptr) {
            // Nothing waits: asleep on the condition, not on the clock, until a site is scheduled.
            lock.wait(_changed, [this]() REQUIRES(_mutex) { return _stopping || firstDue() != nullptr; });
            continue;
        }
        // The signed difference survives the tick's wrap: due 5 at tick 0xFFFFFFFB leaves 10 ms.
        const auto left = static_cast<std::int32_t>(due->due - clock.tick());
        if (left <= 0) {
            // Marked before the lock is released, so take accepts the ticket however soon the
            // message is served, and firstDue skips it from now on.
            due->sent = true;
            ++_posted;
            // Copied out because drop or schedule may erase or rewrite the entry once the lock is
            // free.
            const std::int32_t handle = due->handle;
            const std::intptr_t ticket = due->ticket;
            // The loop locks its own queue: never under this leaf lock.
            lock.unlock();
            _loop.post(_messageId, handle, ticket);
            lock.lock();
            continue;
        }
        // The ticket is taken under the lock the destructor sets _stopping under, so its ring
        // cannot fall between the look at _stopping and the sleep.
        const auto ticket = _ending.ticket();
        lock.unlock();
        // A change signalled on the condition does not end this sleep, so each slice is followed
        // by a new search: 120 ms left sleeps at most 50 before looking again.
        clock.sleepUnless(std::min(static_cast<std::uint32_t>(left), kSliceMs), ticket);
        lock.lock();
    }
}

}  // namespace velmora
