#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/thread/Clock.h"

namespace velmora::testing {

// A clock whose sleeps block until the test lets them go, so the test knows a pace is inside
// its sleep for as long as it wants (holding whatever the pacing thread holds).
class GateClock final : public foundation::IClock {
public:
    std::uint32_t tick() override { return _tick.load(); }
    void sleep(std::uint32_t milliseconds) override {
        _sleeping.store(true);
        _sleeping.notify_all();
        _open.wait(false);
        _tick.fetch_add(milliseconds);
    }
    void waitUntilSleeping() { _sleeping.wait(false); }
    void open() {
        _open.store(true);
        _open.notify_all();
    }

private:
    std::atomic<std::uint32_t> _tick{5000};
    std::atomic<bool> _sleeping{false};
    std::atomic<bool> _open{false};
};

}  // namespace velmora::testing
