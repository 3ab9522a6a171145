// The main window's waits: they keep its messages flowing until their condition holds, and give
// up after their time-out on the clock they are given.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/thread/Clock.h"
#include "monitor/Wait.h"
#include "platform/qt/QtUiLoop.h"
#include "tests/support/ManualClock.h"

namespace monitor {
namespace {

using network::testing::ManualClock;

// The condition is tested before the first pump, so a wait that is already satisfied handles no
// messages.
TEST(WaitUntil, AConditionThatHoldsReturnsAtOnceWithoutPumping) {
    ManualClock clock;
    int pumps = 0;
    EXPECT_TRUE(waitUntil([] { return true; }, 1000, clock, [&] { ++pumps; }));
    EXPECT_EQ(pumps, 0);
}

// The clock starts 256 ticks before the 32-bit counter wraps, so the third pump of 100 carries it
// past zero. Elapsed time has to be an unsigned difference for the wait to last exactly ten pumps,
// 10 times 100 being 1000.
TEST(WaitUntil, GivesUpWhenTheTimeOutHasPassedOnItsClock) {
    ManualClock clock(0xFFFFFF00u);  // the tick wraps during the wait
    int pumps = 0;
    EXPECT_FALSE(waitUntil([] { return false; }, 1000, clock,
                           [&] {
                               ++pumps;
                               clock.advance(100);
                           }));
    EXPECT_EQ(pumps, 10);
}

// The third pump leaves the clock at 300 of 1000, so only the condition can have ended the wait.
TEST(WaitUntil, TheConditionMetByAPumpEndsTheWait) {
    ManualClock clock;
    int pumps = 0;
    EXPECT_TRUE(waitUntil([&] { return pumps == 3; }, 1000, clock,
                          [&] {
                              ++pumps;
                              clock.advance(100);
                          }));
    EXPECT_EQ(pumps, 3);
}

// A time-out of 0 means no limit: the clock moves on by 50 million in all and the wait still ends
// by its condition.
TEST(WaitUntil, NoTimeOutWaitsAsLongAsItTakes) {
    ManualClock clock;
    int pumps = 0;
    EXPECT_TRUE(waitUntil([&] { return pumps == 50; }, 0, clock,
                          [&] {
                              ++pumps;
                              clock.advance(1000000);
                          }));
}

// Counts the messages it handles; each one moves the process clock on.
class ClockMovingWindow final : public platform::IUiMessageHandler {
public:
    explicit ClockMovingWindow(ManualClock& clock) : _clock(clock) {}
    // The message's wParam is the time that handling it is made to cost.
    void handleMessage(platform::UiMessage& message) override {
        ++handled;
        _clock.advance(static_cast<std::uint32_t>(message.wParam));
    }
    int handled = 0;

private:
    ManualClock& _clock;
};

TEST(WaitUntil, OnTheQtLoopItDeliversTheWindowsMessagesWhileWaiting) {
    ManualClock clock;
    foundation::ScopedClock installed(clock);
    platform::QtUiLoop loop;
    ClockMovingWindow window(clock);
    loop.setHandler(&window);
    // Both messages carry 0, so the clock stands still and the time-out cannot end this wait.
    loop.post(platform::kWmUser + 1, 0, 0);
    loop.post(platform::kWmUser + 1, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return window.handled == 2; }, 5000, loop));
    // The window is destroyed before the loop, so the loop must let go of it first.
    loop.setHandler(nullptr);
}

TEST(WaitUntil, OnTheQtLoopTheTimeOutIsMeasuredOnTheProcessClock) {
    ManualClock clock;
    foundation::ScopedClock installed(clock);
    platform::QtUiLoop loop;
    ClockMovingWindow window(clock);
    loop.setHandler(&window);
    // Each message costs 600. After the first, 600 of 1000 have passed; after the second, 1200, so
    // the wait must stop with three messages still queued.
    for (int i = 0; i < 5; ++i) {
        loop.post(platform::kWmUser + 1, 600, 0);
    }
    EXPECT_FALSE(waitUntil([] { return false; }, 1000, loop));
    EXPECT_EQ(window.handled, 2) << "the wait went on after its time-out had passed";
    loop.setHandler(nullptr);
}

}  // namespace
}  // namespace monitor
