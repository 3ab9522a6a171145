#include <gtest/gtest.h>

#include <thread>

#include "foundation/thread/ThreadAffinity.h"

namespace foundation {
namespace {

// What isCurrent answers on the owner and on another thread, for an affinity made on this
// thread, one a worker bound to itself, and one unbound again.
TEST(ThreadAffinity, OnlyTheOwnerIsCurrent) {
    ThreadAffinity made;
    ThreadAffinity workers{ThreadAffinity::kUnbound};
    ThreadAffinity unbound;
    unbound.unbind();
    EXPECT_FALSE(workers.isCurrent());

    bool madeThere = true, workersThere = false, unboundThere = true;
    std::thread([&] {
        workers.bindToCurrent();
        madeThere = made.isCurrent();
        workersThere = workers.isCurrent();
        unboundThere = unbound.isCurrent();
        workers.assertCurrent();
    }).join();

    EXPECT_TRUE(made.isCurrent());
    made.assertCurrent();
    EXPECT_FALSE(madeThere);
    EXPECT_TRUE(workersThere);
    EXPECT_FALSE(workers.isCurrent());
    EXPECT_FALSE(unboundThere);
    EXPECT_FALSE(unbound.isCurrent());
}

}  // namespace
}  // namespace foundation
