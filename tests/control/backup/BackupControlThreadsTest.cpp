// Backups through the control against a simulated recorder on 127.0.0.1 playing unpaced: the
// real remote playback client, its media thread and the MP4 agent, the result as the host sees
// it (PlaybackBackupProgress, then PlaybackBackupCompleted once), the file read by ffprobe, and
// the client given back. Also the hand-back itself: a listener that gives the client back from
// inside its own stop notice must not wait for itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/PlaybackBackupClient.h"
#include "control/automation/OleDate.h"
#include "control/mp4/MP4BackupAgent.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "tests/control/BackupContainerReader.h"
#include "tests/control/BackupThroughControl.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/Mp4TestFiles.h"
#include "tests/control/SharedProcessServices.h"
#include "tests/network/RecordingWindow.h"
#include "tests/network/playback/RecordingPlaybackListener.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestTier.h"
#include "tools/recsim/Simulator.h"

namespace velmora {
namespace {

::testing::Environment* const servicesKept = testing::keepProcessServicesForTheProgram();

using foundation::DateTime;
using network::testing::hangGuard;
using namespace backuptest;

// The play the operator watched is ending when the backup starts: its last frame is sent, and its
// stop notice still on the way, sent by the recorder 0 to 50 ms late (swept). The backup must
// take only the notices of its own requests, whatever the order the end of the watched play,
// the section list and the backup's jump meet in; the host still hears the watched play end.
TEST_F(BackupThroughControl, ABackupStartedWhileTheWatchedPlayEndsHasTheRecordersFrames) {
    const std::size_t rounds = testing_tier::tierCount(6, 100);
    const auto settled = [&](std::size_t streams) {
        const auto all = simulator->playbackStreams(0);
        return all.size() >= streams && !all.back().running &&
               client->stopNoticesDone() == client->stopNoticesGiven();
    };
    for (std::size_t round = 0; round < rounds; ++round) {
        // 0, 10, ... 50 ms; the full tier's hundred rounds take every 5 ms.
        const int delay =
            testing_tier::fullTier() ? static_cast<int>(round % 11) * 5 : static_cast<int>(round) * 10;
        SCOPED_TRACE("round " + std::to_string(round) + ", stop notice " + std::to_string(delay) +
                     " ms late");
        simulator->setScenario(0, "play-stop-delay=" + std::to_string(delay));
        const std::size_t watchedStream = simulator->playbackStreams(0).size();
        network::PlayRequest watched;
        watched.type = network::PlayRequest::kPlay;
        watched.interval =
            foundation::Interval(DateTime(2013, 5, 1, 10, 0, 5), DateTime(2013, 5, 1, 10, 0, 6));
        watched.channelMask = foundation::BitMask32(1);
        watched.direction = network::PlayRequest::kForward;
        watched.argument = 1;
        watched.option = 3;
        client->machine().requestPlay(watched);
        // The recorder has sent its last frame; the client may still be drawing the frames before
        // it, and the stop notice may not have left the recorder.
        ASSERT_TRUE(t->control->pumpUntil(
            [&] {
                const auto streams = simulator->playbackStreams(0);
                return streams.size() > watchedStream && !streams.back().running;
            },
            waitMs()));
        const int pausedBefore = events.paused;
        const std::size_t resultsBefore = events.resultValues().size();
        const std::size_t streamsBefore = simulator->playbackStreams(0).size();
        const std::string out = folder.file("out" + std::to_string(round) + ".mp4");
        t->control->StartBackup(vlmBackupTypeMP4, out, ole(kFrom), ole(kTo), 0x1, false);
        ASSERT_TRUE(
            t->control->pumpUntil([&] { return events.resultValues().size() > resultsBefore; }, waitMs()));
        ASSERT_EQ(events.resultValues().back(), vlmBackupSucceeded);
        const std::size_t sent = sentUnits(streamsBefore, folder.file("sent.264")).size();
        EXPECT_EQ(sent, 301u);
        const std::string info = probe(out);
        EXPECT_NE(info.find("nb_read_frames=" + std::to_string(sent) + "\n"), std::string::npos) << info;
        // The watched play's end reached the host, and the control's jump back has played out.
        ASSERT_TRUE(t->control->pumpUntil(
            [&] { return events.paused > pausedBefore && settled(streamsBefore + 3); }, waitMs()));
        std::filesystem::remove(out);
    }
}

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
    ASSERT_TRUE(t->control->pumpUntil(
        [&] {
            const auto streams = simulator->playbackStreams(0);
            return !streams.empty() && !streams.back().running && streams.back().lastPosition &&
                   client->lastPosition() == network::MediaPosition{streams.back().lastPosition->first,
                                                                    streams.back().lastPosition->second,
                                                                    streams.back().lastPosition->third};
        },
        waitMs()));
    // The play's end as the operator sees it: its stop notice is heard before the backup starts,
    // not taken for the end of the backup's own jump.
    ASSERT_TRUE(t->control->pumpUntil([&] { return events.paused > 0; }, waitMs()));
    const network::MediaPosition watchedAt = client->lastPosition();

    const std::string out = folder.file("out.mp4");
    const std::size_t streamsBefore = simulator->playbackStreams(0).size();
    ASSERT_TRUE(backUp(vlmBackupTypeMP4, out, kFrom, kTo));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupSucceeded}));

    const std::vector<int> progress = events.progressValues();
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(events.progressThreads.front(), std::this_thread::get_id());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100 * 10 / 11);
    EXPECT_TRUE(events.nullTexts);
    EXPECT_EQ(client->listener(), &t->control->playback());

    // The jump to the section, then the play of the interval: every positioned frame is a sample,
    // the one both sent included once.
    const auto streams = simulator->playbackStreams(0);
    ASSERT_GE(streams.size(), streamsBefore + 2);
    EXPECT_EQ(streams[streamsBefore].playType, 3u);
    EXPECT_EQ(streams[streamsBefore + 1].playType, 1u);
    const std::size_t sent = sentUnits(streamsBefore, folder.file("sent.264")).size();
    EXPECT_EQ(sent, 301u);
    const std::string info = probe(out);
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
    const recsim::PlaybackStreamRecord back = simulator->playbackStreams(0)[streamsBefore + 2];
    EXPECT_EQ(back.requestType, network::kPacketJumpToPosition);
    ASSERT_TRUE(back.firstPosition.has_value());
    EXPECT_EQ((network::MediaPosition{back.firstPosition->first, back.firstPosition->second,
                                      back.firstPosition->third}),
              watchedAt);
}

TEST_F(BackupThroughControl, AStretchWithoutRecordingsEndsWithNoDataAndNoFile) {
    const std::string out = folder.file("none.mp4");
    ASSERT_TRUE(
        backUp(vlmBackupTypeMP4, out, DateTime(2013, 5, 1, 12, 0, 0), DateTime(2013, 5, 1, 12, 1, 0)));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupFailedByNoData}));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(client->listener(), &t->control->playback());
}

TEST_F(BackupThroughControl, AnOutputThatCannotBeOpenedFailsRightAfterTheFirstProgress) {
    // A folder that does not exist (the tests run as root, which writes into read-only ones).
    const std::string out = folder.file("missing/out.mp4");
    ASSERT_TRUE(backUp(vlmBackupTypeMP4, out, kFrom, kTo));
    EXPECT_EQ(events.progressValues(), (std::vector<int>{0}));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupFailedByWriteFail}));
    EXPECT_EQ(client->listener(), &t->control->playback());
}

TEST_F(BackupThroughControl, ACancelDuringThePlayEndsCancelledWithoutFile) {
    // Paced, the minute plays for a minute: the cancel comes with the first frames written.
    simulator->setScenario(0, "play-pace=1");
    const std::string out = folder.file("cancelled.mp4");
    t->control->StartBackup(vlmBackupTypeMP4, out, ole(DateTime(2013, 5, 1, 10, 0, 0)),
                            ole(DateTime(2013, 5, 1, 10, 1, 0)), 0x1, false);
    ASSERT_TRUE(t->control->pumpUntil([&] { return events.progressValues().size() >= 2; }, waitMs()));
    t->control->CancelBackup();
    ASSERT_TRUE(t->control->pumpUntil([&] { return !events.resultValues().empty(); }, waitMs()));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupCanceled}));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(client->listener(), &t->control->playback());
    EXPECT_EQ(t->control->backupAgent()->state(), BackupAgent::kIdle);
}

TEST_F(BackupThroughControl, AnUnknownTypeAndACancelWithoutBackupDoNothing) {
    t->control->StartBackup(2, folder.file("two.mp4"), ole(kFrom), ole(kTo), 0x1, false);
    t->control->CancelBackup();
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
        BackupThroughControl::SetUp();
    }
};

TEST_F(BackupOverLimit, AFileThatWouldPassItsFormatsLimitEndsOverLimitWithoutFile) {
    const std::string out = folder.file("big.mp4");
    ASSERT_TRUE(backUp(vlmBackupTypeMP4, out, kFrom, kTo));
    EXPECT_EQ(events.resultValues(), (std::vector<int>{vlmBackupFailedByOverLimit}));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_EQ(client->listener(), &t->control->playback());
}

TEST_F(BackupThroughControl, AStorageFormatBackupHoldsTheRecordersUnitsAndTextIn) {
    const std::string out = folder.file("out.strg");
    const std::size_t streamsBefore = simulator->playbackStreams(0).size();
    ASSERT_TRUE(backUp(vlmBackupTypeStorage, out, kFrom, kTo));
    ASSERT_EQ(events.resultValues(), (std::vector<int>{vlmBackupSucceeded}));
    EXPECT_EQ(client->listener(), &t->control->playback());
    const std::string expected = folder.file("expected.264");
    ASSERT_FALSE(sentUnits(streamsBefore, expected).empty());

    int status = -1;
    const std::string info = runBackupPeer({STRGTOOL_PROGRAM, "info", out}, &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("recorder type: BKUP\n"), std::string::npos) << info;
    for (const char* key : {"AlarmNum=", "AudioInNum=", "AudioOutNum=", "SensorNum=", "VideoInNum="}) {
        EXPECT_NE(info.find(std::string("info: ") + key), std::string::npos) << key << info;
    }
    // Every unit the recorder sent, as the container holds it (read without the engine).
    const testing::BackupContainerReader reader(out);
    EXPECT_EQ(reader.report().verdict, strgimage::Verdict::Consistent);
    std::vector<std::uint8_t> stored;
    for (const testing::StoredMedia& m : reader.media()) {
        if (m.kind == 0) {
            stored.insert(stored.end(), m.payload.begin(), m.payload.begin() + m.dataLength);
        }
    }
    const std::vector<std::uint8_t> sent = support::testing::readFileBytes(expected);
    EXPECT_TRUE(stored == sent) << stored.size() << " of " << sent.size() << " bytes";

    // Played back through strgtool as a user reads it.
    const std::string back = folder.file("back.264");
    const std::string text = folder.file("back.txt");
    const std::string dump = runBackupPeer(
        {STRGTOOL_PROGRAM, "dump", out, "--camera", "0", "--out", back, "--text-in", text}, &status);
    ASSERT_EQ(status, 0) << dump;
    // The player indexes a frame only when it follows its group: every frame comes back.
    const std::vector<std::uint8_t> played = support::testing::readFileBytes(back);
    EXPECT_TRUE(played == stored) << played.size() << " of " << stored.size() << " bytes played";
    // The text-in lines of 10:00:21 to 10:00:29, every second second.
    const std::string lines = support::testing::readFileText(text);
    for (int k = 11; k <= 15; ++k) {
        EXPECT_NE(lines.find("POS1 SALE #" + std::to_string(k)), std::string::npos) << k << lines;
    }
    EXPECT_EQ(lines.find("POS1 SALE #10"), std::string::npos) << lines;
}

// ---- every peer on the file, per frame form

struct BackupVariant {
    const char* switches;  // the recorder's playback switches
    const char* fixture;
    int width, height;  // of the samples
    bool tallMatrix;    // the track drawn at twice its height
};

void PrintTo(const BackupVariant& variant, std::ostream* out) {
    *out << variant.switches << " on " << variant.fixture;
}

class BackupFrameForms : public BackupThroughControl, public ::testing::WithParamInterface<BackupVariant> {
protected:
    void SetUp() override {
        streamName = GetParam().fixture;
        BackupThroughControl::SetUp();
    }
};

TEST_P(BackupFrameForms, EveryReaderAgreesOnEverySampleTheRecorderSent) {
    const BackupVariant& variant = GetParam();
    simulator->setScenario(0, variant.switches);
    const std::string out = folder.file("out.mp4");
    const std::size_t streamsBefore = simulator->playbackStreams(0).size();
    ASSERT_TRUE(backUp(vlmBackupTypeMP4, out, kFrom, kTo));
    ASSERT_EQ(events.resultValues(), (std::vector<int>{vlmBackupSucceeded}));

    const std::string expected = folder.file("expected.264");
    const std::vector<bool> keys = sentUnits(streamsBefore, expected);
    ASSERT_FALSE(keys.empty());

    // One reading answers the stream's figures, its matrix and every packet's flags: the
    // packet lines are the only ones naming flags.
    int status = -1;
    const std::string info = runBackupPeer(
        {FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-select_streams", "v", "-show_entries",
         "stream=codec_name,width,height,nb_frames,nb_read_frames,time_base,duration,sample_aspect_ratio:"
         "packet=flags",
         "-of", "default=noprint_wrappers=1", out},
        &status);
    ASSERT_EQ(status, 0) << info;
    const std::string count = std::to_string(keys.size());
    EXPECT_NE(info.find("codec_name=h264\n"), std::string::npos) << info;
    EXPECT_NE(info.find("width=" + std::to_string(variant.width) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("height=" + std::to_string(variant.height) + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("time_base=1/1000\n"), std::string::npos) << info;
    EXPECT_NE(info.find("nb_frames=" + count + "\n"), std::string::npos) << info << count;
    EXPECT_NE(info.find("nb_read_frames=" + count + "\n"), std::string::npos) << info << count;
    const std::size_t at = info.find("\nduration=");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_NEAR(std::stod(info.substr(at + 10)), (kTo.secondsSince(kFrom)), 1.0 / 30 + 0.001) << info;

    const std::string ours =
        runBackupPeer({FFMPEG_PROGRAM, "-v", "error", "-i", out, "-f", "framemd5", "-"}, &status);
    ASSERT_EQ(status, 0) << ours;
    const std::string theirs = runBackupPeer(
        {FFMPEG_PROGRAM, "-v", "error", "-f", "h264", "-i", expected, "-f", "framemd5", "-"}, &status);
    ASSERT_EQ(status, 0) << theirs;
    EXPECT_EQ(pictureHashes(ours).size(), keys.size());
    EXPECT_EQ(pictureHashes(ours), pictureHashes(theirs));

    std::vector<bool> flags;
    std::istringstream packetLines(info);
    for (std::string line; std::getline(packetLines, line);) {
        if (line.starts_with("flags=") && line.size() > 6) {
            flags.push_back(line[6] == 'K');
        }
    }
    EXPECT_EQ(flags, keys);

    // The track's matrix scales the height by 2: ffprobe answers it as the sample aspect ratio.
    const std::size_t ratio = info.find("sample_aspect_ratio=");
    ASSERT_NE(ratio, std::string::npos) << info;
    const std::string matrix = info.substr(ratio + 20, info.find('\n', ratio) - ratio - 20);
    EXPECT_EQ(matrix, variant.tallMatrix ? "1:2" : "1:1") << info;

    const std::string gst = runBackupPeer({GST_LAUNCH_PROGRAM, "-q", "filesrc", "location=" + out, "!",
                                           "qtdemux", "!", "h264parse", "!", "avdec_h264", "!", "fakesink"},
                                          &status);
    EXPECT_EQ(status, 0) << gst;
    const std::string check = runBackupPeer({MP4CHECK_PROGRAM, out}, &status);
    EXPECT_EQ(status, 0) << check;
    EXPECT_NE(check.find("samples=" + count + " "), std::string::npos) << check;
}

INSTANTIATE_TEST_SUITE_P(
    Recorders, BackupFrameForms,
    ::testing::Values(BackupVariant{"play-codec=ti", "cam352", 352, 240, false},
                      BackupVariant{"play-codec=hisi", "cam352", 352, 240, false},
                      // Fields of a 704x480 camera, coded 704x240: drawn at twice their height.
                      BackupVariant{"play-half-height", "cam704f", 704, 240, true}),
    [](const auto& param) {
        std::string name = param.param.switches;
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }),
                   name.end());
        return name;
    });

// ---- the hand-back on the real client

// Holds the media thread inside its first video callback until released, and gives the client
// back to `next` from inside its stop notice.
class HandingBackListener final : public network::IPlaybackListener {
public:
    HandingBackListener(IBackupClient& client, network::IPlaybackListener& next)
        : _client(client), _next(next) {}
    void sectionListReceived(int, foundation::BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    void videoReceived(int, bool, int, const codec::MediaFrame&) override {
        std::unique_lock lock(_mutex);
        if (++frames == 1) {
            _changed.notify_all();
            _changed.wait(lock, [&] { return released; });
        }
    }
    void textInReceived(int, const codec::TextInFrame&) override {}
    void playbackStopped(int, int) override {
        _client.handBackListener(&_next);
        std::lock_guard lock(_mutex);
        ++stops;
        _changed.notify_all();
    }
    void playStarted(int, int) override {}
    void channelMaskChanged(int, foundation::BitMask32) override {}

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
    void TearDown() override {
        remote->stop();
        remote.reset();
        dispatcher.reset();
        simulator->stop();
    }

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

TEST_F(BackupHandBack, GivingTheClientBackDoesNotWaitForACallbackInProgress) {
    HandingBackListener handing(*backupClient, own);
    backupClient->setListener(&handing);
    backupClient->requestPlay(secondOfPlay());
    ASSERT_TRUE(handing.waitForFirstFrame());
    // The media thread is held inside the callback: a waiting hand-back would never return.
    backupClient->handBackListener(&own);
    EXPECT_EQ(remote->listener(), &own);
    handing.release();
    ASSERT_TRUE(own.waitFor(network::testing::RecordingPlaybackListener::Kind::kStopped));
    EXPECT_EQ(handing.framesSeen(), 1);
}

TEST_F(BackupHandBack, AListenerGivesTheClientBackFromInsideItsStopNotice) {
    HandingBackListener handing(*backupClient, own);
    handing.release();
    backupClient->setListener(&handing);
    backupClient->requestPlay(secondOfPlay());
    ASSERT_TRUE(handing.waitForStop());
    EXPECT_GT(handing.framesSeen(), 0);
    EXPECT_EQ(remote->listener(), &own);

    // The media thread goes on, now for the client's own listener.
    const int seen = handing.framesSeen();
    backupClient->requestPlay(secondOfPlay());
    ASSERT_TRUE(own.waitFor(network::testing::RecordingPlaybackListener::Kind::kStopped));
    EXPECT_FALSE(own.eventsOf(network::testing::RecordingPlaybackListener::Kind::kVideo).empty());
    EXPECT_EQ(handing.framesSeen(), seen);
}

}  // namespace
}  // namespace velmora
