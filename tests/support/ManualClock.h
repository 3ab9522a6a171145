#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "foundation/thread/Clock.h"
#include "tests/support/HangGuard.h"

namespace network::testing {

// A clock whose tick moves only when the test advances it. A thread that sleeps on it waits
// until the tick has reached its wake-up time (or the clock is released), so a test can step a
// worker that sleeps between passes one pass at a time.
class ManualClock final : public foundation::IClock {
public:
    explicit ManualClock(std::uint32_t start = 0) : _tick(start) {}

    std::uint32_t tick() override {
        std::lock_guard lock(_mutex);
        return _tick;
    }
    void sleep(std::uint32_t milliseconds) override {
        std::unique_lock lock(_mutex);
        const std::uint32_t wake = _tick + milliseconds;
        ++_sleeping;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _released || static_cast<std::int32_t>(_tick - wake) >= 0; });
        --_sleeping;
        ++_sleepsDone;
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
    // Sleeps completed so far; take it before advancing, then wait with it.
    std::uint64_t sleepsDone() {
        std::lock_guard lock(_mutex);
        return _sleepsDone;
    }
    // Waits (real time, bounded) until more than done sleeps have completed and a sleeper is
    // asleep again: it has finished the work it woke for.
    bool waitUntilAsleepAgain(std::uint64_t done,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(timeout),
                                 [&] { return _sleeping > 0 && _sleepsDone > done; });
    }
    // Waits until at least one thread sleeps on the clock.
    bool waitForSleeper(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(timeout), [&] { return _sleeping > 0; });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::uint32_t _tick;
    int _sleeping = 0;
    std::uint64_t _sleepsDone = 0;
    bool _released = false;
};

}  // namespace network::testing
