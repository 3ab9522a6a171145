#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kit/LogHandler.h"
#include "kit/Random.h"
#include "tests/support/TraceCapture.h"

namespace netkit {
namespace {

using foundation::testing::TraceCapture;

// ---- log handler

struct LevelCase {
    int level;
    const char* message;
    const char* location;
    const char* line;
};

TEST(LogHandler, TracesLevelThreadMessageAndLocation) {
    // The test's own thread was not started by the library: it is the null thread, id 0.
    const LevelCase cases[] = {
        {1, "page 7 unreadable", "Pager::read",
         "[ERROR] Log in thread \"Null\"(ID=0): page 7 unreadable\tat Pager::read\n"},
        {2, "slow", nullptr, "[WARN] Log in thread \"Null\"(ID=0): slow\tat \n"},
        {3, "opened", nullptr, "[INFO] Log in thread \"Null\"(ID=0): opened\tat \n"},
        {4, "x", nullptr, "[DEBUG] Log in thread \"Null\"(ID=0): x\tat \n"},
        {7, "x", nullptr, "[UNKNOWN] Log in thread \"Null\"(ID=0): x\tat \n"},
        {-1, "x", "", "[UNKNOWN] Log in thread \"Null\"(ID=0): x\tat \n"},
        {5, "100%s %d", nullptr, "[UNKNOWN] Log in thread \"Null\"(ID=0): 100%s %d\tat \n"},
    };
    for (const LevelCase& c : cases) {
        TraceCapture trace;
        logHandler().log(c.level, c.message, c.location);
        EXPECT_EQ(trace.lines(), std::vector<std::string>{c.line}) << "level " << c.level;
    }
}

TEST(LogHandler, FatalTracesAndThenAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // The trace goes to standard error here, so the death test can match it.
            struct ToStderr final : foundation::ITraceSink {
                void write(std::string_view line) override { fwrite(line.data(), 1, line.size(), stderr); }
            } sink;
            foundation::setTraceSink(&sink);
            logHandler().log(0, "journal lost", "Journal::apply");
        },
        "\\[FATAL\\] Log in thread \"Null\"\\(ID=0\\): journal lost\tat Journal::apply");
}

TEST(LogHandler, OnlyFatalEnds) {
    TraceCapture trace;
    for (int level = 1; level <= 8; ++level) {
        logHandler().log(level, "still here", nullptr);
    }
    EXPECT_EQ(trace.lines().size(), 8u);
}

// ---- random numbers

TEST(Random, OneInstanceWhoseDrawsVary) {
    Random& random = Random::instance();
    EXPECT_EQ(&random, &Random::instance());
    EXPECT_EQ(foundation::ISingleton::timesListed(random), 1u);
    std::set<std::uint32_t> values;
    std::uint32_t ored = 0;
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t value = random.next();
        values.insert(value);
        ored |= value;
    }
    // 256 draws of 32 bits: a repeat is a one-in-a-hundred-thousand event, an unset bit
    // across all of them one in 2^256.
    EXPECT_GE(values.size(), 255u);
    EXPECT_EQ(ored, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace netkit
