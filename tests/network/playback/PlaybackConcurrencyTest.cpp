// The remote playback client while a stream runs on the dispatcher and media threads: a new play
// replacing a running one, and the session closed or reset under a stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/network/playback/PlaybackFixture.h"

namespace network {
namespace {

using foundation::DateTime;
using Kind = testing::RecordingPlaybackListener::Kind;

const DateTime kFirstFrom(2013, 5, 1, 10, 0, 0);
const DateTime kFirstTo(2013, 5, 1, 10, 1, 0);
// Camera 0's other section of the day, well apart from the first interval.
const DateTime kSecondFrom(2013, 5, 1, 10, 5, 0);
const DateTime kSecondTo(2013, 5, 1, 10, 5, 10);

class PlaybackConcurrency : public testing::PlaybackFixture {
protected:
    // How many requests the recorder has received on all its playback connections.
    std::size_t requestCount() const { return simulator->playbackRequests(0).size(); }
};

// The play of a running stream: the client pauses the first, waits for its stop without telling
// it, and only then sends the second. Once requestPlay has returned, no frame of the first
// interval may reach the listener, even those still queued or in flight.
TEST_F(PlaybackConcurrency, ASecondPlayWhilePlayingReplacesTheFirstWithoutAStopBetween) {
    simulator->setScenario(0, "play-pace=1");
    openOn("REC0");
    client->machine().requestPlay(playOf(kFirstFrom, kFirstTo, 0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kVideo, 10));
    const int pauses = requestsOf(kPacketPlayStopped);

    client->machine().requestPlay(
        playOf(kSecondFrom, kSecondTo, 0x1, PlayRequest::kPlay, PlayRequest::kForward, 16));
    const std::size_t seen = listener.events().size();
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));

    EXPECT_EQ(stopReasons(), (std::vector<int>{10}));  // only the second's end of data
    const auto events = listener.events();
    std::size_t secondFrames = 0;
    for (std::size_t i = seen; i < events.size(); ++i) {
        if (events[i].kind == Kind::kVideo) {
            EXPECT_GE(events[i].time, kSecondFrom) << "frame " << events[i].id << " came after the stop";
            ++secondFrames;
        }
    }
    EXPECT_GT(secondFrames, 0U);

    const auto streams = simulator->playbackStreams(0);
    ASSERT_EQ(streams.size(), 2U);
    EXPECT_EQ(streams[0].stopReason, recsim::kStopUserRequest);  // the pause was answered
    EXPECT_EQ(streams[1].stopReason, recsim::kStopEndOfData);
    EXPECT_EQ(requestsOf(kPacketPlayStopped), pauses + 1);
}

// A session that ends under a running stream reports its reason once, and the machine sends
// nothing on it afterwards.
TEST_F(PlaybackConcurrency, ASessionEndedDuringAStreamIsToldOnceAndLaterRequestsSendNothing) {
    struct Case {
        const char* name;
        const char* switches;
        bool userClose;  // the client closes; else the recorder resets the connection
        int reason;
    };
    const Case cases[] = {
        {"close", "", true, 301},
        {"reset", "play-reset-after=200", false, 109},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        listener.clear();
        simulator->clearScenario(0);
        if (*c.switches != '\0') {
            simulator->setScenario(0, c.switches);
        }
        const int handle = openOn("REC0");
        client->machine().requestPlay(playOf(kFirstFrom, kFirstTo, 0x1));
        // A reset discards what the client had not read yet, so only the close waits for frames.
        if (c.userClose) {
            ASSERT_TRUE(listener.waitFor(Kind::kVideo, 50));
            client->close();
        }
        const auto* ended = control.pumpUntil(kPlaybackDisconnected, handle);
        ASSERT_NE(ended, nullptr);
        EXPECT_EQ(ended->lParam, c.reason);
        EXPECT_FALSE(client->isOpen());
        EXPECT_EQ(simulator->playbackStreams(0).back().reset, !c.userClose);
        EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kDisconnected);

        const std::size_t sent = requestCount();
        client->machine().requestPlay(playOf(kSecondFrom, kSecondTo, 0x1));
        client->machine().stop();
        client->requestRecordingCalendar();
        EXPECT_EQ(requestCount(), sent);
        EXPECT_EQ(client->machine().currentId(), PlaybackStateMachine::kDisconnected);
        EXPECT_TRUE(simulator->waitUntil([&] { return simulator->openConnections(0) == 0; },
                                         std::chrono::seconds(10)));
    }
}

}  // namespace
}  // namespace network
