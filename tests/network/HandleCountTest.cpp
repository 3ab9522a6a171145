#include <gtest/gtest.h>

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

}  // namespace
}  // namespace network
