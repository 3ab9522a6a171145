// The backup's state machine on a fake playback client: the section list, the stop table per
// state, cancels, failing outputs, the key-frame gate, preview and progress, and the listener
// hand-over on every ending.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "tests/control/BackupFakes.h"
#include "tests/control/Mp4TestFiles.h"

namespace {

using velmora::BackupAgent;

// Drives one backup agent by hand: a test starts a backup, then itself makes the calls a playback
// client would make (section list, frames, stop notices) and checks what comes out. On the normal
// path the section list takes the agent from started to playing, the jump's step end takes it to
// the last request, and the next end notice brings it back to idle. A cancel during play goes
// through stopping and still waits for a stop notice. The outcome is read from three places: the
// result lines the listener recorded, the names left in a temporary folder, and the listener the
// client holds afterwards.
const foundation::DateTime kFrom(2024, 5, 1, 10, 0, 0);
// Both end seconds count, so an end 99 seconds after the start makes 100 seconds, and one second
// of play is one percent in the progress test.
const foundation::Interval kInterval(kFrom, kFrom.plusSeconds(99));  // 100 seconds

codec::MediaFrame videoFrame(std::uint64_t id, bool key, std::int64_t second) {
    codec::MediaFrame frame;
    frame.setKind(codec::MediaFrame::kVideo);
    // Frame type 0 marks a key frame and 1 any other; the key-frame gate and the preview tests
    // depend on this difference.
    frame.setFrameType(key ? 0 : 1);
    frame.setId(id);
    frame.setDateTime(kFrom.plusSeconds(second));
    return frame;
}

codec::MediaFrame audioFrame(std::uint64_t id, std::int64_t second) {
    // Built as a non-key video frame and then relabelled, so an audio frame that gets written or
    // skips the preview does so because of its kind, not because of a key flag.
    codec::MediaFrame frame = videoFrame(id, false, second);
    frame.setKind(codec::MediaFrame::kAudio);
    return frame;
}

// Member order matters here: the path is built from the folder, so the folder comes first, and the
// agent comes last so that it is destroyed while the client and the listeners it was given still
// exist.
class BackupTable : public ::testing::Test {
protected:
    BackupTable() {
        _client.setListener(&_own);
        // Forgets the call just made, so that the counter holds the agent's calls alone and a test
        // can demand zero.
        _client.setListenerCalls = 0;
    }

    bool start(bool preview = false) {
        return _agent.start(&_listener, kInterval, &_client, _path, foundation::BitMask32(1), preview);
    }
    // Started and playing section 42.
    void startPlaying() {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test's
        // later checks still run and may fail as a consequence.
        ASSERT_TRUE(start());
        _agent.sectionListReceived(0, foundation::BitMask32(1), kInterval, {42});
        ASSERT_EQ(_agent.state(), BackupAgent::kPlaying);
    }
    void toLastRequest() {
        startPlaying();
        // The step end answers the jump sent for section 42; the agent reacts by requesting the
        // play of the interval, whose end is the one that can succeed.
        _agent.playbackStopped(0, BackupAgent::kStopStepEnd);
        ASSERT_EQ(_agent.state(), BackupAgent::kLastRequest);
    }
    void expectEndedWithoutFile(const std::string& result) {
        // Compares the whole list, so a second result fails as surely as a wrong one. The folder
        // must hold nothing of the test's own when this is called.
        EXPECT_EQ(_listener.results(), std::vector<std::string>{result});
        EXPECT_EQ(_agent.state(), BackupAgent::kIdle);
        EXPECT_TRUE(folderNames().empty()) << "neither the file nor its temporary file";
        EXPECT_EQ(_client.listener(), &_own) << "the client's own listener is back";
    }
    // The names in the backup's folder, sorted.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(_folder.path())) {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no defined order; sorting makes the list comparable with a
        // literal one.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string contentOf(const std::string& path) {
        // A file that cannot be opened reads as an empty string, so a missing file differs from
        // both "old" and a written frame.
        std::ifstream in(path);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    Mp4TempFolder _folder;
    std::string _path = _folder.file("out.bin");
    IdlePlaybackListener _own;
    FakeBackupClient _client;
    RecordingBackupListener _listener;
    LineOutputAgent _agent;
};

TEST_F(BackupTable, StartTakesTheClientOverAndAsksForTheSections) {
    ASSERT_TRUE(start());
    EXPECT_EQ(_listener.lines(), std::vector<std::string>{"started"});
    EXPECT_EQ(_client.listener(), &_agent);
    EXPECT_EQ(_client.sectionRequests, 1);
    EXPECT_EQ(_agent.state(), BackupAgent::kStarted);
    EXPECT_EQ(_agent.savedMediaId(), _client.mediaId);
    EXPECT_EQ(_agent.savedPosition().first, 7u);
    // The output is written under a hidden temporary name beside the chosen one.
    const std::vector<std::string> names = folderNames();
    ASSERT_EQ(names.size(), 1u);
    // A reverse search limited to position 0 can match only at the very beginning, which makes
    // this a test for the prefix.
    EXPECT_EQ(names.front().rfind(".out.bin.", 0), 0u) << names.front();
    EXPECT_FALSE(std::filesystem::exists(_path));
}

TEST_F(BackupTable, AnOldFileIsReplacedOnlyByAFinishedBackup) {
    // The failing round comes first and must leave "old" in place; the succeeding round then
    // replaces the same file.
    for (const bool finishes : {false, true}) {
        SCOPED_TRACE(finishes ? "finished" : "failed");
        { std::ofstream(_path) << "old"; }
        _listener.clear();
        toLastRequest();
        // A key frame, so it passes the gate and the output is not empty: id 9 becomes the line
        // "9" that the finished file must hold.
        _agent.videoReceived(0, true, 1, videoFrame(9, true, 0));
        EXPECT_EQ(contentOf(_path), "old") << "untouched while the backup runs";
        // Set in both rounds, because the agent is shared and would otherwise keep failing after
        // the first.
        _agent.failFinish = !finishes;
        _agent.playbackStopped(0, BackupAgent::kStopRequestEnd);
        EXPECT_EQ(_listener.results(), std::vector<std::string>{finishes ? "succeeded" : "failed 4"});
        EXPECT_EQ(contentOf(_path), finishes ? "9\n" : "old");
        // One name in either case: the temporary file has been renamed or removed, not left beside
        // the target.
        EXPECT_EQ(folderNames(), std::vector<std::string>{"out.bin"});
    }
}

// The name is taken by a directory, which a file cannot replace. The listener still hears
// "started" before the failure, and the directory survives the clean-up.
TEST_F(BackupTable, AFolderOfTheChosenNameFailsTheStartAndStays) {
    std::filesystem::create_directory(_path);
    EXPECT_FALSE(start());
    EXPECT_EQ(_listener.lines(), (std::vector<std::string>{"started", "failed 4"}));
    EXPECT_EQ(_client.listener(), &_own);
    EXPECT_TRUE(std::filesystem::is_directory(_path));
    EXPECT_EQ(folderNames(), std::vector<std::string>{"out.bin"});
}

TEST_F(BackupTable, AFailingOpenReportsWriteFailAndLeavesTheClientAlone) {
    _agent.failOpen = true;
    EXPECT_FALSE(start());
    EXPECT_EQ(_listener.lines(), (std::vector<std::string>{"started", "failed 4"}));
    EXPECT_EQ(_client.listener(), &_own);
    // Zero calls is stronger than finding the old listener in place: the client was not taken and
    // given back, it was not touched at all.
    EXPECT_EQ(_client.setListenerCalls, 0);
    EXPECT_EQ(_agent.state(), BackupAgent::kIdle);
    EXPECT_EQ(_client.sectionRequests, 0);
}

TEST_F(BackupTable, AnEmptySectionListEndsWithNoDataAndNoFile) {
    ASSERT_TRUE(start());
    _agent.sectionListReceived(0, foundation::BitMask32(1), kInterval, {});
    expectEndedWithoutFile("failed 1");
    EXPECT_TRUE(_client.playRequests().empty());
}

TEST_F(BackupTable, SeveralSectionsPlayTheOneTheListenerChooses) {
    ASSERT_TRUE(start());
    _agent.sectionListReceived(0, foundation::BitMask32(1), kInterval, {17, 18, 19});
    ASSERT_EQ(_client.playRequests().size(), 1u);
    const network::PlayRequest jump = _client.playRequests().front();
    EXPECT_EQ(jump.type, network::PlayRequest::kJump);
    // The section travels as the jump's argument; the interval and channel mask are those the
    // backup was started with.
    EXPECT_EQ(jump.argument, 17u);
    EXPECT_EQ(jump.direction, network::PlayRequest::kForward);
    EXPECT_EQ(jump.option, 0u);
    EXPECT_EQ(jump.interval, kInterval);
    EXPECT_EQ(jump.channelMask, foundation::BitMask32(1));
    EXPECT_EQ(_listener.lines().back(), "choose");
}

TEST_F(BackupTable, NoChosenSectionEndsAsCancelled) {
    // A choice of zero means no section, and the agent treats it like a cancel (5), not like
    // missing data (1).
    _listener.chooseZero = true;
    ASSERT_TRUE(start());
    _agent.sectionListReceived(0, foundation::BitMask32(1), kInterval, {17, 18});
    expectEndedWithoutFile("failed 5");
}

// The same code means different things by state: 10 and 1 end a last request with success but fail
// a backup whose jump is still unanswered, while 4 moves the jump on and fails the last request.
// Once a cancel is under way, the codes tried here all give 5.
TEST_F(BackupTable, StopCodesPerState) {
    const struct {
        int state;  // 2 playing, 3 last request, 4 stopping (cancelled while playing)
        int code;
        std::string result;  // empty: the backup goes on
        int nextState;
    } cases[] = {
        {2, 4, "", BackupAgent::kLastRequest},
        {2, 10, "failed 1", 0},
        {2, 1, "failed 1", 0},
        {3, 10, "succeeded", 0},
        {3, 1, "succeeded", 0},
        {3, 4, "failed 1", 0},
        {3, 2, "failed 1", 0},
        {4, 10, "failed 5", 0},
        {4, 4, "failed 5", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " code " + std::to_string(c.code));
        _listener.clear();
        _client.setListener(&_own);
        // A succeeded round leaves its file behind, and the next failing round expects an empty
        // folder.
        std::filesystem::remove(_path);
        // The state number is only a recipe for reaching that state through real calls; 4 first
        // plays, then cancels.
        if (c.state == 3) {
            toLastRequest();
        } else {
            startPlaying();
        }
        if (c.state == 4) {
            _agent.cancel();
            ASSERT_EQ(_agent.state(), BackupAgent::kStopping);
        }
        _agent.playbackStopped(0, c.code);
        EXPECT_EQ(_agent.state(), c.nextState);
        if (c.result.empty()) {
            EXPECT_TRUE(_listener.results().empty());
            // The step end must have made the agent follow its jump with the play request, so the
            // newest request is inspected.
            const auto last = _client.playRequests().back();
            EXPECT_EQ(last.type, network::PlayRequest::kPlay);
            EXPECT_EQ(last.argument, 1u);
            EXPECT_EQ(last.option, 3u);
            // Ends the backup that went on; without this the next case could not start, since a
            // running backup refuses a second one.
            _agent.playbackStopped(0, BackupAgent::kStopRequestEnd);
            continue;
        }
        EXPECT_EQ(_listener.results(), std::vector<std::string>{c.result});
        EXPECT_EQ(_client.listener(), &_own);
        EXPECT_EQ(folderNames(),
                  c.result == "succeeded" ? std::vector<std::string>{"out.bin"} : std::vector<std::string>{});
    }
}

// Tried in two states, idle and started. In the second no jump has gone out yet, so an end notice
// cannot belong to the backup.
TEST_F(BackupTable, StopNoticesOutsideABackupDoNothing) {
    _agent.playbackStopped(0, 10);
    ASSERT_TRUE(start());
    _agent.playbackStopped(0, 10);
    EXPECT_EQ(_agent.state(), BackupAgent::kStarted);
    EXPECT_TRUE(_listener.results().empty());
}

// The end of the play the operator watched may reach the agent before or after the backup's jump
// went out. The client numbers its stop notices; the agent takes only those given after its jump
// and passes the earlier ones to the listener it took the client from.
TEST_F(BackupTable, StopNoticesGivenBeforeTheJumpAreTheWatchedPlaysNotTheBackups) {
    _client.noticesGiven = 3;  // the watched play's end and two notices before it
    ASSERT_TRUE(start());
    // The notice number is set before each call because it tells the agent which notice it is
    // being handed; number 2 arrives while the section list is still awaited.
    _client.noticeInDelivery = 2;
    _agent.playbackStopped(0, BackupAgent::kStopUser);
    _agent.sectionListReceived(0, foundation::BitMask32(1), kInterval, {42});
    ASSERT_EQ(_agent.state(), BackupAgent::kPlaying);
    // Number 3 arrives after the jump but was given before it. Its code would end a playing backup
    // with "failed 1", so only the number keeps the backup alive.
    _client.noticeInDelivery = 3;
    _agent.playbackStopped(0, BackupAgent::kStopRequestEnd);
    EXPECT_EQ(_agent.state(), BackupAgent::kPlaying);
    EXPECT_TRUE(_listener.results().empty());
    EXPECT_EQ(_own.stopReasons, (std::vector<int>{BackupAgent::kStopUser, BackupAgent::kStopRequestEnd}));
    // Notices 4 and 5 answer the jump and the play.
    _client.noticeInDelivery = 4;
    _agent.playbackStopped(0, BackupAgent::kStopStepEnd);
    ASSERT_EQ(_agent.state(), BackupAgent::kLastRequest);
    _client.noticeInDelivery = 5;
    _agent.playbackStopped(0, BackupAgent::kStopRequestEnd);
    EXPECT_EQ(_listener.results(), std::vector<std::string>{"succeeded"});
    // Still two: the backup's own notices, 4 and 5, are not passed on to the listener that was
    // replaced.
    EXPECT_EQ(_own.stopReasons.size(), 2u);
}

TEST_F(BackupTable, CancelWhilePlayingOrInTheLastRequestEndsCancelledWithoutFile) {
    for (const bool last : {false, true}) {
        _listener.clear();
        _client.setListener(&_own);
        if (last) {
            toLastRequest();
        } else {
            startPlaying();
        }
        const int stopsBefore = _client.stops;
        _agent.cancel();
        EXPECT_EQ(_client.stops, stopsBefore + 1);
        _agent.cancel();  // a second cancel finds the backup stopping and asks again
        EXPECT_EQ(_client.stops, stopsBefore + 2);
        // The cancel only asks the client to stop; the result and the hand-back wait for the stop
        // notice below.
        EXPECT_EQ(_agent.state(), BackupAgent::kStopping);
        _agent.playbackStopped(0, BackupAgent::kStopUser);
        expectEndedWithoutFile("failed 5");
    }
}

TEST_F(BackupTable, CancelBeforeTheSectionListArrivesEndsThere) {
    ASSERT_TRUE(start());
    _agent.cancel();
    // Nothing is playing yet, so no stop notice is needed here: the arriving list itself completes
    // the cancel, and its section 42 is not requested.
    _agent.sectionListReceived(0, foundation::BitMask32(1), kInterval, {42});
    expectEndedWithoutFile("failed 5");
    EXPECT_TRUE(_client.playRequests().empty());
}

TEST_F(BackupTable, CancelWhenIdleDoesNothing) {
    _agent.cancel();
    EXPECT_EQ(_client.stops, 0);
}

TEST_F(BackupTable, AFailingWriteEndsOnceWithTheOutputsCause) {
    const struct {
        int outputCode;
        std::string result;
    } cases[] = {{BackupAgent::kWriteFail, "failed 4"},
                 {BackupAgent::kStorageFull, "failed 2"},
                 {BackupAgent::kOverLimit, "failed 6"}};
    for (const auto& c : cases) {
        _listener.clear();
        _client.setListener(&_own);
        // Cleared before each start, so that the failure begins with the first frame and not with
        // what the previous round left set.
        _agent.failWrite = false;
        startPlaying();
        _agent.failWrite = true;
        _agent.writeCode = c.outputCode;
        _agent.videoReceived(0, true, 1, videoFrame(1, true, 0));
        // This frame and the stop notice after it arrive when the backup has already ended;
        // neither may add a second result.
        _agent.videoReceived(0, true, 1, videoFrame(2, true, 0));
        _agent.playbackStopped(0, BackupAgent::kStopRequestEnd);
        expectEndedWithoutFile(c.result);
    }
}

TEST_F(BackupTable, AFailingFinishEndsWithWriteFailAndNoFile) {
    toLastRequest();
    _agent.failFinish = true;
    // The notice that would normally mean success; the output fails while being closed, so the
    // result becomes 4 and the temporary file goes too.
    _agent.playbackStopped(0, BackupAgent::kStopRequestEnd);
    expectEndedWithoutFile("failed 4");
}

TEST_F(BackupTable, AFailingTextInEndsTheBackup) {
    startPlaying();
    _agent.failTextIn = true;
    // The failure ends the backup within this call, with no stop notice from the client.
    _agent.textInReceived(0, codec::TextInFrame());
    expectEndedWithoutFile("failed 4");
}

TEST_F(BackupTable, VideoBeforeTheFirstKeyFrameIsNotWrittenAudioIs) {
    startPlaying();
    _agent.videoReceived(0, true, 1, videoFrame(1, false, 0));
    _agent.audioReceived(0, audioFrame(2, 0));
    _agent.videoReceived(0, false, 1, videoFrame(3, true, 0));  // not a position frame
    _agent.videoReceived(0, true, 1, videoFrame(4, true, 0));
    _agent.videoReceived(0, true, 1, videoFrame(5, false, 0));
    // Frame 1 comes before any key frame and 3 is not a position frame, so both are missing. Audio
    // 2 does not wait for the gate; 4 opens it, and the non-key 5 then passes.
    EXPECT_EQ(_agent.writtenIds(), (std::vector<std::uint64_t>{2, 4, 5}));
}

// A frame of camera `camera` with its id, time stamp and key flag.
codec::MediaFrame cameraFrame(int camera, std::uint64_t id, std::uint64_t timestamp, bool key = true) {
    codec::MediaFrame frame = videoFrame(id, key, 0);
    // One bit per camera: camera 0 gives mask 1, camera 1 gives mask 2.
    frame.setChannelMask(foundation::BitMask32(1u << camera));
    frame.setTimestamp(timestamp);
    return frame;
}

TEST_F(BackupTable, TheFramesTheJumpEndedOnAreWrittenOnceWhenThePlaySendsThemAgain) {
    startPlaying();
    // The jump ends on cameras 0 and 1.
    _agent.videoReceived(0, true, 1, cameraFrame(0, 10, 900));
    _agent.videoReceived(0, true, 1, cameraFrame(1, 20, 900));
    _agent.playbackStopped(0, BackupAgent::kStopStepEnd);
    // The play begins with the same two frames and goes on; a frame of another time stamp under
    // the same id is another frame, and only the jump's frames are ever held back.
    for (const auto& frame :
         {cameraFrame(0, 10, 900), cameraFrame(1, 20, 900), cameraFrame(0, 11, 3900, false),
          cameraFrame(1, 20, 3900, false), cameraFrame(0, 11, 3900, false)}) {
        _agent.videoReceived(0, true, 1, frame);
    }
    // The first 10 and 20 come from the jump and their repeats at 900 are dropped. Id 20 at 3900
    // is written, and 11 is written twice because both copies belong to the play.
    EXPECT_EQ(_agent.writtenIds(), (std::vector<std::uint64_t>{10, 20, 11, 20, 11}));
}

TEST_F(BackupTable, PreviewShowsOnlyKeyFrames) {
    ASSERT_TRUE(start(true));
    _agent.sectionListReceived(0, foundation::BitMask32(1), kInterval, {42});
    _agent.videoReceived(0, true, 1, videoFrame(1, true, 0));
    _agent.videoReceived(0, true, 1, videoFrame(2, false, 0));
    _agent.audioReceived(0, audioFrame(3, 0));
    _agent.videoReceived(0, true, 1, videoFrame(4, true, 0));
    std::vector<std::string> previews;
    for (const auto& line : _listener.lines()) {
        // Other lines, such as "started" and the progress reports, share the list, so the previews
        // are picked out by prefix.
        if (line.rfind("preview", 0) == 0) {
            previews.push_back(line);
        }
    }
    EXPECT_EQ(previews, (std::vector<std::string>{"preview 1", "preview 4"}));
}

TEST_F(BackupTable, ProgressIsReportedAsItIsBeforeInsideAndAfterTheInterval) {
    startPlaying();
    // Drops the lines from the start, leaving just what the frames below cause.
    _listener.clear();
    const std::int64_t seconds[] = {-10, -10, 0, 1, 1, 50, 99, 100, 150};
    std::uint64_t id = 1;
    for (const std::int64_t second : seconds) {
        _agent.videoReceived(0, true, 1, videoFrame(id++, true, second));
    }
    // 100 seconds long: percent = seconds x 100 / 100; no report while it does not change.
    EXPECT_EQ(_listener.lines(),
              (std::vector<std::string>{"progress -10", "progress 0", "progress 1", "progress 50",
                                        "progress 99", "progress 100", "progress 150"}));
}

TEST(BackupProgress, PercentFollowsTheFormula) {
    // From second 0 to second 2 is three seconds, so second 1 gives 1 x 100 / 3 = 33, rounded
    // down.
    EXPECT_EQ(
        BackupAgent::progressPercent(foundation::Interval(kFrom, kFrom.plusSeconds(2)), kFrom.plusSeconds(1)),
        33);
    // Equal ends still make one second: 1 x 100 / 1 = 100.
    EXPECT_EQ(BackupAgent::progressPercent(foundation::Interval(kFrom, kFrom), kFrom.plusSeconds(1)), 100);
    EXPECT_EQ(BackupAgent::progressPercent(foundation::Interval(kFrom, kFrom.plusSeconds(-1)),
                                           kFrom.plusSeconds(1)),
              100)
        << "an interval ending before it begins divides by 1, not by 0";
}

TEST_F(BackupTable, ASecondBackupCannotStartWhileOneRuns) {
    ASSERT_TRUE(start());
    LineOutputAgent other;
    // Another file name is used, so the refusal comes from the backup already running and not from
    // a clash over the file.
    EXPECT_FALSE(_agent.start(&_listener, kInterval, &_client, _folder.file("b.bin"),
                              foundation::BitMask32(1), false));
}

}  // namespace
