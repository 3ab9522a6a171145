#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/thread/Clock.h"
#include "tests/support/HangGuard.h"

namespace network::testing {

// A clock whose tick moves only when the test advances it. A thread that sleeps on it waits
// until the tick has reached its wake-up time (or the clock is released), so a test can step a
// worker that sleeps between passes one pass at a time.
//
// A sleeper whose wake-up time has been reached counts as awake even before it runs again: it
// may still be finishing the work an earlier advance woke it for, on the tick it read then, so
// a test that advanced while it was in that state would see its next pass made on the old tick.
class ManualClock final : public foundation::IClock {
public:
    explicit ManualClock(std::uint32_t start = 0) : _tick(start) {}

    std::uint32_t tick() override {
        std::lock_guard lock(_mutex);
        return _tick;
    }
    void sleep(std::uint32_t milliseconds) override { sleepUntil(milliseconds, nullptr); }
    // Ends before the tick reaches the wake-up time when the ticket's wake-up rings.
    bool sleepUnless(std::uint32_t milliseconds, const foundation::WakeUp::Ticket& ticket) override {
        return sleepUntil(milliseconds, &ticket);
    }
    void rang() override {
        std::lock_guard lock(_mutex);
        _changed.notify_all();
    }

    void advance(std::uint32_t milliseconds) {
        std::lock_guard lock(_mutex);
        _tick += milliseconds;
        _changed.notify_all();
    }
    // Every sleep returns at once from now on.
    void release() {
        std::lock_guard lock(_mutex);
        _released = true;
        _changed.notify_all();
    }
    // Advances once every sleeper waits for a tick still ahead, then waits until they have
    // woken for the new tick and are asleep again: whatever they did in between saw it.
    bool advanceAndWait(std::uint32_t milliseconds,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        if (!waitForSleeper(timeout)) {
            return false;
        }
        const std::uint64_t done = sleepsDone();
        advance(milliseconds);
        return waitUntilAsleepAgain(done, timeout);
    }
    // Sleeps completed so far; take it before advancing, then wait with it.
    std::uint64_t sleepsDone() {
        std::lock_guard lock(_mutex);
        return _sleepsDone;
    }
    // Waits (real time, bounded) until more than done sleeps have completed and every sleeper
    // is asleep again for a tick still ahead: it has finished the work it woke for.
    bool waitUntilAsleepAgain(std::uint64_t done,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(timeout), [&] { return _sleepsDone > done && asleep(); });
    }
    // Waits until at least one thread sleeps on the clock and every sleeper waits for a tick
    // still ahead: the next advance is the one that wakes them.
    bool waitForSleeper(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(timeout), [&] { return asleep(); });
    }

private:
    bool sleepUntil(std::uint32_t milliseconds, const foundation::WakeUp::Ticket* ticket) {
        std::unique_lock lock(_mutex);
        const std::uint32_t wake = _tick + milliseconds;
        const auto rung = [&] { return ticket != nullptr && ticket->rung(); };
        _wakes.push_back(wake);
        _changed.notify_all();
        _changed.wait(lock, [&] { return _released || reached(wake) || rung(); });
        _wakes.erase(std::find(_wakes.begin(), _wakes.end(), wake));
        ++_sleepsDone;
        _changed.notify_all();
        return !rung();
    }
    bool reached(std::uint32_t wake) const { return static_cast<std::int32_t>(_tick - wake) >= 0; }
    bool asleep() const {
        return !_wakes.empty() &&
               std::none_of(_wakes.begin(), _wakes.end(), [&](std::uint32_t wake) { return reached(wake); });
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::uint32_t _tick;
    std::vector<std::uint32_t> _wakes;  // one per thread asleep on the clock
    std::uint64_t _sleepsDone = 0;
    bool _released = false;
};

}  // namespace network::testing
