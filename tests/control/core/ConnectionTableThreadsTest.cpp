#include <gtest/gtest.h>

#include <thread>

#include "control/ConnectionTable.h"

namespace velmora {
namespace {

// Two updaters of one site, as the UI thread and the dispatcher are: no update may be lost.
TEST(ConnectionTableThreads, UpdatesOfOneSiteAreAllCounted) {
    constexpr std::uint32_t kRounds = 20000;
    ConnectionTable table;
    table.add(0, 0, "Lobby", "", network::SessionTarget("10.0.0.1", 1, "", ""), 0);
    table.setHandle(0, 1);
    auto updater = [&table](bool motion) {
        for (std::uint32_t i = 0; i < kRounds; ++i) {
            table.updateStatus(
                1, [motion](DvrStatus& status) { ++(motion ? status.motion.count : status.sensors.count); });
            (void)table.getCameraScreenMask(1, 0);
        }
    };
    std::thread first(updater, true);
    std::thread second(updater, false);
    first.join();
    second.join();
    const DvrStatus status = table.getStatusByHandle(1);
    EXPECT_EQ(status.motion.count, kRounds);
    EXPECT_EQ(status.sensors.count, kRounds);
}

}  // namespace
}  // namespace velmora
