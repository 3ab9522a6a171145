#include <gtest/gtest.h>

#include <vector>

#include "control/CameraFrameState.h"
#include "foundation/thread/Clock.h"
#include "mediaframe/MediaFrame.h"

namespace velmora {
namespace {

// Every test runs on a fake clock: sleeping advances it, so nothing really waits.
class Pacing : public testing::Test {
protected:
    static constexpr std::uint32_t kStart = 100000;

    Pacing() : _clock(kStart), _installed(_clock) {}

    // Paces a picture arriving at the clock's tick now; answers the time slept.
    std::uint32_t paceNow(std::uint64_t timestampUs, std::int32_t lead = -10) {
        return _state.pace(_clock.tick(), timestampUs, lead).value();
    }

    foundation::FakeClock _clock;
    foundation::ScopedClock _installed;
    CameraFrameState _state;
};

TEST_F(Pacing, TableOfArrivals) {
    struct Case {
        const char* name;
        std::uint64_t delta;     // media time after the first picture, microseconds
        std::uint32_t arrival;   // milliseconds after the first picture
        std::uint32_t expected;  // sleep of the second picture
    };
    for (const Case& c : {Case{"EarlyPictureSleeps", 40000, 10, 20}, Case{"LatePictureDoesNot", 40000, 60, 0},
                          Case{"GapAboveOneSecond", 1500000, 0, 0},
                          Case{"GapOfOneSecondIsPaced", 1000000, 0, 990}, Case{"Backwards", 0, 0, 0}}) {
        _state.reset();
        EXPECT_EQ(paceNow(5000000), 0u) << c.name << ": the first picture after a reset";
        _clock.advance(c.arrival);
        const std::uint64_t second = c.delta == 0 ? 4000000 : 5000000 + c.delta;
        EXPECT_EQ(paceNow(second), c.expected) << c.name;
        EXPECT_EQ(_state.lastTimestamp(), second) << c.name;
    }
}

TEST_F(Pacing, BackwardsTimestampRestartsFromThatPicture) {
    paceNow(5000000);
    _clock.advance(5);
    EXPECT_EQ(paceNow(1000000), 0u);
    _clock.advance(10);
    EXPECT_EQ(paceNow(1040000), 20u);
}

TEST_F(Pacing, BurstComesOutEvenly) {
    // Ten pictures 40 ms apart, all waiting when the first is drawn.
    std::vector<std::uint32_t> departures;
    for (int i = 0; i < 10; ++i) {
        paceNow(1000000 + 40000ull * i);
        departures.push_back(_clock.tick());
    }
    for (std::size_t i = 1; i < departures.size(); ++i) {
        EXPECT_EQ(departures[i] - departures[i - 1], 30u) << i;
    }
}

TEST_F(Pacing, RestartDrawsTheNextPictureAtOnceAndPacesTheRestAgainstIt) {
    // A second of pictures dropped after the first: paced, the next would wait 990 ms.
    _state.setWaitingForKey(false);
    paceNow(5000000);
    _clock.advance(10);
    _state.restartPacing();
    EXPECT_EQ(paceNow(6000000), 0u);
    _clock.advance(10);
    EXPECT_EQ(paceNow(6040000), 20u);
    EXPECT_FALSE(_state.waitingForKey());
}

TEST_F(Pacing, ResetClearsAllThreeValues) {
    _state.setWaitingForKey(false);
    paceNow(1000000);
    EXPECT_NE(_state.lastTick(), 0u);
    _state.reset();
    EXPECT_TRUE(_state.waitingForKey());
    EXPECT_EQ(_state.lastTick(), 0u);
    EXPECT_EQ(_state.lastTimestamp(), 0u);
}

TEST_F(Pacing, FrameTimestampsComeFromTheFrame) {
    struct Case {
        std::uint32_t timescale;
        std::uint64_t timestamp;
        std::optional<std::uint64_t> microseconds;
    };
    // Time scales whose conversion is exact in every version of the frame's arithmetic.
    for (const Case& c : {Case{0, 1234, std::nullopt}, Case{1000, 40, 40000}, Case{1000000, 40000, 40000}}) {
        codec::MediaFrame frame;
        frame.setTimescale(c.timescale);
        frame.setTimestamp(c.timestamp);
        EXPECT_EQ(CameraFrameState::timestampOf(frame), c.microseconds) << c.timescale;
    }
    // Pictures at 25 per second on a 1 kHz scale are paced 40 ms apart.
    codec::MediaFrame frame;
    frame.setTimescale(1000);
    frame.setTimestamp(1000);
    paceNow(*CameraFrameState::timestampOf(frame), 0);
    frame.setTimestamp(1040);
    EXPECT_EQ(paceNow(*CameraFrameState::timestampOf(frame), 0), 40u);
}

}  // namespace
}  // namespace velmora
