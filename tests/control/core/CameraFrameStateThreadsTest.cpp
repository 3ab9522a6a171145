#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

#include "control/CameraFrameState.h"
#include "foundation/thread/Clock.h"
#include "tests/control/GateClock.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ManualClock.h"

namespace velmora {
namespace {

using testing::GateClock;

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
    // The reset wins over the picture that was pacing: the pace records nothing after it.
    EXPECT_TRUE(state.waitingForKey());
    EXPECT_EQ(state.lastTick(), 0u);
    EXPECT_EQ(state.lastTimestamp(), 0u);
}

// The UI thread resets a tile on a drop or a site's connection; a media thread may be pacing a
// picture of that tile for up to a second meanwhile. The clock here moves only when the test
// moves it, and the test never does: a reset that waited for the sleep would never return.
TEST(CameraFrameStateThreads, ResetEndsAPacingSleepAtOnceAndDropsItsPicture) {
    network::testing::ManualClock clock(5000);
    foundation::ScopedClock installed(clock);
    CameraFrameState state;
    state.setWaitingForKey(false);
    ASSERT_EQ(state.pace(clock.tick(), 1000000, 0), 0u);
    std::optional<std::uint32_t> paced = 0;
    // A second of media time at once after the first picture: a pacing sleep of a whole second.
    std::thread media([&] { paced = state.pace(clock.tick(), 2000000, 0); });
    ASSERT_TRUE(clock.waitForSleeper());
    std::promise<void> resetDone;
    std::thread ui([&] {
        state.reset();
        resetDone.set_value();
    });
    const bool returned =
        resetDone.get_future().wait_for(network::testing::hangGuard(std::chrono::seconds(1))) ==
        std::future_status::ready;
    const std::uint32_t tickAtReset = clock.tick();
    // Lets a sleep that kept the reset waiting end, so that both threads can be joined.
    clock.release();
    ui.join();
    media.join();
    EXPECT_TRUE(returned) << "the reset waited for the pacing sleep";
    EXPECT_EQ(tickAtReset, 5000u);
    EXPECT_EQ(paced, std::nullopt) << "the picture that waited is drawn after the reset";
    EXPECT_TRUE(state.waitingForKey());
    // The next key picture starts the tile again without a sleep.
    EXPECT_EQ(state.pace(clock.tick(), 2040000, 0), 0u);
    EXPECT_EQ(clock.tick(), 5000u);
}

}  // namespace
}  // namespace velmora
