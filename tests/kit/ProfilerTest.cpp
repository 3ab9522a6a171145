/*
 * Checks the statistics a profiler derives from its samples and the ticks between them. The
 * fixture installs a fake clock before each test body runs, so a profiler built there takes its
 * start tick from it. Tests then move the clock by hand and sample, which makes each interval an
 * exact number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "foundation/thread/Clock.h"
#include "kit/Profiler.h"

namespace netkit {
namespace {

// Every profiler here reads a fake clock, so intervals are exact.
class ProfilerTest : public ::testing::Test {
protected:
    foundation::FakeClock _clock{1000};
    // Declared after the clock it is given, so it is also destroyed before it.
    foundation::ScopedClock _installed{_clock};
};

TEST_F(ProfilerTest, SamplesGiveCountTotalExtremesAndAverages) {
    Profiler profiler("download");
    _clock.advance(10);
    profiler.sample(100);
    _clock.advance(30);
    profiler.sample(300);
    _clock.advance(20);
    profiler.sample(200);

    EXPECT_EQ(profiler.name(), "download");
    EXPECT_EQ(profiler.count(), 3u);
    EXPECT_EQ(profiler.total(), 600u);
    EXPECT_EQ(profiler.minValue(), 100u);
    EXPECT_EQ(profiler.maxValue(), 300u);
    EXPECT_EQ(profiler.lastValue(), 200u);
    EXPECT_DOUBLE_EQ(profiler.averageValue(), 200.0);
    // The first interval counts from construction: ticks 1000, 1010, 1040 and 1060 give 10, 30 and
    // 20, averaging 60 / 3 = 20.
    EXPECT_EQ(profiler.minInterval(), 10u);
    EXPECT_EQ(profiler.maxInterval(), 30u);
    EXPECT_EQ(profiler.startTick(), 1000u);
    EXPECT_EQ(profiler.lastTick(), 1060u);
    EXPECT_EQ(profiler.elapsed(), 60u);
    EXPECT_DOUBLE_EQ(profiler.averageInterval(), 20.0);
    EXPECT_EQ(profiler.elapsedUntil(1100), 100u);
}

TEST_F(ProfilerTest, RightAfterResetAveragesAndElapsedAreZero) {
    Profiler profiler;
    _clock.advance(50);
    profiler.sample(7);
    _clock.advance(50);
    profiler.reset();
    EXPECT_EQ(profiler.name(), "");
    EXPECT_EQ(profiler.count(), 0u);
    EXPECT_EQ(profiler.total(), 0u);
    EXPECT_DOUBLE_EQ(profiler.averageInterval(), 0.0);
    EXPECT_DOUBLE_EQ(profiler.averageValue(), 0.0);
    EXPECT_EQ(profiler.elapsed(), 0u);
    EXPECT_EQ(profiler.startTick(), 1100u);
    // With no samples, minimums sit at the largest value and maximums at 0.
    EXPECT_EQ(profiler.minInterval(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(profiler.maxInterval(), 0u);
    EXPECT_EQ(profiler.minValue(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(profiler.maxValue(), 0u);
}

TEST_F(ProfilerTest, IntervalsAndElapsedSurviveTheWrapOfTheTick) {
    // Six ticks short of 2^32: advancing 16 wraps to tick 10, and unsigned 10 - 4294967290 is
    // still 16.
    _clock.set(4294967290u);
    Profiler profiler;
    _clock.advance(16);
    profiler.sample(1);
    EXPECT_EQ(profiler.lastTick(), 10u);
    EXPECT_EQ(profiler.elapsed(), 16u);
    EXPECT_EQ(profiler.minInterval(), 16u);
}

TEST_F(ProfilerTest, TotalWrapsAt32Bits) {
    Profiler profiler;
    profiler.sample(0xFFFFFFF0u);
    profiler.sample(0x20u);
    // 0xFFFFFFF0 + 0x20 is 0x100000010, of which the low 32 bits remain.
    EXPECT_EQ(profiler.total(), 0x10u);
    EXPECT_EQ(profiler.count(), 2u);
    EXPECT_EQ(profiler.minInterval(), 0u);
}

}  // namespace
}  // namespace netkit
