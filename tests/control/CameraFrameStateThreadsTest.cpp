#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "control/CameraFrameState.h"
#include "foundation/thread/Clock.h"

namespace velmora {
namespace {

// A clock whose sleep blocks until the test lets it go, so the test knows a pace is inside its
// sleep (holding the state's mutex) while another thread resets.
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

TEST(CameraFrameStateThreads, ResetDuringPaceWaitsAndWins) {
    GateClock clock;
    foundation::ScopedClock installed(clock);
    CameraFrameState state;
    state.setWaitingForKey(false);
    state.pace(clock.tick(), 1000000, -10);
    std::atomic<bool> resetDone{false};
    std::thread media([&] { state.pace(clock.tick(), 1040000, -10); });
    clock.waitUntilSleeping();
    std::thread ui([&] {
        state.reset();
        resetDone.store(true);
    });
    clock.open();
    media.join();
    ui.join();
    EXPECT_TRUE(resetDone.load());
    // The reset ran after the pace recorded its picture, since the sleep held the mutex.
    EXPECT_TRUE(state.waitingForKey());
    EXPECT_EQ(state.lastTick(), 0u);
    EXPECT_EQ(state.lastTimestamp(), 0u);
}

}  // namespace
}  // namespace velmora
