// Seeded random sequences of the control's requests from the UI thread against a storage that
// plays on the player thread: no race, no hang, one end per request the player took.

#include <gtest/gtest.h>

#include <random>

#include "network/protocol/playback/PlaybackStateMachine.h"
#include "tests/network/playback/LocalPlaybackSupport.h"

namespace network::testing {
namespace {

using foundation::DateTime;
using foundation::Interval;

// Random requests, closes and reopens are sent from the test thread while the player thread
// delivers frames, and the window is pumped only now and then, so requests meet the player at
// varied points. After each run the client is brought back to a known end: opened if need be,
// given one last jump, stopped, and pumped until the requests taken and ended agree. The waits
// pump the window instead of sleeping, because posted results reach the machine on this thread.
const Interval kSequenceWhole(DateTime(2026, 12, 14, 12, 0, 0), DateTime(2026, 12, 14, 12, 0, 9));
constexpr std::uint32_t kSequenceSection = 1;
constexpr int kSequenceSteps = 120;

class LocalSequenceTest : public LocalPlaybackFixture {
protected:
    // The base set-up comes first, and the container is played from a scratch copy, which each
    // reopening in the test uses again.
    void SetUp() override {
        LocalPlaybackFixture::SetUp();
        path = scratch.copy(fixturePath("strg-backup.strg"), "backup.strg");
    }

    // Pumps the window until the machine is in the state; false after the hang guard.
    bool pumpUntilState(PlaybackStateMachine::StateId id) {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard(std::chrono::seconds(60));
        while (stateId() != id) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            // The short wait keeps the loop from spinning and still lets the deadline be checked
            // when nothing is posted.
            control.window.pumpOne(std::chrono::milliseconds(5));
        }
        return true;
    }
    bool pumpUntilEnded() {
        const auto deadline = std::chrono::steady_clock::now() + hangGuard(std::chrono::seconds(60));
        // Equal counts alone are not enough: a stop can leave an interrupt pending when no request
        // is running, and it would still be there for the next request. Both must have settled
        // before the player counts as idle.
        while (client->requestsTaken() != client->requestsEnded() ||
               client->player().isInterruptRequested()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            control.window.pumpOne(std::chrono::milliseconds(5));
        }
        return true;
    }

    void runStep(std::mt19937& random, bool& open) {
        // Gives 0 to n - 1 straight from the generator, so a failing seed can be run again. An
        // added or removed draw shifts all the later choices of that seed.
        auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const std::uint32_t mask = pick(4) == 0 ? 0x3 : 0x1;
        // Two of the ten values lead to a play, which makes it the most frequent request. Closing
        // and opening each need a further one in three, about one step in thirty. No case looks at
        // the open flag, so requests also go to a closed client, and an open may come while a
        // container is already open.
        switch (pick(10)) {
            case 0:
                client->machine().requestPlay(LocalPlaybackFixture::requestOf(
                    PlayRequest::kJump, kSequenceWhole, mask, PlayRequest::kForward, kSequenceSection));
                break;
            case 1:
            case 2:
                client->machine().requestPlay(LocalPlaybackFixture::requestOf(
                    PlayRequest::kPlay, kSequenceWhole, mask,
                    pick(3) == 0 ? PlayRequest::kBackward : PlayRequest::kForward, pick(2) == 0 ? 1 : 4));
                break;
            case 3:
                client->machine().stop();
                break;
            case 4:
                client->machine().requestPlay(LocalPlaybackFixture::requestOf(
                    PlayRequest::kStep, kSequenceWhole, mask,
                    pick(2) == 0 ? PlayRequest::kForward : PlayRequest::kBackward));
                break;
            case 5:
                client->machine().requestJumpToPosition(client->lastPosition(), 0);
                break;
            case 6:
                // Ids run from 0 to 599 without a check that the recording holds them, so a jump
                // to a missing one is part of the mix.
                client->machine().requestJumpToMediaId(
                    kSequenceSection, static_cast<std::uint64_t>(pick(600)), foundation::BitMask32(mask));
                break;
            case 7:
                client->machine().changeChannels(foundation::BitMask32(pick(2) == 0 ? 0x1 : 0x3));
                break;
            case 8:
                if (pick(3) == 0) {
                    client->close();
                    open = false;
                }
                break;
            default:
                if (pick(3) == 0) {
                    ASSERT_EQ(client->open(path, 0, "", ""), 0);
                    client->changeStorage("");
                    open = true;
                }
                break;
        }
        // Lets some of what was posted reach the window between requests.
        for (int i = pick(4); i > 0; --i) {
            // Zero to three messages without waiting, so a backlog can build up and later requests
            // may overtake earlier results.
            control.window.pumpOne(std::chrono::milliseconds(0));
        }
    }

    LocalScratch scratch;
    std::string path;
};

TEST_F(LocalSequenceTest, RandomRequestsEndStoppedWithOneEndPerRequest) {
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        ASSERT_EQ(client->open(path, 0, "", ""), 0);
        client->changeStorage("");
        bool open = true;
        // Seeds 1 and 3 slow each frame by a millisecond and seed 2 does not, which gives two
        // different timings between the threads.
        listener.videoDelayMilliseconds = static_cast<int>(seed % 2);
        for (int step = 0; step < kSequenceSteps; ++step) {
            runStep(random, open);
        }
        listener.videoDelayMilliseconds = 0;
        // The run may have ended on a close, and the last jump needs a container to reach a stop.
        if (!open) {
            ASSERT_EQ(client->open(path, 0, "", ""), 0);
            client->changeStorage("");
        }
        // A last request, then a stop: the machine settles in STOPPED with the player idle.
        client->machine().requestPlay(LocalPlaybackFixture::requestOf(
            PlayRequest::kJump, kSequenceWhole, 1, PlayRequest::kForward, kSequenceSection));
        ASSERT_TRUE(pumpUntilState(PlaybackStateMachine::kStopped))
            << "state " << stateId() << ", requests taken " << client->requestsTaken() << ", ended "
            << client->requestsEnded() << ", stops " << listener.stopCodes().size();
        // This stop meets a machine that is already stopped, so no further stop is waited for; the
        // pump below instead checks that the request counts agree and no interrupt is left behind.
        client->machine().stop();
        ASSERT_TRUE(pumpUntilEnded());
        EXPECT_EQ(stateId(), PlaybackStateMachine::kStopped);
        EXPECT_EQ(client->requestsTaken(), client->requestsEnded());
        client->close();
    }
}

}  // namespace
}  // namespace network::testing
