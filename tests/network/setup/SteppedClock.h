#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "foundation/thread/Clock.h"

namespace network::testing {

// A clock whose tick moves only by the sleeps of one thread (the test's UI thread): each of
// its sleeps advances the tick at once, so its waits and time-outs run without real waiting.
// Other threads sleep in real time (bounded to a few milliseconds) and only read the tick.
class SteppedClock final : public foundation::IClock {
public:
    // Starts at the tick of the clock it replaces, so that ticks taken before stay comparable.
    SteppedClock() : _tick(foundation::getTickCount()), _owner(std::this_thread::get_id()) {}

    std::uint32_t tick() override { return _tick.load(std::memory_order_acquire); }
    void sleep(std::uint32_t milliseconds) override {
        if (std::this_thread::get_id() == _owner) {
            _tick.fetch_add(milliseconds, std::memory_order_acq_rel);
            _sleeps.fetch_add(1, std::memory_order_relaxed);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(milliseconds, 5)));
        }
    }
    std::uint64_t ownerSleeps() const { return _sleeps.load(std::memory_order_relaxed); }

private:
    std::atomic<std::uint32_t> _tick;
    std::atomic<std::uint64_t> _sleeps{0};
    const std::thread::id _owner;
};

}  // namespace network::testing
