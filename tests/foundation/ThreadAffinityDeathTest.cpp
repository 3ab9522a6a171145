#include <gtest/gtest.h>

#include <thread>

#include "foundation/thread/ThreadAffinity.h"

namespace foundation {
namespace {

// A debug build stops a call from a thread that does not own the affinity and names the
// caller; a release build lets it through.
TEST(ThreadAffinityDeathTest, DebugBuildStopsAForeignCaller) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadAffinity owned{ThreadAffinity::kUnbound};
    std::thread([&] { owned.bindToCurrent(); }).join();
#ifdef NDEBUG
    owned.assertCurrent();
    GTEST_SKIP() << "the assertion is compiled out of a release build";
#else
    EXPECT_DEATH(owned.assertCurrent(), "ThreadAffinityDeathTest.cpp:[0-9]+: .*does not own it");
#endif
}

}  // namespace
}  // namespace foundation
