// A test that never ends, for the watchdog's own check (tests/support/CMakeLists.txt): disabled,
// so only that check runs it.
#include <gtest/gtest.h>

#include <future>

namespace test_watchdog_check {

TEST(TestWatchdog, DISABLED_NamesATestThatHangs) {
    std::promise<void> never;
    never.get_future().wait();
}

}  // namespace test_watchdog_check
