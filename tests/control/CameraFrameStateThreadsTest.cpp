/*
 * Holds one thread asleep inside pace on a gated clock, starts a reset from a second thread, then
 * opens the gate and checks that the state ends as the reset leaves it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "control/CameraFrameState.h"
#include "foundation/thread/Clock.h"
#include "tests/control/GateClock.h"

namespace velmora {
namespace {

using testing::GateClock;

TEST(CameraFrameStateThreads, ResetDuringPaceWaitsAndWins) {
    GateClock clock;
    foundation::ScopedClock installed(clock);
    CameraFrameState state;
    state.setWaitingForKey(false);
    // Gives the media thread's call an earlier picture to pace against: its timestamp is 40000
    // later, so pace sleeps.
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
