// The window's play state against the control's paused notices, with the real playback client
// base (its state machine, media queue and media thread) under a scripted recorder: the recorder
// answers on a thread of its own, and the test, as the UI thread, pumps the control's messages
// only when a case says so, so that a notice the network delivered before a request can reach
// the window after it. The window is the monitoring program's own record of its buttons: each
// paused notice it hears stops it. Cases: a step replaced by a play that finds nothing, a step
// whose end the window hears after the play that followed, and pause, play, pause with the
// first pause's end in each of the three places the network can put it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "foundation/DateTime.h"
#include "mediaframe/MediaFrame.h"
#include "monitor/PlaybackContext.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "network/protocol/playback/PlaybackStopCodes.h"
#include "seams/MainMessages.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/GreyPictures.h"
#include "tests/control/SharedProcessServices.h"
#include "tests/support/HangGuard.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using monitor::Command;
using monitor::commandId;

// A started playback client whose service is the test: what it sends is written down, and the
// recorder's pictures and stream ends are handed to its state machine by the test's recorder
// thread, as the dispatcher's worker hands them over.
class ScriptedPlaybackClient final : public network::PlaybackClient {
public:
    ~ScriptedPlaybackClient() override { stop(); }

    // The recorder's thread.
    void pictureArrives() {
        codec::MediaFrame frame = testing::greyVideoFrame(0, true);
        static const std::uint8_t payload[] = {0, 0, 0, 1};
        frame.setDataSize(sizeof payload);
        frame.setData(payload);
        mediaEvent(frame, true, network::MediaPosition{1, 1, 1});
    }
    void streamEnds(int code) { machine().stopped(code); }
    void connectionUp() {
        postConnected(0);
        machine().storageChanged();
    }

    std::vector<std::string> sent() const {
        std::lock_guard lock(_mutex);
        return _sent;
    }

    void startService() override {}
    void stopService() override {}
    void pause(const network::MediaPosition&) override { note("pause"); }
    void play(const network::PlayRequest& request) override {
        note(request.type == network::PlayRequest::kStep ? "step" : "play");
    }
    void jumpToPosition(const network::MediaPosition&, std::uint64_t) override { note("jump"); }
    void jumpToEvent(const network::MediaPosition&, foundation::BitMask32) override { note("jump"); }
    void jumpToMediaId(std::uint32_t, std::uint64_t, foundation::BitMask32) override { note("jump"); }
    void jumpToNearPosition(const network::MediaPosition&, const foundation::DateTime&, int,
                            foundation::BitMask32) override {
        note("jump");
    }
    int handle() const override { return 0; }
    int open(const std::string&, std::uint16_t, const std::string&, const std::string&) override {
        _open = true;
        return 0;
    }
    void close() override { _open = false; }
    bool isOpen() const override { return _open; }
    void requestRecordingCalendar() override {}
    void requestTimeTable(const foundation::Interval&, foundation::BitMask32) override {}
    void requestSectionList(const foundation::Interval&, foundation::BitMask32) override {}
    void requestEventCalendar() override {}
    void requestEventList(const network::EventListRequest&) override {}
    void requestEventListContinue(std::uint32_t, bool) override {}
    void requestTextInCalendar() override {}
    void requestTextInList(const foundation::Interval&, const std::vector<std::string>&, bool,
                           std::uint32_t) override {}
    void requestTextInListContinue(std::uint32_t, bool) override {}
    void setPlaybackInterval(const foundation::Interval&) override {}
    void requestStorageList() override {}

private:
    void note(std::string what) {
        std::lock_guard lock(_mutex);
        _sent.push_back(std::move(what));
    }

    mutable std::mutex _mutex;
    std::vector<std::string> _sent;
    std::atomic<bool> _open{false};
};

// What the host hears: the paused notices on the UI thread, which stop the window as the
// monitoring program's handler does; the play starts come on the media thread and are counted.
class WindowEvents final : public IVelmoraEvents {
public:
    explicit WindowEvents(monitor::PlaybackContext& window) : _window(window) {}

    std::vector<std::int32_t> paused;

    void PlaybackPaused(std::string_view, std::string_view, std::string_view, std::int32_t reason) override {
        paused.push_back(reason);
        _window.onPaused();
    }
    void PlaybackPlayStarted(std::string_view, std::string_view, std::string_view, std::int32_t,
                             ImageStream*) override {
        ++starts;
    }

    std::atomic<int> starts{0};

private:
    monitor::PlaybackContext& _window;
};

// A control of 16 tiles whose one playback site is a storage played by the scripted client,
// connected and with its storage chosen; the window stopped.
struct NoticeOrder {
    ScriptedPlaybackClient* client = nullptr;
    testing::ControlUnderTest t{[this](testing::FakeServices& services) {
        services.adapterFactory = [] { return std::make_unique<testing::GreyAdapter>(); };
        services.localPlaybackFactory = [this](network::IPlaybackListener& listener,
                                               platform::IUiLoop& loop) {
            auto made = std::make_unique<ScriptedPlaybackClient>();
            made->start(&listener, loop);
            client = made.get();
            return Owned<network::PlaybackClient>(made.release(),
                                                  [](network::PlaybackClient* held) { delete held; });
        };
    }};
    VelmoraCtrl& c = *t.control;
    monitor::PlaybackContext window;
    WindowEvents events{window};

    NoticeOrder() {
        c.advise(&events);
        c.setMaxCameraCount(16);
        EXPECT_TRUE(c.Init(2));
        c.InitPlaybackCamera();
        c.SetPlaybackCamera(0, "vault", "/data/vault.strg", 0, "", "", 0, "", 0);
        c.ConnectPlayback();
        client->connectionUp();
        pump();
    }
    ~NoticeOrder() { c.Cleanup(); }

    // The operator presses a playback button: the window's record moves, then the control is
    // asked as the main window asks it.
    void press(Command command) {
        const monitor::PlaybackResult result = window.onPlaybackCommand(commandId(command));
        const OleDate from = toOleDate(foundation::DateTime(2013, 5, 1, 0, 0, 0)).value();
        const OleDate to = toOleDate(foundation::DateTime(2013, 5, 1, 23, 59, 59)).value();
        if (result == monitor::PlaybackResult::play)
            c.Play(0, vlmPlayTypePlay, from, to, vlmPlayDirectionForward, window.speed());
        else if (result == monitor::PlaybackResult::step)
            c.Play(0, vlmPlayTypeStep, from, to, vlmPlayDirectionForward, 1);
        else if (result == monitor::PlaybackResult::pause)
            c.Pause(0);
    }
    // The recorder answers on a thread of its own; the media thread has handed every stop notice
    // given on to the UI loop when this returns, and the UI thread has handled none of them.
    void recorder(const std::function<void(ScriptedPlaybackClient&)>& answer) {
        std::thread([&] { answer(*client); }).join();
        const auto deadline = std::chrono::steady_clock::now() + network::testing::hangGuard(20s);
        while (client->stopNoticesDone() != client->stopNoticesGiven()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "a stop notice never left the media thread";
            std::this_thread::yield();
        }
    }
    void picture() {
        recorder([](ScriptedPlaybackClient& r) { r.pictureArrives(); });
    }
    void streamEnds(int code) {
        recorder([code](ScriptedPlaybackClient& r) { r.streamEnds(code); });
    }
    // The UI thread handles what the control's workers posted.
    void pump() {
        auto& loop = t.services->loop;
        EXPECT_TRUE(c.pumpUntil([&] { return loop.pending() == 0; },
                                static_cast<std::uint32_t>(network::testing::hangGuard(20s).count())));
    }
    bool playing() const { return window.playState() != monitor::kStopped; }
};

TEST(PlaybackNoticeOrder, AStepReplacedByAPlayThatFindsNothingLeavesTheWindowStopped) {
    for (const bool stepPicture : {false, true}) {
        SCOPED_TRACE(stepPicture ? "the step's picture came" : "no picture of the step");
        NoticeOrder o;
        o.press(Command::stepNext);
        if (stepPicture)
            o.picture();
        o.press(Command::play);
        // The step ends, and the play goes out behind it; the play finds nothing.
        o.streamEnds(network::kStopStepDone);
        o.pump();
        EXPECT_TRUE(o.playing());
        o.streamEnds(network::kStopNotFound);
        o.pump();
        EXPECT_EQ(o.client->sent(), (std::vector<std::string>{"step", "pause", "play"}));
        EXPECT_EQ(o.events.paused, std::vector<std::int32_t>{vlmPlayStopReasonNotFound});
        EXPECT_FALSE(o.playing());
    }
}

TEST(PlaybackNoticeOrder, AStepsEndHeardAfterThePlayThatFollowedLeavesThePlayPlaying) {
    NoticeOrder o;
    o.press(Command::stepNext);
    o.picture();
    // The step ended before the play was asked for; the window hears of it only after.
    o.streamEnds(network::kStopStepDone);
    o.press(Command::play);
    o.pump();
    EXPECT_TRUE(o.events.paused.empty());
    EXPECT_TRUE(o.playing());
    o.picture();
    o.streamEnds(network::kStopEndOfData);
    o.pump();
    EXPECT_EQ(o.events.paused, std::vector<std::int32_t>{vlmPlayStopReasonEndOfRequest});
    EXPECT_FALSE(o.playing());
}

// Pause, play, pause: the recorder's answer to the first pause comes before the play (heard by
// the window before it or after it), between the play and the second pause, or after both. The
// window plays from the play until a pause, and ends stopped on the one notice of the pause it
// asked for last.
TEST(PlaybackNoticeOrder, PausePlayPauseInEveryOrderOfTheFirstPausesEnd) {
    enum Where { beforePlayHeardBefore, beforePlayHeardAfter, betweenPlayAndPause, afterBoth };
    struct Case {
        const char* name;
        Where where;
        std::vector<std::string> sent;
        std::vector<std::int32_t> paused;
    };
    const std::vector<Case> cases = {
        {"before the play, heard before it",
         beforePlayHeardBefore,
         {"play", "pause", "play", "pause"},
         {vlmPlayStopReasonUserRequest, vlmPlayStopReasonUserRequest}},
        {"before the play, heard after it",
         beforePlayHeardAfter,
         {"play", "pause", "play", "pause"},
         {vlmPlayStopReasonUserRequest}},
        {"between the play and the second pause",
         betweenPlayAndPause,
         {"play", "pause", "play", "pause"},
         {vlmPlayStopReasonUserRequest}},
        {"after the second pause", afterBoth, {"play", "pause"}, {vlmPlayStopReasonUserRequest}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        NoticeOrder o;
        o.press(Command::play);
        o.picture();
        o.pump();
        o.press(Command::pause);
        if (k.where == beforePlayHeardBefore || k.where == beforePlayHeardAfter)
            o.streamEnds(network::kStopUserRequest);
        if (k.where == beforePlayHeardBefore)
            o.pump();
        o.press(Command::play);
        if (k.where == betweenPlayAndPause)
            o.streamEnds(network::kStopUserRequest);
        o.pump();
        EXPECT_TRUE(o.playing());
        o.press(Command::pause);
        o.streamEnds(network::kStopUserRequest);
        o.pump();
        EXPECT_EQ(o.client->sent(), k.sent);
        EXPECT_EQ(o.events.paused, k.paused);
        EXPECT_FALSE(o.playing());
    }
}

}  // namespace
}  // namespace velmora
