#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "foundation/thread/Clock.h"
#include "foundation/thread/NeverDestroyed.h"

namespace network::testing {

// A clock whose tick moves only by the sleeps of one thread (the test's UI thread): each of
// its sleeps advances the tick at once, so its waits and time-outs run without real waiting.
// Other threads sleep in real time (bounded to a few milliseconds) and only read the tick.
//
// Process-wide threads (the alive checker) may still be inside a sleep on it just after it is
// uninstalled, so there is one, never destroyed: instance() hands it out restarted.
class SteppedClock final : public foundation::IClock {
public:
    // The one clock, owned by the calling thread from now on and starting at the tick of the
    // clock it is about to replace, so that ticks taken before stay comparable.
    static SteppedClock& instance() {
        static foundation::NeverDestroyed<SteppedClock> clock;
        clock.get()._tick.store(foundation::getTickCount(), std::memory_order_release);
        clock.get()._owner.store(std::this_thread::get_id(), std::memory_order_release);
        return clock.get();
    }

    std::uint32_t tick() override { return _tick.load(std::memory_order_acquire); }
    void sleep(std::uint32_t milliseconds) override {
        if (std::this_thread::get_id() == _owner.load(std::memory_order_acquire)) {
            _tick.fetch_add(milliseconds, std::memory_order_acq_rel);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<std::uint32_t>(milliseconds, 5)));
        }
    }

private:
    friend class foundation::NeverDestroyed<SteppedClock>;
    SteppedClock() = default;

    std::atomic<std::uint32_t> _tick{0};
    std::atomic<std::thread::id> _owner;
};

}  // namespace network::testing
