// The remote playback client while a stream runs on the dispatcher and media threads: a new play
// replacing a running one, and the session closed or reset under a stream.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "tests/network/playback/PlaybackFixture.h"
#include "tests/support/HangGuard.h"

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

// ---- a listener that fails or stops taking

// Hands everything on to the recording listener, then throws on the third video frame (a
// foundation::Exception) and on the fifth (std::bad_alloc). With gated set, its first video
// frame instead waits until the test opens the gate: a consumer that has stopped taking.
class TroubledListener final : public IPlaybackListener {
public:
    TroubledListener(IPlaybackListener& next, bool gated) : _next(next), _gated(gated) {}

    void sectionListReceived(int handle, foundation::BitMask32 mask, const foundation::Interval& interval,
                             const std::vector<std::uint32_t>& sections) override {
        _next.sectionListReceived(handle, mask, interval, sections);
    }
    void audioReceived(int handle, const codec::MediaFrame& frame) override {
        _next.audioReceived(handle, frame);
    }
    void videoReceived(int handle, bool positionFrame, int speed, const codec::MediaFrame& frame) override {
        if (_gated) {
            std::unique_lock lock(_mutex);
            _stalled = true;
            _changed.notify_all();
            _changed.wait(lock, [&] { return _open; });
            return;
        }
        _next.videoReceived(handle, positionFrame, speed, frame);
        ++_videos;
        if (_videos == 3) {
            throw foundation::Exception("the listener failed");
        }
        if (_videos == 5) {
            throw std::bad_alloc();
        }
    }
    void textInReceived(int handle, const codec::TextInFrame& frame) override {
        _next.textInReceived(handle, frame);
    }
    void playbackStopped(int handle, int reason) override { _next.playbackStopped(handle, reason); }
    void playStarted(int handle, int type) override { _next.playStarted(handle, type); }
    void channelMaskChanged(int handle, foundation::BitMask32 mask) override {
        _next.channelMaskChanged(handle, mask);
    }

    bool waitStalled() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, testing::hangGuard(std::chrono::seconds(60)),
                                 [&] { return _stalled; });
    }
    void open() {
        std::lock_guard lock(_mutex);
        _open = true;
        _changed.notify_all();
    }

private:
    IPlaybackListener& _next;
    const bool _gated;
    int _videos = 0;  // the media dispatcher's only
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _stalled = false;
    bool _open = false;
};

TEST_F(PlaybackConcurrency, AThrowingListenerLosesItsFrameAndThePlayGoesOnToItsEnd) {
    TroubledListener troubled(listener, false);
    client->setListener(&troubled);
    openOn("REC0");
    client->machine().requestPlay(playOf(kFirstFrom, kFirstTo, 0x1));
    ASSERT_TRUE(listener.waitFor(Kind::kVideo, 12));
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    EXPECT_EQ(stopReasons(), (std::vector<int>{10}));
    EXPECT_EQ(client->listenerFailures(), 2u);
    client->stop();
}

// The recorder streams as fast as the socket takes while the listener takes nothing: the queue
// fills, the dispatcher's worker waits in put, and stop must still end the connection and return.
TEST_F(PlaybackConcurrency, StopReturnsWhileTheQueueIsFullAndTheListenerTakesNothing) {
    TroubledListener stalled(listener, true);
    client->setListener(&stalled);
    // However the test ends, the client's stop must not wait on the gate for ever.
    const struct Opener {
        TroubledListener& gated;
        ~Opener() { gated.open(); }
    } opener{stalled};
    openOn("REC0");
    client->machine().requestPlay(playOf(kFirstFrom, kSecondTo, 0x1));
    ASSERT_TRUE(stalled.waitStalled());
    // More than the queue holds has left the recorder (or all there was to play).
    ASSERT_TRUE(simulator->waitUntil(
        [&] {
            const auto streams = simulator->playbackStreams(0);
            return !streams.empty() &&
                   (streams.back().bytes > 4 * std::int64_t{PlaybackClient::kQueueBytes} ||
                    !streams.back().running);
        },
        testing::hangGuard(std::chrono::seconds(60))));
    ASSERT_TRUE(simulator->playbackStreams(0).back().running)
        << "the recordings are too short to fill the queue";

    auto stopped = std::async(std::launch::async, [&] { client->stop(); });
    const bool closed = simulator->waitUntil([&] { return simulator->openConnections(0) == 0; },
                                             testing::hangGuard(std::chrono::seconds(60)));
    EXPECT_TRUE(closed) << "stop waited for a consumer that takes nothing";
    stalled.open();
    stopped.get();
}

}  // namespace
}  // namespace network
