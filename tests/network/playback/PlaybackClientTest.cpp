// The playback client as the state machine's context, with a scripted service: what it sends
// for stops, resumes and requests, how frames cross to the listener, and that no frame reaches
// the listener after a stop returned.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "platform/HeadlessUiLoop.h"
#include "tests/network/playback/RecordingPlaybackListener.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ManualClock.h"

namespace network {
namespace {

using foundation::BitMask32;
using foundation::DateTime;
using namespace std::chrono_literals;
using testing::RecordingPlaybackListener;
using Kind = RecordingPlaybackListener::Kind;

// Records what the client sends; the service behind it is a script.
class ScriptedPlaybackClient final : public PlaybackClient {
public:
    // Stops the client while the overrides and the recorded calls still exist. Once this body has
    // ended, _sent and _sentMutex are destroyed and a virtual call from the base destructor would
    // no longer reach this class.
    ~ScriptedPlaybackClient() override { PlaybackClient::stop(); }

    void startService() override {}
    void stopService() override {}
    // Records before it throws, so a pause that fails still shows up in sent(). Of the position
    // just its second field is written: {1, 21, 0} becomes "pause 21".
    void pause(const MediaPosition& position) override {
        record("pause " + std::to_string(position.second));
        if (pauseFails) {
            throw foundation::Exception("send failed");
        }
    }
    // Only the type is kept. A test that cares about direction, speed or interval can't see them
    // in sent() and has to look at what reaches the listener.
    void play(const PlayRequest& request) override { record("play " + std::to_string(request.type)); }
    void jumpToPosition(const MediaPosition& position, std::uint64_t time) override {
        record("jumpToPosition " + std::to_string(position.second) + " " + std::to_string(time));
    }
    void jumpToEvent(const MediaPosition& position, BitMask32 mask) override {
        record("jumpToEvent " + std::to_string(position.second) + " " + std::to_string(mask.value()));
    }
    void jumpToMediaId(std::uint32_t source, std::uint64_t mediaId, BitMask32 mask) override {
        record("jumpToMediaId " + std::to_string(source) + " " + std::to_string(mediaId) + " " +
               std::to_string(mask.value()));
    }
    // Writes the position's second, the seconds part of the time, the value and the mask, in that
    // order, so two times that differ only in minutes or hours give the same text.
    void jumpToNearPosition(const MediaPosition& position, const DateTime& time, int value,
                            BitMask32 mask) override {
        record("jumpToNearPosition " + std::to_string(position.second) + " " +
               std::to_string(time.getSecond()) + " " + std::to_string(value) + " " +
               std::to_string(mask.value()));
    }
    int handle() const override { return 7; }
    int open(const std::string&, std::uint16_t, const std::string&, const std::string&) override { return 7; }
    void close() override {}
    bool isOpen() const override { return true; }
    void requestRecordingCalendar() override {}
    void requestTimeTable(const foundation::Interval&, BitMask32) override {}
    void requestSectionList(const foundation::Interval&, BitMask32) override {}
    void requestEventCalendar() override {}
    void requestEventList(const EventListRequest&) override {}
    void requestEventListContinue(std::uint32_t, bool) override {}
    void requestTextInCalendar() override {}
    void requestTextInList(const foundation::Interval&, const std::vector<std::string>&, bool,
                           std::uint32_t) override {}
    void requestTextInListContinue(std::uint32_t, bool) override {}
    void setPlaybackInterval(const foundation::Interval&) override {}
    void requestStorageList() override {}

    // Makes the machine ready for requests, as a connection and a chosen storage do.
    void ready() {
        // The connection has to be reported before the storage: requests are made on a machine
        // that has gone through both steps.
        machine().connected();
        machine().storageChanged();
    }
    void queueText(const codec::TextInFrame& frame) { queueTextIn(handle(), frame); }
    // A played frame as the service thread hands it on.
    void receive(const codec::MediaFrame& frame, bool positionFrame, const MediaPosition& position) {
        mediaEvent(frame, positionFrame, position);
    }

    // Returns a copy taken under the lock, because calls may be recorded on a thread other than
    // the one that compares them.
    std::vector<std::string> sent() {
        std::lock_guard lock(_sentMutex);
        return _sent;
    }
    // Drops the calls made so far, so that a later sent() holds just those of the step under test.
    void forget() {
        std::lock_guard lock(_sentMutex);
        _sent.clear();
    }
    // A plain bool without the mutex: set it while no other thread can be inside pause().
    bool pauseFails = false;

private:
    void record(std::string call) {
        std::lock_guard lock(_sentMutex);
        _sent.push_back(std::move(call));
    }
    std::mutex _sentMutex;
    std::vector<std::string> _sent;
};

class PlaybackClientContext : public ::testing::Test {
protected:
    PlaybackClientContext() {
        client.start(&listener, window);
        client.ready();
    }

    // A video frame of camera channel with size bytes of data.
    void receive(std::uint64_t id, bool positionFrame, MediaPosition position, int channel = 0,
                 std::size_t size = 16, std::uint16_t kind = codec::MediaFrame::kVideo) {
        data.assign(size, 0x5A);
        codec::MediaFrame frame;
        frame.setKind(kind);
        frame.setId(id);
        // One bit per camera: channel 2 gives mask 4, which is what changeChannels masks are
        // compared with.
        frame.setChannelMask(BitMask32(1U << channel));
        // The id doubles as the seconds of the frame's time, so a test can tell from a time which
        // frame it came from: id 5 is 10:00:05, and id 60 would wrap to second 0.
        frame.setDateTime(DateTime(2013, 5, 1, 10, 0, static_cast<int>(id % 60)));
        frame.setDataSize(static_cast<std::uint32_t>(size));
        // A failed assertion here leaves this helper alone, not the test that called it; the frame
        // is then not handed to the client and the test's next wait runs out.
        ASSERT_TRUE(frame.setData(std::span<const std::uint8_t>(data)));
        client.receive(frame, positionFrame, position);
    }
    // n counts the video frames since the test began, not since the last wait, as the listener is
    // not cleared in between.
    bool waitForFrames(std::size_t n) { return listener.waitFor(Kind::kVideo, n); }

    // The mask 0xF selects cameras 0 to 3, which covers the channels the tests send frames for.
    PlayRequest playRequest(std::uint32_t type = PlayRequest::kPlay,
                            std::uint32_t direction = PlayRequest::kForward, std::uint32_t argument = 1) {
        PlayRequest request;
        request.type = type;
        request.direction = direction;
        request.argument = argument;
        request.channelMask = BitMask32(0xF);
        return request;
    }

    // Members are destroyed in reverse order, so client goes before the listener and the window it
    // was started with. Keep it declared after both.
    platform::HeadlessUiLoop window;
    RecordingPlaybackListener listener;
    ScriptedPlaybackClient client;
    std::vector<std::uint8_t> data;
};

// What an event's value means depends on its kind: the reason for a stop, the signed speed for a
// video frame, the type for a started play.
std::vector<int> values(const std::vector<RecordingPlaybackListener::Event>& events) {
    std::vector<int> found;
    for (const auto& event : events) {
        found.push_back(event.value);
    }
    return found;
}

// Reason 3 comes out at the listener as 10, while reason 1 passes unchanged, hence the expected
// {10, 1}.
TEST_F(PlaybackClientContext, StopNoticesReachTheListenerWithEndOfDataAsEndOfRequest) {
    // A new request empties the queue, stop blocks included: wait for each notice first.
    client.machine().requestPlay(playRequest());
    client.machine().stopped(3);
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    client.machine().requestPlay(playRequest());
    client.machine().stopped(1);

    ASSERT_TRUE(listener.waitFor(Kind::kStopped, 2));
    EXPECT_EQ(values(listener.eventsOf(Kind::kStopped)), (std::vector<int>{10, 1}));
}

TEST_F(PlaybackClientContext, FramesCarryTheSpeedOfTheirRequest) {
    struct Case {
        const char* what;
        PlayRequest request;
        int speed;
    };
    // The sign of the speed is the direction: backward at 4 is delivered as -4. The step also has
    // the argument 4, so its expected 0 shows that the argument is not taken for a speed.
    const Case cases[] = {
        {"forward play at 2", playRequest(PlayRequest::kPlay, PlayRequest::kForward, 2), 2},
        {"backward play at 4", playRequest(PlayRequest::kPlay, PlayRequest::kBackward, 4), -4},
        {"step", playRequest(PlayRequest::kStep, PlayRequest::kForward, 4), 0},
    };
    std::uint64_t id = 0;
    for (const Case& c : cases) {
        client.machine().requestPlay(c.request);
        // The id rises by one per frame, so it is also the total number of video frames to wait
        // for.
        receive(++id, true, {1, 2, 3});
        ASSERT_TRUE(waitForFrames(id)) << c.what;
        EXPECT_EQ(listener.eventsOf(Kind::kVideo).back().value, c.speed) << c.what;
        // Ends this case's request, so that the next one starts from a stopped machine instead of
        // replacing a running play.
        client.machine().stopped(4);
    }
    client.machine().requestJumpToEvent({1, 2, 3}, BitMask32(1));
    receive(++id, true, {1, 2, 3});
    ASSERT_TRUE(waitForFrames(id));
    EXPECT_EQ(listener.eventsOf(Kind::kVideo).back().value, 0) << "jump";
    // Two plays, the step and the jump, in the order they were requested.
    EXPECT_EQ(values(listener.eventsOf(Kind::kStarted)), (std::vector<int>{1, 1, 2, 3}));
}

// Three frames, of which just the first may count: the second is video but no position frame, the
// third is a position frame but audio. Each has its own id, camera and position, so a wrong update
// shows in the value read.
TEST_F(PlaybackClientContext, OnlyVideoPositionFramesMoveTheLastPosition) {
    client.machine().requestPlay(playRequest());
    receive(1, true, {1, 11, 0}, 2);
    receive(2, false, {1, 12, 0}, 3);
    receive(3, true, {1, 13, 0}, 1, 16, codec::MediaFrame::kAudio);
    // The audio frame was sent last, so once it has arrived the client has had all three before
    // the last position is read.
    ASSERT_TRUE(listener.waitFor(Kind::kAudio));

    EXPECT_EQ(client.lastPosition(), (MediaPosition{1, 11, 0}));
    EXPECT_EQ(client.lastMediaId(), 1U);
    EXPECT_EQ(client.lastChannel(), 2);
    EXPECT_EQ(client.lastTime(), DateTime(2013, 5, 1, 10, 0, 1));
}

// Which resume call is sent depends on whether the camera of the last position frame is still in
// the new mask. That frame is id 5 at position 21 from camera 2, bit 0x4. Mask 0x4 keeps the
// camera and gives an exact jump; mask 0x1 drops it and gives a jump near the frame's time, where
// the 5 is the second derived from the id and the final 1 is the new mask.
TEST_F(PlaybackClientContext, ResumeJumpsBackToTheLastPositionOrNearItsTime) {
    // Before any position frame there is nothing to resume from.
    client.machine().requestPlay(playRequest());
    client.machine().stopped(1);
    client.forget();
    client.machine().changeChannels(BitMask32(0x1));
    EXPECT_TRUE(client.sent().empty());

    // Ends the first request for good, so that the next play starts afresh and brings the position
    // frame missing so far.
    client.machine().stop();
    client.machine().stopped(1);
    client.machine().requestPlay(playRequest());
    receive(5, true, {1, 21, 0}, 2);
    ASSERT_TRUE(waitForFrames(1));
    client.machine().stopped(1);  // PLAYING: the recorder stopped; STOPPED remembers it was playing

    client.forget();
    client.machine().changeChannels(BitMask32(0x4));  // camera 2 stays
    client.machine().stop();
    client.machine().stopped(1);
    client.machine().changeChannels(BitMask32(0x1));  // camera 2 is gone

    const std::vector<std::string> expected = {"jumpToPosition 21 0", "pause 21",
                                               "jumpToNearPosition 21 5 1 1"};
    EXPECT_EQ(client.sent(), expected);
}

// No frame has come before the stop, so the pause carries a last position whose second is 0.
TEST_F(PlaybackClientContext, ASecondStopSendsNothingMore) {
    client.machine().requestPlay(playRequest());
    client.forget();
    client.machine().stop();
    client.machine().stop();
    EXPECT_EQ(client.sent(), (std::vector<std::string>{"pause 0"}));
}

// The exception from pause() must stay inside stop(), and the machine must still move on to
// waiting for the stop, or the second frame would be delivered.
TEST_F(PlaybackClientContext, AFailedPauseStillStopsDelivery) {
    client.machine().requestPlay(playRequest());
    receive(1, true, {1, 1, 0});
    ASSERT_TRUE(waitForFrames(1));
    client.pauseFails = true;

    EXPECT_NO_THROW(client.machine().stop());
    receive(2, true, {1, 2, 0});  // still on its way: dropped in WAITING_FOR_STOP
    client.machine().stopped(1);

    // The stop notice comes after the point where frame 2 was sent, so waiting for it first keeps
    // the count of 1 from being just an early reading.
    ASSERT_TRUE(listener.waitFor(Kind::kStopped));
    EXPECT_EQ(listener.countOf(Kind::kVideo), 1U);
}

// A frame of 307200 bytes passes and one of 614400 does not. The small third frame proves that the
// refusal costs one frame and not the stream: had frame 2 been queued, it would stand at index 1
// instead of id 3.
TEST_F(PlaybackClientContext, AFrameTooLargeForTheQueueIsDroppedAndTheStreamGoesOn) {
    client.machine().requestPlay(playRequest());
    receive(1, true, {1, 1, 0}, 0, 300 * 1024);
    receive(2, true, {1, 2, 0}, 0, 600 * 1024);
    receive(3, true, {1, 3, 0}, 0, 100);

    ASSERT_TRUE(waitForFrames(2));
    const auto frames = listener.eventsOf(Kind::kVideo);
    EXPECT_EQ(frames[0].dataSize, 300U * 1024);
    EXPECT_EQ(frames[1].id, 3U);
    EXPECT_EQ(client.droppedFrames(), 1U);
}

// stopped() is not called here, so the machine is still waiting for the stop when the text
// arrives; video would be dropped in that state.
TEST_F(PlaybackClientContext, TextInFramesPassEvenAfterAStop) {
    client.machine().requestPlay(playRequest());
    client.machine().stop();
    codec::TextInFrame frame;
    frame.setText("PLU 4011");
    client.queueText(frame);
    ASSERT_TRUE(listener.waitFor(Kind::kTextIn));
    EXPECT_EQ(listener.eventsOf(Kind::kTextIn).front().text, "PLU 4011");
}

// A backup lends the client its own listener and destroys it after taking the client back: the
// swap back must wait for the callback still running on it.
TEST_F(PlaybackClientContext, ARedirectedListenerGetsTheFramesThatFollowAndIsFreeOnceSwappedBack) {
    RecordingPlaybackListener backup;
    backup.videoDelayMilliseconds = 100;
    client.machine().requestPlay(playRequest());
    client.setListener(&backup);
    receive(1, true, {1, 1, 0});
    ASSERT_TRUE(backup.waitFor(Kind::kVideo));
    EXPECT_EQ(listener.countOf(Kind::kVideo), 0U);
    client.setListener(&listener);
    // Read straight after the swap, without a wait: 0 here would mean that setListener had
    // returned while the callback was still using backup, which is about to go out of scope.
    EXPECT_EQ(backup.videoCallbacksEnded.load(std::memory_order_acquire), 1);
}

// ---- stop versus delivery, across threads

// Each request plays at its own speed, its number, which its frames carry to the listener. Once
// a stop of a request returned, none of its frames may start its callback but the one already
// handed over when the stop came.
class StopWatchingListener final : public IPlaybackListener {
public:
    void sectionListReceived(int, BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    void videoReceived(int, bool, int speed, const codec::MediaFrame&) override {
        // The speed is the request's number, so a number not above stoppedRequest marks a frame of
        // a stopped request. fetch_add returns the count before it: after stop 3, the first frame
        // with speed 3 gets 0 and is allowed, the second gets 1 and is counted late. The count is
        // touched for late frames alone, thanks to the short circuit.
        if (static_cast<std::uint64_t>(speed) <= stoppedRequest.load(std::memory_order_acquire) &&
            lateSinceStop.fetch_add(1, std::memory_order_acq_rel) >= 1) {
            lateFrames.fetch_add(1, std::memory_order_relaxed);
        }
        delivered.fetch_add(1, std::memory_order_release);
        // The exchange takes the request to hold just once, so a single callback sleeps. inside is
        // set before the sleep, which gives the test's thread time to call stop() while the
        // callback runs.
        if (holdNext.exchange(false, std::memory_order_acq_rel)) {
            inside.store(true, std::memory_order_release);
            std::this_thread::sleep_for(200us);
        }
    }
    void textInReceived(int, const codec::TextInFrame&) override {}
    void playbackStopped(int, int) override {}
    void playStarted(int, int) override {}
    void channelMaskChanged(int, BitMask32) override {}

    // Set after the stop returned: lateSinceStop first, then stoppedRequest.
    std::atomic<std::uint64_t> stoppedRequest{0};
    std::atomic<int> lateSinceStop{0};
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<int> lateFrames{0};
    std::atomic<bool> holdNext{false};
    std::atomic<bool> inside{false};
};

TEST(PlaybackStopVersusDelivery, NoFrameIsHandedOverAfterRequestStopReturned) {
    constexpr std::uint64_t kRequests = 2000;
    platform::HeadlessUiLoop window;
    StopWatchingListener listener;
    ScriptedPlaybackClient client;
    client.start(&listener, window);
    client.ready();

    // The service thread's path puts the frames into the queue after the machine's mutex is
    // released; the speed they carry is the one of the request the machine answered under.
    std::vector<std::uint8_t> data(64, 0x11);
    codec::MediaFrame frame;
    frame.setKind(codec::MediaFrame::kVideo);
    frame.setChannelMask(BitMask32(1));
    frame.setDataSize(static_cast<std::uint32_t>(data.size()));
    frame.setData(std::span<const std::uint8_t>(data));
    std::atomic<bool> producing{true};
    // Feeds frames without a pause, also between a stop and the next request, so that stops meet
    // frames at every stage. The frame is filled in before the thread starts and not changed
    // afterwards.
    std::thread producer([&] {
        while (producing.load(std::memory_order_acquire)) {
            client.receive(frame, true, {1, 1, 0});
        }
    });

    // Counts from 1 because stoppedRequest starts at 0; a request numbered 0 would look stopped
    // from the beginning.
    for (std::uint64_t n = 1; n <= kRequests; ++n) {
        PlayRequest request;
        request.argument = static_cast<std::uint32_t>(n);
        client.machine().requestPlay(request);
        const std::uint64_t before = listener.delivered.load(std::memory_order_acquire);
        if (n % 2 == 0) {
            // Stop while a callback of this request is running.
            listener.inside.store(false);
            // Raised after inside is cleared. The other way round, a callback could set inside
            // before the clearing wiped it out, and the loop below would wait for ever, the hold
            // being used up.
            listener.holdNext.store(true);
            while (!listener.inside.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
        } else {
            while (listener.delivered.load(std::memory_order_acquire) == before) {
                std::this_thread::yield();
            }
        }
        client.machine().stop();
        // With the order reversed, a callback could see request n as stopped while the count still
        // held the previous round's 1, and the one permitted frame would be reported as late.
        listener.lateSinceStop.store(0, std::memory_order_release);
        listener.stoppedRequest.store(n, std::memory_order_release);
        client.machine().stopped(1);
    }
    // The producer has to be joined before the client stops, as it calls into the client until
    // then.
    producing.store(false);
    producer.join();
    client.stop();

    EXPECT_EQ(listener.lateFrames.load(), 0);
    // Shows that frames did flow, so that zero late frames is not the result of an idle stream.
    EXPECT_GE(listener.delivered.load(), kRequests);
}

// ---- a picture held back for its time

// Holds every position picture back on the clock before it counts it shown, as the control
// paces played video.
class PacingListener final : public IPlaybackListener {
public:
    static constexpr std::uint32_t kWaitMs = 500;

    explicit PacingListener(foundation::IClock& clock) : _clock(clock) {}

    void sectionListReceived(int, BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    void videoReceived(int, bool positionFrame, int, const codec::MediaFrame&) override {
        if (positionFrame) {
            // Blocks the delivering thread until the clock is advanced or released. shown rises
            // only afterwards, so 0 means that the picture is still held.
            _clock.sleep(kWaitMs);
            shown.fetch_add(1, std::memory_order_release);
        }
    }
    void textInReceived(int, const codec::TextInFrame&) override {}
    void playbackStopped(int, int) override {}
    void playStarted(int, int) override {}
    void channelMaskChanged(int, BitMask32) override {}

    std::atomic<int> shown{0};

private:
    foundation::IClock& _clock;
};

TEST(PlaybackPacing, StopJumpAndSpeedChangeReturnWhileAPictureWaitsForItsTime) {
    // Declared first and so destroyed last: the listener keeps a reference to the clock, and the
    // client may still be delivering to the listener.
    testing::ManualClock clock;
    platform::HeadlessUiLoop window;
    PacingListener listener(clock);
    ScriptedPlaybackClient client;
    client.start(&listener, window);
    client.ready();
    std::vector<std::uint8_t> data(64, 0x22);
    codec::MediaFrame frame;
    frame.setKind(codec::MediaFrame::kVideo);
    frame.setChannelMask(BitMask32(1));
    frame.setDataSize(static_cast<std::uint32_t>(data.size()));
    ASSERT_TRUE(frame.setData(std::span<const std::uint8_t>(data)));
    PlayRequest normal;
    normal.argument = 1;
    client.machine().requestPlay(normal);
    client.receive(frame, true, {1, 1, 0});
    // From here on the delivering thread is known to be inside the callback, asleep on the clock;
    // without this wait the calls below could finish before the picture was held at all.
    ASSERT_TRUE(clock.waitForSleeper());
    client.forget();

    // On a thread of their own, so that calls stuck behind the picture fail the test, not hang it.
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    int shownWhenDone = -1;
    std::thread caller([&] {
        client.machine().stop();
        client.machine().stopped(1);
        client.machine().requestJumpToPosition({1, 5, 0}, 0);
        PlayRequest faster;
        faster.argument = 4;
        client.machine().requestPlay(faster);
        client.machine().stopped(1);
        std::lock_guard lock(doneMutex);
        // Read before done is announced: 0 proves that the calls returned during the wait, not
        // after it.
        shownWhenDone = listener.shown.load(std::memory_order_acquire);
        done = true;
        doneChanged.notify_all();
    });
    bool returned = false;
    {
        std::unique_lock lock(doneMutex);
        returned = doneChanged.wait_for(lock, testing::hangGuard(10s), [&] { return done; });
    }
    // On a timeout the sleeper is let go, so that a caller stuck behind the picture can finish and
    // join() returns.
    if (!returned) {
        clock.release();
    }
    caller.join();
    // Asserted after the join, because leaving the test with a joinable std::thread would
    // terminate the whole program.
    ASSERT_TRUE(returned) << "a call waited for the picture's time";
    EXPECT_EQ(shownWhenDone, 0);
    // The second pause still says 1, although the jump went to 5: no frame of the jump has
    // arrived, so the held picture's position remains the last one.
    const std::vector<std::string> expected = {"pause 1", "jumpToPosition 5 0", "pause 1", "play 1"};
    EXPECT_EQ(client.sent(), expected);

    clock.advance(PacingListener::kWaitMs);
    // Measured on the real clock, since the manual one stands still unless the test moves it.
    const auto deadline = std::chrono::steady_clock::now() + testing::hangGuard(10s);
    while (listener.shown.load(std::memory_order_acquire) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(listener.shown.load(), 1);
    client.stop();
}

}  // namespace
}  // namespace network
