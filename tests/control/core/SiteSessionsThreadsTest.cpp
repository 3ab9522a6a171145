// One site, one session: sequences of the host's calls against two in-process recorders on
// 127.0.0.1, each row asserting the sessions every recorder saw (the simulator counts logins),
// the events the host heard and that every call returned. And a lost recorder's tiles, which
// show the disconnected icon while the other recorder's tiles go on.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "network/protocol/live/LiveClient.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "screen/Screen.h"
#include "tests/control/ControlFakes.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LineLog.h"
#include "tools/recsim/Simulator.h"

namespace recsim {

void PrintTo(const SessionCount& count, std::ostream* out) {
    *out << count.total << " sessions, " << count.open << " open";
}

}  // namespace recsim

namespace velmora {
namespace {

using namespace std::chrono_literals;
using network::testing::hangGuard;
using recsim::PortKind;
using recsim::SessionCount;

// What the host hears, one line each: "LiveConnected rec0", "PlaybackDisconnected rec1 4", ...
class SiteEvents final : public IVelmoraEvents, public testsupport::LineLog {
public:
    void LiveConnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                       std::uint32_t) override {
        add("LiveConnected " + std::string(name));
    }
    void LiveDisconnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                          std::int32_t reason, std::int32_t) override {
        add("LiveDisconnected " + std::string(name) + " " + std::to_string(reason));
    }
    void PlaybackConnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                           std::uint32_t) override {
        add("PlaybackConnected " + std::string(name));
    }
    void PlaybackDisconnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                              std::int32_t reason, std::int32_t) override {
        add("PlaybackDisconnected " + std::string(name) + " " + std::to_string(reason));
    }
    void PlaybackRecordingCalendarReceived(std::string_view name, std::string_view, std::string_view,
                                           const Variant&) override {
        add("RecordingCalendar " + std::string(name));
    }
};

// Ends the process when a row has not returned within its hang guard: a call that never returns
// fails the test by name instead of hanging the run.
class RowWatchdog {
public:
    explicit RowWatchdog(std::string row) : _row(std::move(row)) {
        _thread = std::thread([this] {
            std::unique_lock lock(_mutex);
            if (!_done.wait_for(lock, hangGuard(180s), [this] { return _finished; })) {
                std::fprintf(stderr, "row \"%s\": a call did not return\n", _row.c_str());
                std::abort();
            }
        });
    }
    ~RowWatchdog() {
        {
            std::lock_guard lock(_mutex);
            _finished = true;
        }
        _done.notify_all();
        _thread.join();
    }
    RowWatchdog(const RowWatchdog&) = delete;
    RowWatchdog& operator=(const RowWatchdog&) = delete;

private:
    std::string _row;
    std::mutex _mutex;
    std::condition_variable _done;
    bool _finished = false;
    std::thread _thread;
};

OleDate oleDate(int year, int month, int day, int hour = 0, int minute = 0) {
    return toOleDate(foundation::DateTime(year, month, day, hour, minute, 0)).value();
}

constexpr int kRecorders = 2;
constexpr int kCameras = 2;

// Two recorders of two cameras each, and a control of four tiles: live tile 2r + c shows camera
// c of recorder r, site "rec<r>" with site data r + 1; the playback site is one recorder's.
class TwoRecorders {
public:
    explicit TwoRecorders(bool solidStreams = false) {
        recsim::SimulatorOptions options;
        options.recorders = kRecorders;
        options.live.emplace();
        options.live->cameras = kCameras;
        if (solidStreams)
            options.live->cameraStreamPrefix = std::string(TORVO_FIXTURES_DIR) + "/cam-solid";
        options.playback.emplace();
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        t = std::make_unique<testing::ControlUnderTest>(
            [](testing::FakeServices& services) { services.realClients = true; });
        c().advise(&events);
        c().setMaxCameraCount(kRecorders * kCameras);
        c().setLayout(vlmLayout4);
        EXPECT_TRUE(c().Init(2));
    }
    ~TwoRecorders() {
        if (t && c().initialized()) {
            c().DisconnectLiveAll(true, static_cast<std::uint32_t>(hangGuard(60s).count()));
            c().Cleanup();
        }
        t.reset();
        simulator.reset();
    }
    TwoRecorders(const TwoRecorders&) = delete;
    TwoRecorders& operator=(const TwoRecorders&) = delete;

    VelmoraCtrl& c() { return *t->control; }

    std::string site(int recorder) const { return "rec" + std::to_string(recorder); }
    void describeLive(std::initializer_list<int> recorders) {
        c().InitLiveCamera();
        for (const int r : recorders) {
            for (int camera = 0; camera < kCameras; ++camera)
                c().SetLiveCamera(static_cast<std::int16_t>(r * kCameras + camera), site(r), "127.0.0.1",
                                  static_cast<std::int16_t>(simulator->livePort(r)),
                                  std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword),
                                  static_cast<std::int16_t>(camera), "", static_cast<std::uint32_t>(r + 1));
        }
    }
    void describePlayback(int recorder, std::string_view password = recsim::kDefaultPassword) {
        c().InitPlaybackCamera();
        c().SetPlaybackCamera(0, site(recorder), "127.0.0.1",
                              static_cast<std::int16_t>(simulator->playbackPort(recorder)),
                              std::string(recsim::kDefaultUser), std::string(password), 0, "",
                              static_cast<std::uint32_t>(recorder + 1));
    }

    bool pump(const std::function<bool()>& done) {
        return c().pumpUntil(done, static_cast<std::uint32_t>(hangGuard(60s).count()));
    }
    bool heard(const std::string& line, std::size_t times = 1) {
        return pump([&] { return events.count(line) >= times; });
    }
    // Every session the control's live and remote playback clients hold has logged in or gone:
    // none is on its way to a recorder that has not counted it yet.
    bool settled() {
        return pump([&] {
            network::LiveClient* live = c().liveClient();
            for (int slot = 0; live != nullptr && slot < network::LiveClient::kSessions; ++slot) {
                if (live->handleOf(slot) >= 0 && live->record(slot).loginCode() != 1)
                    return false;
            }
            auto* remote = dynamic_cast<network::RemotePlaybackClient*>(c().playbackClient());
            for (int slot = 0; remote != nullptr && slot < network::RemotePlaybackClient::kSessions; ++slot) {
                if (remote->handleOf(slot) >= 0 && remote->record(slot).loginCode() != 1)
                    return false;
            }
            return true;
        });
    }
    // Waits until the recorder's port shows the sessions (a close reaches it a moment after the
    // client made it); the count it settled on.
    SessionCount sessions(int recorder, PortKind port, SessionCount expected) {
        simulator->waitUntil([&] { return simulator->sessions(recorder, port) == expected; }, hangGuard(20s));
        return simulator->sessions(recorder, port);
    }
    bool calendarAskedOf(int recorder) const {
        const auto requests = simulator->playbackRequests(recorder);
        return std::any_of(requests.begin(), requests.end(), [](const recsim::PlaybackRequestRecord& r) {
            return r.note.rfind("recording calendar", 0) == 0;
        });
    }

    SiteEvents events;
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<testing::ControlUnderTest> t;
};

void connectLiveSites(TwoRecorders& f) {
    f.describeLive({0, 1});
    f.c().ConnectLive();
    ASSERT_TRUE(f.heard("LiveConnected rec0"));
    ASSERT_TRUE(f.heard("LiveConnected rec1"));
}

void connectPlaybackSite(TwoRecorders& f, int recorder) {
    f.describePlayback(recorder);
    f.c().ConnectPlayback();
    ASSERT_TRUE(f.heard("PlaybackConnected " + f.site(recorder)));
}

struct SessionRow {
    const char* name;
    std::function<void(TwoRecorders&)> run;
    // Per recorder: the sessions of its live and playback ports, total and open at the end.
    std::array<SessionCount, kRecorders> live, playback;
    // What the host heard, in any order.
    std::vector<std::string> events;
};

const std::vector<SessionRow>& sessionRows() {
    static const std::vector<SessionRow> rows = {
        {"ConnectLive again once the sites are connected",
         [](TwoRecorders& f) {
             ASSERT_NO_FATAL_FAILURE(connectLiveSites(f));
             f.c().ConnectLive();
         },
         {{{1, 1}, {1, 1}}},
         {{{0, 0}, {0, 0}}},
         {"LiveConnected rec0", "LiveConnected rec1"}},
        {"ConnectLive twice before the sites connected",
         [](TwoRecorders& f) {
             f.describeLive({0, 1});
             f.c().ConnectLive();
             f.c().ConnectLive();
             ASSERT_TRUE(f.heard("LiveConnected rec0"));
             ASSERT_TRUE(f.heard("LiveConnected rec1"));
         },
         {{{1, 1}, {1, 1}}},
         {{{0, 0}, {0, 0}}},
         {"LiveConnected rec0", "LiveConnected rec1"}},
        {"the same sites described again and connected while their sessions run",
         [](TwoRecorders& f) {
             ASSERT_NO_FATAL_FAILURE(connectLiveSites(f));
             f.describeLive({0, 1});
             f.c().ConnectLive();
             ASSERT_TRUE(f.heard("LiveConnected rec0", 2));
             ASSERT_TRUE(f.heard("LiveConnected rec1", 2));
         },
         {{{1, 1}, {1, 1}}},
         {{{0, 0}, {0, 0}}},
         {"LiveConnected rec0", "LiveConnected rec1", "LiveConnected rec0", "LiveConnected rec1"}},
        {"one site described again, the other forgotten",
         [](TwoRecorders& f) {
             ASSERT_NO_FATAL_FAILURE(connectLiveSites(f));
             f.describeLive({1});
             f.c().ConnectLive();
             ASSERT_TRUE(f.heard("LiveConnected rec1", 2));
             ASSERT_TRUE(f.heard("LiveDisconnected  14"));
         },
         {{{1, 0}, {1, 1}}},
         {{{0, 0}, {0, 0}}},
         // The forgotten session's end names no site: the host forgot it.
         {"LiveConnected rec0", "LiveConnected rec1", "LiveConnected rec1", "LiveDisconnected  14"}},
        {"ConnectLive while the notice of a closed session is still on its way",
         [](TwoRecorders& f) {
             ASSERT_NO_FATAL_FAILURE(connectLiveSites(f));
             const std::int32_t lost = f.c().liveTable().getHandle(0);
             // The recorder closes the session; the control hears it only when its loop runs.
             f.simulator->setScenario(0, "close-after=0.001");
             ASSERT_TRUE(f.simulator->waitUntil([&] { return f.c().liveClient()->channelOf(lost) < 0; },
                                                hangGuard(20s)));
             f.simulator->clearScenario(0);
             f.c().ConnectLive();
             ASSERT_TRUE(f.heard("LiveConnected rec0", 2));
             const std::int32_t now = f.c().liveTable().getHandle(0);
             EXPECT_NE(now, lost);
             EXPECT_GE(f.c().liveClient()->channelOf(now), 0);
             for (int tile = 0; tile < kCameras; ++tile) {
                 EXPECT_EQ(f.c().liveTable().getCameraHandle(tile), now) << tile;
                 EXPECT_EQ(f.c().screen()->tile(tile).state().connectionState,
                           screen::CameraLayer::kConnected)
                     << tile;
             }
         },
         {{{2, 1}, {1, 1}}},
         {{{0, 0}, {0, 0}}},
         // The replaced session's end names no site and changes nothing of the new one.
         {"LiveConnected rec0", "LiveConnected rec1", "LiveConnected rec0", "LiveDisconnected  2"}},
        {"ConnectPlayback again once the recorder's site is connected",
         [](TwoRecorders& f) {
             ASSERT_NO_FATAL_FAILURE(connectPlaybackSite(f, 0));
             f.c().ConnectPlayback();
         },
         {{{0, 0}, {0, 0}}},
         {{{1, 1}, {0, 0}}},
         {"PlaybackConnected rec0"}},
    };
    return rows;
}

// A switch of playback to another recorder while one is open. The control plays one recorder at
// a time: the switch is refused (29) and the open session stays until the host closes it, but
// the host described its site no more, so none of the host's requests reaches that recorder.
// The recorder has read all a session sent once it has counted the session's close.
void refusedSwitchThenClose(TwoRecorders& f, std::string_view password) {
    ASSERT_NO_FATAL_FAILURE(connectPlaybackSite(f, 0));
    const std::size_t asked = f.simulator->playbackRequests(0).size();
    f.describePlayback(1, password);
    f.c().ConnectPlayback();
    ASSERT_TRUE(f.heard("PlaybackDisconnected rec1 " + std::to_string(vlmDisconnectChannelFull)));
    f.c().RequestRecordingCalendar(0);
    f.c().RequestEventList(0, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 11), 0xFFFFFFFF, 0x3F, 10);
    f.c().Play(0, vlmPlayTypePlay, oleDate(2013, 5, 1, 10), oleDate(2013, 5, 1, 10, 1),
               vlmPlayDirectionForward, 0);
    ASSERT_TRUE(f.c().DisconnectPlaybackAll(true, static_cast<std::uint32_t>(hangGuard(60s).count())));
    ASSERT_EQ(f.sessions(0, PortKind::kPlayback, {1, 0}), (SessionCount{1, 0}));
    EXPECT_EQ(f.simulator->playbackRequests(0).size(), asked);
}

const std::vector<SessionRow>& switchRows() {
    static const std::vector<SessionRow> rows = {
        {"playback switched to the other recorder, requests, the old session closed, the switch again",
         [](TwoRecorders& f) {
             ASSERT_NO_FATAL_FAILURE(refusedSwitchThenClose(f, recsim::kDefaultPassword));
             f.c().ConnectPlayback();
             ASSERT_TRUE(f.heard("PlaybackConnected rec1"));
             f.c().RequestRecordingCalendar(0);
             ASSERT_TRUE(f.heard("RecordingCalendar rec1"));
             EXPECT_FALSE(f.calendarAskedOf(0));
         },
         {{{0, 0}, {0, 0}}},
         {{{1, 0}, {1, 1}}},
         {"PlaybackConnected rec0", "PlaybackDisconnected rec1 " + std::to_string(vlmDisconnectChannelFull),
          "PlaybackConnected rec1", "RecordingCalendar rec1"}},
        {"a switch the other recorder refuses as well, a request, then the switch accepted",
         [](TwoRecorders& f) {
             ASSERT_NO_FATAL_FAILURE(refusedSwitchThenClose(f, "wrong"));
             f.c().ConnectPlayback();
             ASSERT_TRUE(
                 f.heard("PlaybackDisconnected rec1 " + std::to_string(vlmDisconnectInvalidPassword)));
             // The host believes it has no session: the request goes nowhere.
             f.c().RequestRecordingCalendar(0);
             f.describePlayback(1);
             f.c().ConnectPlayback();
             ASSERT_TRUE(f.heard("PlaybackConnected rec1"));
             f.c().RequestRecordingCalendar(0);
             ASSERT_TRUE(f.heard("RecordingCalendar rec1"));
             EXPECT_FALSE(f.calendarAskedOf(0));
         },
         {{{0, 0}, {0, 0}}},
         {{{1, 0}, {1, 1}}},
         {"PlaybackConnected rec0", "PlaybackDisconnected rec1 " + std::to_string(vlmDisconnectChannelFull),
          "PlaybackDisconnected rec1 " + std::to_string(vlmDisconnectInvalidPassword),
          "PlaybackConnected rec1", "RecordingCalendar rec1"}},
    };
    return rows;
}

// A recorder that closes a session is heard as a closed channel, or as a reset when its socket
// still held bytes it had not read: the kernel decides, not the control.
std::vector<std::string> closesAlike(std::vector<std::string> lines) {
    for (std::string& line : lines) {
        if (line == "LiveDisconnected  9")
            line = "LiveDisconnected  2";
    }
    return lines;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
    std::sort(lines.begin(), lines.end());
    return lines;
}

void runRows(const std::vector<SessionRow>& rows) {
    for (const SessionRow& row : rows) {
        SCOPED_TRACE(row.name);
        RowWatchdog watchdog(row.name);
        TwoRecorders f;
        ASSERT_TRUE(f.c().initialized());
        const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        const int failuresBefore = result->total_part_count();
        row.run(f);
        if (result->total_part_count() != failuresBefore) {
            ADD_FAILURE() << "the host heard " << ::testing::PrintToString(f.events.lines());
            continue;
        }
        ASSERT_TRUE(f.settled());
        for (int r = 0; r < kRecorders; ++r) {
            const auto index = static_cast<std::size_t>(r);
            EXPECT_EQ(f.sessions(r, PortKind::kLive, row.live[index]), row.live[index]) << "live of rec" << r;
            EXPECT_EQ(f.sessions(r, PortKind::kPlayback, row.playback[index]), row.playback[index])
                << "playback of rec" << r;
        }
        EXPECT_EQ(sorted(closesAlike(f.events.lines())), sorted(row.events));
    }
}

TEST(SiteSessions, EverySiteHasAtMostOneSessionPerRoad) {
    runRows(sessionRows());
}

TEST(SiteSessions, APlaybackSwitchSendsNothingMoreToTheOldRecorder) {
    runRows(switchRows());
}

// Whether the tile's icon corner (top right, where the connecting and disconnected icons sit)
// holds the disconnected icon's red (230, 40, 40), which no camera's colour comes near.
bool showsDisconnectedIcon(const QImage& image, const QRect& tile) {
    const QRect corner(tile.x() + tile.width() - 4 - 16, tile.y() + 4, 16, 16);
    int red = 0;
    for (int y = corner.top(); y <= corner.bottom(); ++y) {
        for (int x = corner.left(); x <= corner.right(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            red += qRed(pixel) > 210 && qGreen(pixel) < 80 && qBlue(pixel) < 80 ? 1 : 0;
        }
    }
    return red >= 8;
}

QImage screenshotOf(VelmoraCtrl& control) {
    Ref<ImageStream> stream;
    std::string error;
    QImage image;
    if (control.GetScreenshotEx(&stream, &error))
        image.loadFromData(stream->bytes().data(), static_cast<int>(stream->bytes().size()), "PNG");
    return image;
}

TEST(LostRecorder, ItsTilesShowTheDisconnectedIconWhileTheOtherRecordersTilesGoOn) {
    TwoRecorders f(true);
    ASSERT_NO_FATAL_FAILURE(connectLiveSites(f));
    const int tiles = kRecorders * kCameras;
    ASSERT_TRUE(f.pump([&] {
        for (int n = 0; n < tiles; ++n) {
            if (f.c().livePictures(n) < 2)
                return false;
        }
        return true;
    }));
    QImage before = screenshotOf(f.c());
    ASSERT_FALSE(before.isNull());
    for (int n = 0; n < tiles; ++n)
        EXPECT_FALSE(showsDisconnectedIcon(before, f.c().screen()->tile(n).rect())) << n;

    // Recorder 0 resets its session: reason 9, not one that connects again.
    f.simulator->setScenario(0, "reset-after=0.001");
    ASSERT_TRUE(f.heard("LiveDisconnected rec0 " + std::to_string(vlmDisconnectResetByPeer)));
    const std::uint64_t drawn = f.c().livePictures(2);
    ASSERT_TRUE(f.pump([&] { return f.c().livePictures(2) > drawn + 2; }));

    const QImage after = screenshotOf(f.c());
    ASSERT_FALSE(after.isNull());
    for (int n = 0; n < tiles; ++n) {
        const bool lost = n < kCameras;
        const auto state = f.c().screen()->tile(n).state();
        EXPECT_EQ(state.connectionState,
                  lost ? screen::CameraLayer::kDisconnected : screen::CameraLayer::kConnected)
            << n;
        EXPECT_EQ(showsDisconnectedIcon(after, f.c().screen()->tile(n).rect()), lost) << n;
    }
}

}  // namespace
}  // namespace velmora
