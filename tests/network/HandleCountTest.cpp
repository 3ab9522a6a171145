#include <gtest/gtest.h>

#include <limits>

#include "network/protocol/HandleMap.h"
#include "network/session/SelectDispatcher.h"
#include "tests/network/TestFacade.h"
#include "tools/recsim/Simulator.h"

namespace network {
namespace {

// Alone in its program, so that nothing else has drawn a handle before.
TEST(HandleCount, TheFirstHandleOfTheProcessIs1000AndFacadesShareTheCount) {
    recsim::Simulator simulator(1);
    simulator.start();
    SelectDispatcher liveDispatcher(4, 0, "Live Dispatcher", 1);
    SelectDispatcher setupDispatcher(4, 0, "Setup Dispatcher", 1);
    testing::TestFacade live(4, liveDispatcher);
    testing::TestFacade setup(4, setupDispatcher);
    live.start();
    setup.start();
    const SessionTarget target("127.0.0.1", simulator.livePort(0), std::string(recsim::kDefaultUser),
                               std::string(recsim::kDefaultPassword));
    EXPECT_EQ(live.connect(target, nullptr), 1000);
    EXPECT_EQ(setup.connect(target, nullptr), 1001);
    EXPECT_EQ(live.connect(target, nullptr), 1002);
    live.stop();
    setup.stop();
}

// The local playback client's handle is always 0 and -1 means none: the counter never gives
// either, nor any other value below its start, however long the process runs.
TEST(HandleCount, TheCounterComesBackToItsStartInsteadOfPassingZero) {
    EXPECT_EQ(HandleMap::handleAfter(1000), 1001);
    EXPECT_EQ(HandleMap::handleAfter(std::numeric_limits<int>::max() - 1), std::numeric_limits<int>::max());
    EXPECT_EQ(HandleMap::handleAfter(std::numeric_limits<int>::max()), 1000);
}

}  // namespace
}  // namespace network
