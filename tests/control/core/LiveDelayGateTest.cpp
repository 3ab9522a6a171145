/*
 * Pins down two pieces that deal with picture delay: the gate that decides at a picture's turn
 * whether it is shown, and the histogram that answers percentiles of delays. The gate keeps state
 * from one picture to the next, so its cases are whole sequences played through a fresh gate and
 * compared as a string of shown and dropped marks. The histogram answers from buckets, so its
 * results are checked against a range, and the bucket layout is walked separately. Ticks are plain
 * numbers handed in, so no test waits on a clock.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/DelayHistogram.h"
#include "control/LiveDelayGate.h"

namespace velmora {
namespace {

// One picture at its turn: when it arrived and came up (ticks), and whether it is a key frame.
struct Picture {
    std::uint32_t arrival;
    std::uint32_t turn;
    bool key;
};

// The pictures a gate of bound 500 ms shows ('S') and drops ('d'), in order.
std::string turns(const std::vector<Picture>& pictures) {
    LiveDelayGate gate(500);
    std::string seen;
    // The turn goes in before the arrival, the reverse of the field order in Picture; both are
    // 32-bit ticks, so a swap would still compile.
    for (const Picture& p : pictures)
        seen += gate.admit(p.turn, p.arrival, p.key) ? 'S' : 'd';
    return seen;
}

TEST(LiveDelayGate, DropsLatePicturesUpToTheNextKeyFrame) {
    const struct {
        const char* name;
        std::vector<Picture> pictures;
        const char* expected;
    } cases[] = {
        {"behind by less than the bound: nothing dropped",
         {{0, 0, true}, {40, 300, false}, {80, 580, false}, {120, 620, false}},
         "SSSS"},
        {"behind by exactly the bound: still shown", {{0, 0, true}, {40, 540, false}}, "SS"},
        {"behind by more: dropped to the next key frame, which is shown",
         {{0, 0, true},
          {40, 541, false},
          {80, 542, false},
          {120, 543, false},
          {160, 544, true},
          {200, 545, false}},
         "SdddSS"},
        {"the pictures after the drop are not judged by the bound until it ends",
         {{0, 0, false}, {40, 600, false}, {580, 600, false}, {600, 601, true}},
         "SddS"},
        {"a late key frame is shown: it ends the drop, it does not start one",
         {{0, 0, false}, {40, 900, true}, {900, 901, false}},
         "SSS"},
        {"a wrapped tick counts as a small delay",
         {{0xFFFFFF00u, 0xFFFFFF10u, true}, {0xFFFFFF80u, 0x00000010u, false}},
         "SS"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(turns(c.pictures), c.expected) << c.name;
}

TEST(LiveDelayGate, StarvesNoStreamWithoutKeyFramesThatKeepsUp) {
    // Ten minutes at 25 pictures a second after one key frame, each 100 ms behind.
    LiveDelayGate gate(500);
    // The key frame passes through the gate too, so the deltas after it start from a gate that is
    // not dropping.
    ASSERT_TRUE(gate.admit(100, 0, true));
    int shown = 0;
    for (std::uint32_t i = 1; i <= 15'000; ++i) {
        const std::uint32_t arrival = i * 40;
        shown += gate.admit(arrival + 100, arrival, false) ? 1 : 0;
    }
    EXPECT_EQ(shown, 15'000);
    EXPECT_FALSE(gate.dropping());
}

TEST(DelayHistogram, AnswersPercentilesWithinASixteenthOfTheDelay) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> delays;
        double fraction;
        // Both ends are inclusive; 700 ms may be answered with anything up to 700 + 43 = 743.
        std::uint32_t least, most;
    } cases[] = {
        {"nothing counted", {}, 0.5, 0, 0},
        {"exact below 64 ms", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0.5, 5, 5},
        {"the largest for 1.0", {3, 700, 9}, 1.0, 700, 700 + 700 / 16},
        {"beyond 65 s is the last step", {200'000}, 0.5, 65'535, 65'535},
    };
    for (const auto& c : cases) {
        DelayHistogram histogram;
        for (const std::uint32_t ms : c.delays)
            histogram.add(ms);
        const std::uint32_t answer = histogram.percentile(c.fraction);
        EXPECT_GE(answer, c.least) << c.name;
        EXPECT_LE(answer, c.most) << c.name;
    }
    // Holds 10, 20, ... 1000 ms, so the 99th of the hundred values is 990 and the 50th is 500.
    DelayHistogram hundred;
    for (std::uint32_t ms = 1; ms <= 100; ++ms)
        hundred.add(ms * 10);
    EXPECT_GE(hundred.percentile(0.99), 990u);
    EXPECT_LE(hundred.percentile(0.99), 990u + 990u / 16);
    EXPECT_GE(hundred.percentile(0.5), 500u);
    EXPECT_LE(hundred.percentile(0.5), 500u + 500u / 16);
    EXPECT_EQ(hundred.count(), 100u);
    hundred.clear();
    EXPECT_EQ(hundred.percentile(0.5), 0u);
}

TEST(DelayHistogram, BucketsCoverEveryDelayInOrder) {
    std::size_t previous = 0;
    for (std::uint32_t ms = 0; ms < 70'000; ++ms) {
        const std::size_t bucket = DelayHistogram::bucketOf(ms);
        ASSERT_GE(bucket, previous) << ms;
        // The order check above must come first: the subtraction is unsigned and would wrap if the
        // bucket went back. A step of at most one means no bucket is skipped.
        ASSERT_LE(bucket - previous, 1u) << ms;
        // From 65,536 ms on, delays share the last bucket, whose upper end of 65,535 lies below
        // them; only the order still holds there.
        if (ms < 65'536) {
            ASSERT_GE(DelayHistogram::upperOf(bucket), ms) << ms;
        }
        previous = bucket;
    }
}

}  // namespace
}  // namespace velmora
