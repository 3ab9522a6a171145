#include <gtest/gtest.h>

#include "network/protocol/setup/SetupClient.h"
#include "tests/control/ControlFakes.h"

namespace velmora {
namespace {

using testing::ControlUnderTest;

TEST(ControlSetup, DisconnectWithoutAClientAnswersFalse) {
    ControlUnderTest t;  // not initialised: no setup client yet
    EXPECT_FALSE(t.control->DisconnectSetup(false, 0));
    EXPECT_FALSE(t.control->DisconnectSetup(true, 1000));
}

TEST(ControlSetup, DisconnectWithoutASessionAnswersTrue) {
    ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
    ASSERT_TRUE(t.control->Init(2));
    ASSERT_NE(t.control->setupClient(), nullptr);
    // Not waiting answers at once; waiting ends at once too, as no session is in use (0: no
    // limit, so a wrong condition would hang rather than pass).
    EXPECT_TRUE(t.control->DisconnectSetup(false, 0));
    EXPECT_TRUE(t.control->DisconnectSetup(true, 0));
    EXPECT_EQ(t.control->waitDepth(), 0);
    EXPECT_FALSE(t.control->setupClient()->isLoggedIn());
    t.control->Cleanup();
}

}  // namespace
}  // namespace velmora
