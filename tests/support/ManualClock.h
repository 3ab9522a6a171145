#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <pthread.h>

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
    // Releases the clock when it goes: declared after the objects whose threads sleep on the
    // clock, it lets their destructors end on a test's failure path too.
    class ReleasedAtEnd {
    public:
        explicit ReleasedAtEnd(ManualClock& clock) : _clock(clock) {}
        ~ReleasedAtEnd() { _clock.release(); }
        ReleasedAtEnd(const ReleasedAtEnd&) = delete;
        ReleasedAtEnd& operator=(const ReleasedAtEnd&) = delete;

    private:
        ManualClock& _clock;
    };
    // The thread of that name (as the system shows it) sleeps for a tick still ahead. A worker
    // reads the tick and then sleeps: between the two, another thread's sleep can satisfy
    // waitForSleeper while this one is not yet asleep.
    bool sleeping(std::string_view threadName) {
        std::lock_guard lock(_mutex);
        return std::any_of(_sleepers.begin(), _sleepers.end(), [&](const Sleeper& sleeper) {
            return sleeper.thread == threadName && !reached(sleeper.wake);
        });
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
        const std::uint64_t id = ++_lastSleeper;
        _sleepers.push_back({id, wake, currentThreadName()});
        _changed.notify_all();
        _changed.wait(lock, [&] { return _released || reached(wake) || rung(); });
        _sleepers.erase(std::find_if(_sleepers.begin(), _sleepers.end(),
                                     [&](const Sleeper& sleeper) { return sleeper.id == id; }));
        ++_sleepsDone;
        _changed.notify_all();
        return !rung();
    }
    bool reached(std::uint32_t wake) const { return static_cast<std::int32_t>(_tick - wake) >= 0; }
    bool asleep() const {
        return !_sleepers.empty() &&
               std::none_of(_sleepers.begin(), _sleepers.end(),
                            [&](const Sleeper& sleeper) { return reached(sleeper.wake); });
    }
    static std::string currentThreadName() {
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        return name;
    }

    struct Sleeper {
        std::uint64_t id;
        std::uint32_t wake;
        std::string thread;
    };

    std::mutex _mutex;
    std::condition_variable _changed;
    std::uint32_t _tick;
    std::vector<Sleeper> _sleepers;  // one per thread asleep on the clock
    std::uint64_t _lastSleeper = 0;
    std::uint64_t _sleepsDone = 0;
    bool _released = false;
};

}  // namespace network::testing
