// What happens to the singletons when the process exits. Each case runs in a child process
// (gtest's threadsafe death-test style re-runs this binary for it) that exits through exit(),
// so the singleton list's walk runs there and its order shows on standard error.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "foundation/thread/Singleton.h"

namespace foundation {
namespace {

class First final : public ISingleton {
    friend First& foundation::getInstance<First>();
    First() = default;
    ~First() override { std::fputs("destroyed First\n", stderr); }
};

class Second final : public ISingleton {
    friend Second& foundation::getInstance<Second>();
    Second() = default;
    ~Second() override { std::fputs("destroyed Second\n", stderr); }
};

// Creates Second inside its own constructor: it is listed first, so it dies first.
class Outer final : public ISingleton {
    friend Outer& foundation::getInstance<Outer>();
    Outer() { getInstance<Second>(); }
    ~Outer() override { std::fputs("destroyed Outer\n", stderr); }
};

class Throwing final : public ISingleton {
    friend Throwing& foundation::getInstance<Throwing>();
    Throwing() { throw std::runtime_error("refused"); }
    ~Throwing() override { std::fputs("destroyed Throwing\n", stderr); }
};

class SingletonExit : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(SingletonExit, SingletonsAreDeletedInCreationOrder) {
    EXPECT_EXIT(
        {
            getInstance<First>();
            getInstance<Second>();
            getInstance<First>();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^destroyed First\ndestroyed Second\n$");
}

TEST_F(SingletonExit, ASingletonMadeInsideAnothersConstructorOutlivesIt) {
    EXPECT_EXIT(
        {
            getInstance<Outer>();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^destroyed Outer\ndestroyed Second\n$");
}

TEST_F(SingletonExit, AConstructorThatThrewLeavesACleanExit) {
    EXPECT_EXIT(
        {
            getInstance<First>();
            try {
                getInstance<Throwing>();
            } catch (const std::runtime_error&) {
            }
            getInstance<Second>();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^destroyed First\ndestroyed Second\n$");
}

}  // namespace
}  // namespace foundation
