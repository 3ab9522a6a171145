// Backups through the control against a simulated recorder on 127.0.0.1 playing unpaced: the
// real remote playback client, its media thread and the MP4 agent, the result as the host sees
// it (PlaybackBackupProgress, then PlaybackBackupCompleted once), the file read by ffprobe, and
// the client given back. Also the hand-back itself: a listener that gives the client back from
// inside its own stop notice must not wait for itself.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/PlaybackBackupClient.h"
#include "control/automation/OleDate.h"
#include "control/mp4/MP4BackupAgent.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/Mp4TestFiles.h"
#include "tests/network/RecordingWindow.h"
#include "tests/network/playback/RecordingPlaybackListener.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HangGuard.h"
#include "tools/recsim/Simulator.h"

namespace velmora {
namespace {

using foundation::DateTime;
using network::testing::hangGuard;

// Runs a peer program to its end and returns what it printed. The status is -1 when the wait
// yields no exit code, so a caller that expects 0 fails on a hung peer as it does on a failed one.
std::string runBackupPeer(const std::vector<std::string>& arguments, int* status) {
    recsim::testing::ChildProcess child(arguments);
    // The output is drained before the exit is awaited: a child blocked on a full pipe would not
    // exit.
    std::string out = child.readAll(120000);
    *status = child.wait(120000).value_or(-1);
    return out;
}

// What the host hears of a backup, with the thread of each progress value.
class BackupEvents final : public IVelmoraEvents {
public:
    // Progress need not come on the thread that reads it, so the value, its thread and the text
    // check are stored under one lock. nullTexts is sticky: a single text with a non-null pointer,
    // even an empty one, turns it false for good.
    void PlaybackBackupProgress(std::string_view siteName, std::string_view address, std::string_view siteID,
                                std::int32_t percent) override {
        std::lock_guard lock(_mutex);
        progress.push_back(percent);
        progressThreads.push_back(std::this_thread::get_id());
        nullTexts =
            nullTexts && siteName.data() == nullptr && address.data() == nullptr && siteID.data() == nullptr;
    }
    // Appends instead of overwriting, so a second completion would show as a second element. The
    // tests compare with a one-element vector and thereby also check that the result came once.
    void PlaybackBackupCompleted(std::string_view, std::string_view, std::string_view,
                                 std::int32_t result) override {
        std::lock_guard lock(_mutex);
        results.push_back(result);
    }
    // Returns a copy made under the lock, so a pump condition can look at it while further
    // progress arrives.
    std::vector<int> progressValues() const {
        std::lock_guard lock(_mutex);
        return progress;
    }
    std::vector<int> resultValues() const {
        std::lock_guard lock(_mutex);
        return results;
    }

    mutable std::mutex _mutex;
    std::vector<int> progress;
    // Parallel to progress: the entry at an index is the thread that delivered the value at the
    // same index.
    std::vector<std::thread::id> progressThreads;
    std::vector<int> results;
    bool nullTexts = true;
};

// A control with real clients, the backup agents of the product, and a recorder that serves the
// default recordings of cam352 unpaced; its playback session opened on "REC0" as ConnectPlayback
// leaves it.
class BackupThroughControl : public ::testing::Test {
protected:
    // Brings the session up in the order it depends on: recorder, control, host events,
    // connection, storage. The recorder and the control are created before the first ASSERT,
    // because TearDown runs after a failed SetUp too and dereferences both.
    void SetUp() override {
        recsim::SimulatorOptions options;
        options.playback.emplace();
        options.playback->streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
        options.playback->pace = 0;
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        t = std::make_unique<testing::ControlUnderTest>([this](testing::FakeServices& services) {
            services.realClients = true;
            // A limit of 0 leaves the factory of the services alone. Otherwise the limit is copied
            // into the factory, which then does not depend on the fixture's member.
            if (mp4Limit != 0) {
                services.mp4AgentFactory = [limit = mp4Limit] {
                    return own(std::unique_ptr<BackupAgent>(std::make_unique<MP4BackupAgent>(limit)));
                };
            }
        });
        ASSERT_TRUE(t->control->Init(2));
        t->control->advise(&events);
        // Borrowed from the control: the pointer must not be used once TearDown has dropped it.
        client = t->control->playbackClient();
        ASSERT_NE(client, nullptr);
        const int handle =
            client->open("127.0.0.1", simulator->playbackPort(0), std::string(recsim::kDefaultUser),
                         std::string(recsim::kDefaultPassword));
        ASSERT_GE(handle, 0);
        // The session's notices as ConnectPlayback's road would wait for them.
        t->control->route(network::kPlaybackConnected, [&](platform::UiMessage&) { connected = true; });
        t->control->route(network::kPlaybackStorageChanged,
                          [&](platform::UiMessage&) { storageChosen = true; });
        // The routed handlers run while this thread pumps, so the flags need no lock. The storage
        // is asked for after the connected notice, and a test body starts after the storage
        // notice.
        ASSERT_TRUE(t->control->pumpUntil([&] { return connected; }, waitMs()));
        client->changeStorage("REC0");
        ASSERT_TRUE(t->control->pumpUntil([&] { return storageChosen; }, waitMs()));
    }
    // The control goes first, while the recorder still answers, and the recorder stops last.
    void TearDown() override {
        t->control->Cleanup();
        // events is declared after t and would be destroyed before it, so the control, which was
        // given its address, is dropped here and not left to the member destructors.
        t.reset();
        simulator->stop();
    }

    // A bound for a wait that hangs, not an expected duration: pumpUntil returns as soon as its
    // condition holds.
    static std::uint32_t waitMs() {
        return static_cast<std::uint32_t>(hangGuard(std::chrono::seconds(60)).count());
    }
    // Dereferences the conversion's result unchecked, so the time must be one that an OLE date can
    // express.
    static OleDate ole(const DateTime& time) { return *toOleDate(time); }

    // Starts a backup and pumps the UI thread until its result; false when none came.
    bool backUp(std::int32_t type, const std::string& path, const DateTime& from, const DateTime& to,
                std::uint32_t mask = 0x1) {
        t->control->StartBackup(type, path, ole(from), ole(to), mask, false);
        // The condition is met by any result already recorded. A second backUp in one test would
        // therefore return at once with the first one's result, unless the recorded results were
        // cleared before.
        return t->control->pumpUntil([&] { return !events.resultValues().empty(); }, waitMs());
    }

    // ffprobe's answer for the file's video stream, key=value lines.
    static std::string probe(const std::string& path) {
        // nb_frames is the count the container declares, while -count_frames makes ffprobe decode
        // the stream to fill nb_read_frames. A file whose tables and data disagree shows up as two
        // different numbers. A failing ffprobe marks the test failed but still returns its output
        // for the messages.
        int status = -1;
        std::string out =
            runBackupPeer({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-show_entries",
                           "stream=codec_name,width,height,nb_frames,nb_read_frames,time_base,duration",
                           "-of", "default=noprint_wrappers=1", path},
                          &status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    // The positioned frames the recorder sent in its streams since `first`.
    std::int64_t positionedFramesSent(std::size_t first = 0) const {
        // Lead-in frames are taken off stream by stream: a stream of 40 frames with 3 of lead-in
        // adds 37. Passing the number of streams that existed before an action as `first` leaves
        // those streams out.
        std::int64_t frames = 0;
        const auto streams = simulator->playbackStreams(0);
        for (std::size_t i = first; i < streams.size(); ++i) {
            frames += streams[i].frames - streams[i].leadInFrames;
        }
        return frames;
    }

    // Read while SetUp builds the control, so a derived fixture must set it before it calls the
    // base SetUp. 0 means no limit of the test's own.
    std::uint64_t mp4Limit = 0;
    bool connected = false;
    bool storageChosen = false;
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<testing::ControlUnderTest> t;
    network::PlaybackClient* client = nullptr;
    BackupEvents events;
    Mp4TempFolder folder;
};

// The ten-second stretch inside the default recordings that most backups here ask for; the last
// progress value expected below follows from its length.
const DateTime kFrom(2013, 5, 1, 10, 0, 20);
const DateTime kTo(2013, 5, 1, 10, 0, 30);

// Plays a second first, so that the client has a position to return to, then follows the backup
// through its progress, its result, the recorder's streams, the file and the jump back.
TEST_F(BackupThroughControl, AnMp4BackupReportsProgressThenSucceedsAndGivesTheClientBack) {
    // The operator watched a second of 10:00:05 before the backup.
    network::PlayRequest watched;
    watched.type = network::PlayRequest::kPlay;
    watched.interval = foundation::Interval(DateTime(2013, 5, 1, 10, 0, 5), DateTime(2013, 5, 1, 10, 0, 6));
    watched.channelMask = foundation::BitMask32(1);
    watched.direction = network::PlayRequest::kForward;
    watched.argument = 1;
    watched.option = 3;
    client->machine().requestPlay(watched);
    // Waits until the recorder's last stream has ended and the client has reached the last
    // position sent in it. The stream's end alone would not do: frames could still be on their
    // way, and the position noted below would move afterwards. The checks for an empty list and an
    // unset position come before the accesses that need them.
    ASSERT_TRUE(t->control->pumpUntil(
        [&] {
            const auto streams = simulator->playbackStreams(0);
            return !streams.empty() && !streams.back().running && streams.back().lastPosition &&
                   client->lastPosition() == network::MediaPosition{streams.back().lastPosition->first,
                                                                    streams.back().lastPosition->second,
                                                                    streams.back().lastPosition->third};
        },
        waitMs()));
    const network::MediaPosition watchedAt = client->lastPosition();

    const std::string out = folder.file("out.mp4");
    // Streams are kept in the order they were served, so this count is also the index of the
    // backup's first stream.
    const std::size_t streamsBefore = simulator->playbackStreams(0).size();
    ASSERT_TRUE(backUp(vlmBackupTypeMP4, out, kFrom, kTo));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupSucceeded}));

    const std::vector<int> progress = events.progressValues();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    // The first value, 0, is reported on the thread that called StartBackup, which here is the
    // test's own thread.
    EXPECT_EQ(events.progressThreads.front(), std::this_thread::get_id());
    // Repeated values pass; a value lower than the one before it does not.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // Integer arithmetic: 1000 / 11 gives 90. A successful backup thus ends its progress below
    // 100, and success is told by the result alone.
    EXPECT_EQ(progress.back(), 100 * 10 / 11);
    EXPECT_TRUE(events.nullTexts);
    EXPECT_EQ(client->listener(), t->control.get());

    // The jump to the section, then the play of the interval: every positioned frame is a sample.
    const auto streams = simulator->playbackStreams(0);
    // At least two and not exactly two, because the stream of the jump back may already have been
    // added.
    ASSERT_GE(streams.size(), streamsBefore + 2);
    EXPECT_EQ(streams[streamsBefore].playType, 3u);
    EXPECT_EQ(streams[streamsBefore + 1].playType, 1u);
    const std::int64_t sent = positionedFramesSent(streamsBefore);
    const std::string info = probe(out);
    // The line break belongs to the searched text: without it a count of 30 would also be found in
    // "nb_frames=301".
    EXPECT_NE(info.find("codec_name=h264\n"), std::string::npos) << info;
    EXPECT_NE(info.find("width=352\n"), std::string::npos) << info;
    EXPECT_NE(info.find("height=240\n"), std::string::npos) << info;
    EXPECT_NE(info.find("time_base=1/1000\n"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_frames=" + std::to_string(sent) + "\n"), std::string::npos) << info << sent;
    EXPECT_NE(info.find("nb_read_frames=" + std::to_string(sent) + "\n"), std::string::npos) << info;

    // The control jumped the client back to where it was when the backup began: the recorder's
    // next stream after the backup's two.
    ASSERT_TRUE(t->control->pumpUntil(
        [&] { return simulator->playbackStreams(0).size() > streamsBefore + 2; }, waitMs()));
    // With one stream before the backup, the jump to the section has index 1, the play index 2 and
    // the jump back index 3; hence the wait for more than three streams.
    const recsim::PlaybackStreamRecord back = simulator->playbackStreams(0)[streamsBefore + 2];
    EXPECT_EQ(back.requestType, network::kPacketJumpToPosition);
    // An ASSERT, since the comparison that follows dereferences the position.
    ASSERT_TRUE(back.firstPosition.has_value());
    EXPECT_EQ((network::MediaPosition{back.firstPosition->first, back.firstPosition->second,
                                      back.firstPosition->third}),
              watchedAt);
}

// The asked minute lies two hours after the recorded stretch the other tests use. The backup still
// ends with a result, and the client's listener is the control again although nothing was written.
TEST_F(BackupThroughControl, AStretchWithoutRecordingsEndsWithNoDataAndNoFile) {
    const std::string out = folder.file("none.mp4");
    ASSERT_TRUE(
        backUp(vlmBackupTypeMP4, out, DateTime(2013, 5, 1, 12, 0, 0), DateTime(2013, 5, 1, 12, 1, 0)));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupFailedByNoData}));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(client->listener(), t->control.get());
}

// Progress is compared as a whole list: the 0 of the start is reported before the output is
// opened, and nothing may follow it but the failure.
TEST_F(BackupThroughControl, AnOutputThatCannotBeOpenedFailsRightAfterTheFirstProgress) {
    // A folder that does not exist (the tests run as root, which writes into read-only ones).
    const std::string out = folder.file("missing/out.mp4");
    ASSERT_TRUE(backUp(vlmBackupTypeMP4, out, kFrom, kTo));
    EXPECT_EQ(events.progressValues(), (std::vector<int>{0}));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupFailedByWriteFail}));
    EXPECT_EQ(client->listener(), t->control.get());
}

// Cancels in the middle of a transfer and checks the result, the missing file, the returned
// listener and the agent's idle state.
TEST_F(BackupThroughControl, ACancelDuringThePlayEndsCancelledWithoutFile) {
    // Paced, the minute plays for a minute: the cancel comes with the first frames written.
    simulator->setScenario(0, "play-pace=1");
    const std::string out = folder.file("cancelled.mp4");
    t->control->StartBackup(vlmBackupTypeMP4, out, ole(DateTime(2013, 5, 1, 10, 0, 0)),
                            ole(DateTime(2013, 5, 1, 10, 1, 0)), 0x1, false);
    // The first value is the 0 of the start, so waiting for a second one puts the cancel behind
    // the start of the transfer. Cancelling straight after StartBackup would test a different
    // moment.
    ASSERT_TRUE(t->control->pumpUntil([&] { return events.progressValues().size() >= 2; }, waitMs()));
    t->control->CancelBackup();
    ASSERT_TRUE(t->control->pumpUntil([&] { return !events.resultValues().empty(); }, waitMs()));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupCanceled}));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(client->listener(), t->control.get());
    EXPECT_EQ(t->control->backupAgent()->state(), BackupAgent::kIdle);
}

// Neither call may reach the host: an unknown type reports neither progress nor a failure, and a
// cancel with nothing running gives no cancelled result.
TEST_F(BackupThroughControl, AnUnknownTypeAndACancelWithoutBackupDoNothing) {
    t->control->StartBackup(2, folder.file("two.mp4"), ole(kFrom), ole(kTo), 0x1, false);
    t->control->CancelBackup();
    // The condition never holds, so the pump runs for its whole time and gives a late notice the
    // chance to show up. The false it returns is expected and ignored.
    t->control->pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(events.progressValues().empty());
    EXPECT_TRUE(events.resultValues().empty());
    EXPECT_FALSE(std::filesystem::exists(folder.file("two.mp4")));
}

class BackupOverLimit : public BackupThroughControl {
protected:
    void SetUp() override {
        // "mdat" may not pass 64 KiB: the stretch's first samples already reach it.
        mp4Limit = 64 * 1024;
        // Comes after the limit is set, because the base SetUp reads it when it configures the
        // agent factory.
        BackupThroughControl::SetUp();
    }
};

// Crossing the limit has a result of its own, apart from a write failure, and the part already
// written must be gone when that result is there.
TEST_F(BackupOverLimit, AFileThatWouldPassItsFormatsLimitEndsOverLimitWithoutFile) {
    const std::string out = folder.file("big.mp4");
    ASSERT_TRUE(backUp(vlmBackupTypeMP4, out, kFrom, kTo));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupFailedByOverLimit}));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(client->listener(), t->control.get());
}

// ---- the hand-back on the real client

// Holds the media thread inside its first video callback until released, and gives the client
// back to `next` from inside its stop notice.
class HandingBackListener final : public network::IPlaybackListener {
public:
    // Keeps references, so the client and the next listener must outlive this object.
    HandingBackListener(IBackupClient& client, network::IPlaybackListener& next)
        : _client(client), _next(next) {}
    void sectionListReceived(int, foundation::BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    // The first frame alone can block here; later ones are just counted. The wait gives the mutex
    // up, so release and framesSeen can take it meanwhile. If release was called beforehand, the
    // condition already holds and the callback passes straight through.
    void videoReceived(int, bool, int, const codec::MediaFrame&) override {
        std::unique_lock lock(_mutex);
        if (++frames == 1) {
            _changed.notify_all();
            _changed.wait(lock, [&] { return released; });
        }
    }
    void textInReceived(int, const codec::TextInFrame&) override {}
    // Hands back before the stop is counted, so a test woken by waitForStop finds the listener
    // already exchanged. The mutex is not held during the call. A hand-back that waited for
    // running callbacks would wait for this very one.
    void playbackStopped(int, int) override {
        _client.handBackListener(&_next);
        std::lock_guard lock(_mutex);
        ++stops;
        _changed.notify_all();
    }
    void playStarted(int, int) override {}
    void channelMaskChanged(int, foundation::BitMask32) override {}

    // The condition runs with the mutex held and must read the counters directly; calling
    // framesSeen from it would lock the same mutex twice. Returns false when the guard time passes
    // first.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, hangGuard(std::chrono::seconds(30)), condition);
    }
    bool waitForFirstFrame() {
        return waitFor([&] { return frames > 0; });
    }
    bool waitForStop() {
        return waitFor([&] { return stops > 0; });
    }
    // Stays in force once called: no later frame is held.
    void release() {
        std::lock_guard lock(_mutex);
        released = true;
        _changed.notify_all();
    }
    int framesSeen() {
        std::lock_guard lock(_mutex);
        return frames;
    }

private:
    IBackupClient& _client;
    network::IPlaybackListener& _next;
    std::mutex _mutex;
    std::condition_variable _changed;
    int frames = 0;
    int stops = 0;
    bool released = false;
};

// The real remote client against the recorder, its session on "REC0".
class BackupHandBack : public ::testing::Test {
protected:
    // Each object takes the one before it by reference: the client the dispatcher, and the backup
    // client the remote client. The client starts with `own` as its listener, which is the one the
    // tests expect to find again.
    void SetUp() override {
        recsim::SimulatorOptions options;
        options.playback.emplace();
        options.playback->streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
        options.playback->pace = 0;
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        dispatcher = std::make_unique<network::SelectDispatcher>(1, 0, "Playback Dispatcher", 1);
        remote = std::make_unique<network::RemotePlaybackClient>(*dispatcher);
        remote->start(&own, window.window);
        const int handle =
            remote->open("127.0.0.1", simulator->playbackPort(0), std::string(recsim::kDefaultUser),
                         std::string(recsim::kDefaultPassword));
        ASSERT_GE(handle, 0);
        ASSERT_NE(window.pumpUntil(network::kPlaybackConnected, handle), nullptr);
        remote->changeStorage("REC0");
        ASSERT_NE(window.pumpUntil(network::kPlaybackStorageChanged, handle), nullptr);
        backupClient = std::make_unique<PlaybackBackupClient>(*remote);
    }
    // The client is stopped and destroyed before the dispatcher it was built on, and the recorder
    // stops when nobody is connected to it through this fixture.
    void TearDown() override {
        remote->stop();
        remote.reset();
        dispatcher.reset();
        simulator->stop();
    }

    // The interval is the first second of the backup stretch, enough for several video frames and
    // a stop notice.
    static network::PlayRequest secondOfPlay() {
        network::PlayRequest play;
        play.type = network::PlayRequest::kPlay;
        play.interval = foundation::Interval(kFrom, DateTime(2013, 5, 1, 10, 0, 21));
        play.channelMask = foundation::BitMask32(1);
        play.direction = network::PlayRequest::kForward;
        play.argument = 1;
        play.option = 3;
        return play;
    }

    network::testing::RecordingWindow window;
    network::testing::RecordingPlaybackListener own;
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<network::SelectDispatcher> dispatcher;
    std::unique_ptr<network::RemotePlaybackClient> remote;
    std::unique_ptr<PlaybackBackupClient> backupClient;
};

// Hands back from the test's thread while the media thread stands inside the old listener, then
// lets that thread go on.
TEST_F(BackupHandBack, GivingTheClientBackDoesNotWaitForACallbackInProgress) {
    HandingBackListener handing(*backupClient, own);
    backupClient->setListener(&handing);
    backupClient->requestPlay(secondOfPlay());
    ASSERT_TRUE(handing.waitForFirstFrame());
    // The media thread is held inside the callback: a waiting hand-back would never return.
    backupClient->handBackListener(&own);
    EXPECT_EQ(remote->listener(), &own);
    handing.release();
    // The stop arriving at `own` shows that the media thread has left the held callback. `handing`
    // is a local of this test, so it must not be destroyed while the thread is still inside it.
    ASSERT_TRUE(own.waitFor(network::testing::RecordingPlaybackListener::Kind::kStopped));
    // Just the held frame was seen: the rest of the play went to `own`, although the play had been
    // requested under `handing`.
    EXPECT_EQ(handing.framesSeen(), 1);
}

TEST_F(BackupHandBack, AListenerGivesTheClientBackFromInsideItsStopNotice) {
    HandingBackListener handing(*backupClient, own);
    // Released before the play, so the first video callback does not block and the play runs
    // through to its stop.
    handing.release();
    backupClient->setListener(&handing);
    backupClient->requestPlay(secondOfPlay());
    ASSERT_TRUE(handing.waitForStop());
    EXPECT_GT(handing.framesSeen(), 0);
    EXPECT_EQ(remote->listener(), &own);

    // The media thread goes on, now for the client's own listener.
    const int seen = handing.framesSeen();
    backupClient->requestPlay(secondOfPlay());
    // The first play's stop notice went to `handing`, so it does not satisfy this wait; the second
    // play's does.
    ASSERT_TRUE(own.waitFor(network::testing::RecordingPlaybackListener::Kind::kStopped));
    EXPECT_FALSE(own.eventsOf(network::testing::RecordingPlaybackListener::Kind::kVideo).empty());
    // Unchanged after a whole further play: the old listener gets no more frames once it has given
    // the client back.
    EXPECT_EQ(handing.framesSeen(), seen);
}

}  // namespace
}  // namespace velmora
