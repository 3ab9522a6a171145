// A live site whose recorder refuses or drops every connection: the control connects it again
// after a back-off that doubles from one second to thirty, on its own thread, so the UI thread
// hears nothing between two tries; a session that reached video starts the back-off over; and a
// host that disconnects while a reconnect waits, or is already posted, ends at once and never has
// that reconnect served. Time is the process clock's: a FakeClock that runs while the reconnect
// thread sleeps on it, or a ManualClock the test moves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "control/DataObjects.h"
#include "control/LiveReconnects.h"
#include "control/VelmoraCtrl.h"
#include "foundation/thread/Clock.h"
#include "network/protocol/live/LiveMessages.h"
#include "platform/HeadlessUiLoop.h"
#include "screen/Screen.h"
#include "tests/control/ControlFakes.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ManualClock.h"
#include "tools/recsim/Simulator.h"

namespace velmora::live_reconnect_test {

// The binary keeps the process services for the program (LiveSessionThreadsTest.cpp).

using namespace std::chrono_literals;
using network::testing::hangGuard;
using testing::ControlUnderTest;

constexpr std::uint32_t kReconnectMessage = platform::kWmUser + 201;
constexpr const char* kSiteId = "7c4a8d09-ca37-4c1b-9a3e-2f5d0e6b1a42";

// ---- the back-off on its own

TEST(LiveReconnects, WaitsOneSecondDoublingToThirtyAndStartsOverAfterVideo) {
    network::testing::ManualClock clock(5000);
    foundation::ScopedClock installed(clock);
    platform::HeadlessUiLoop loop;
    {
        LiveReconnects reconnects(loop, kReconnectMessage);
        std::vector<std::uint32_t> waits;
        for (int loss = 0; loss < 7; ++loss)
            waits.push_back(reconnects.schedule("a", 11));
        EXPECT_EQ(waits, (std::vector<std::uint32_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
        reconnects.reset("a");
        EXPECT_EQ(reconnects.schedule("a", 11), 1000u);
        // Another site backs off on its own.
        EXPECT_EQ(reconnects.schedule("b", 12), 1000u);
        EXPECT_EQ(reconnects.pending(), 2u);
        clock.release();
    }
}

TEST(LiveReconnects, PostsOnlyWhenDueAndRefusesADroppedTicket) {
    network::testing::ManualClock clock(5000);
    foundation::ScopedClock installed(clock);
    platform::HeadlessUiLoop loop;
    struct Heard final : platform::IUiMessageHandler {
        std::vector<std::pair<std::intptr_t, std::intptr_t>> messages;
        void handleMessage(platform::UiMessage& m) override { messages.emplace_back(m.wParam, m.lParam); }
    } heard;
    loop.setHandler(&heard);
    {
        LiveReconnects reconnects(loop, kReconnectMessage);
        reconnects.schedule("a", 11);
        // 999 ms in slices: the thread sleeps again after each, and posts nothing.
        for (std::uint32_t passed = 0; passed < 999; passed += 111)
            ASSERT_TRUE(clock.advanceAndWait(111));
        EXPECT_EQ(reconnects.posted(), 0u);
        EXPECT_TRUE(reconnects.waiting("a"));
        EXPECT_EQ(loop.pending(), 0u);
        // The last millisecond: posted once, with the lost handle.
        ASSERT_TRUE(clock.waitForSleeper());
        clock.advance(1);
        const auto limit = std::chrono::steady_clock::now() + hangGuard(10s);
        while (reconnects.posted() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_EQ(reconnects.posted(), 1u);
        ASSERT_TRUE(loop.pumpOne(hangGuard(10s)));
        ASSERT_EQ(heard.messages.size(), 1u);
        EXPECT_EQ(heard.messages[0].first, 11);
        const std::intptr_t ticket = heard.messages[0].second;
        std::string site;
        EXPECT_TRUE(reconnects.take(ticket, &site));
        EXPECT_EQ(site, "a");
        // Served once only.
        EXPECT_FALSE(reconnects.take(ticket, nullptr));
        EXPECT_FALSE(reconnects.retrying("a"));

        // Posted, then dropped before it arrives: refused.
        reconnects.schedule("a", 12);
        ASSERT_TRUE(clock.waitForSleeper());
        clock.advance(2000);
        while (reconnects.posted() == 1 && std::chrono::steady_clock::now() < limit)
            std::this_thread::yield();
        ASSERT_TRUE(loop.pumpOne(hangGuard(10s)));
        reconnects.drop("a");
        EXPECT_FALSE(reconnects.take(heard.messages.back().second, nullptr));
        clock.release();
    }
    loop.setHandler(nullptr);
}

// ---- the control against recorders that refuse or drop

// Stands between the loop and the control: counts what the UI thread is woken for, and after
// each loss the control handled, the wait the site's next loss would get.
class WakeCounter final : public platform::IUiMessageHandler {
public:
    explicit WakeCounter(VelmoraCtrl& control) : _control(control) {}
    void handleMessage(platform::UiMessage& message) override {
        ids.push_back(message.id);
        _control.handleMessage(message);
        if (message.id == network::kLiveDisconnected && _control.live().reconnects() != nullptr)
            nextDelays.push_back(_control.live().reconnects()->nextDelay(kSiteId));
    }
    int count(std::uint32_t id) const { return static_cast<int>(std::count(ids.begin(), ids.end(), id)); }
    std::vector<std::uint32_t> ids;
    std::vector<std::uint32_t> nextDelays;

private:
    VelmoraCtrl& _control;
};

class LossEvents final : public IVelmoraEvents {
public:
    std::vector<std::pair<std::int32_t, std::int32_t>> disconnected;  // reason, error
    int connected = 0;
    void LiveConnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                       std::uint32_t) override {
        ++connected;
    }
    void LiveDisconnected(std::string_view, std::string_view, std::string_view, std::uint32_t,
                          std::int32_t reason, std::int32_t error) override {
        disconnected.emplace_back(reason, error);
    }
};

// A recorder that accepts every connection and closes it at once, counting them.
class ClosingRecorder {
public:
    ClosingRecorder() : _acceptor([this] { acceptAll(); }) {}
    ~ClosingRecorder() {
        ::shutdown(_listener.fd(), SHUT_RDWR);
        _acceptor.join();
    }
    ClosingRecorder(const ClosingRecorder&) = delete;
    ClosingRecorder& operator=(const ClosingRecorder&) = delete;
    std::uint16_t port() const { return _listener.port(); }
    int accepted() const { return _accepted.load(); }

private:
    void acceptAll() {
        for (;;) {
            const int connection = ::accept(_listener.fd(), nullptr, nullptr);
            if (connection < 0)
                return;
            _accepted.fetch_add(1);
            // A clean close at once; unread bytes at close would answer with a reset instead,
            // so it reads until the client has closed too.
            ::shutdown(connection, SHUT_WR);
            char sink[256];
            while (::read(connection, sink, sizeof sink) > 0) {
            }
            ::close(connection);
        }
    }
    network::testing::LoopbackListener _listener;
    std::atomic<int> _accepted{0};
    std::thread _acceptor;
};

// One site of four tiles on port, reconnectable, connected through the counter.
void connectSite(VelmoraCtrl& c, std::uint16_t port) {
    c.setMaxCameraCount(16);
    ASSERT_TRUE(c.Init(2));
    c.setReconnectable(true);
    c.InitLiveCamera();
    for (std::int16_t n = 0; n < 4; ++n)
        c.SetLiveCamera(n, "Dead", "127.0.0.1", static_cast<std::int16_t>(port), "admin", "1234", n, kSiteId,
                        0);
    c.ConnectLive();
}

// Pumps the loop through the counter until condition holds; false past the hang guard.
bool pumpUntil(platform::HeadlessUiLoop& loop, const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + hangGuard(60s);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        loop.pumpOne(10ms);
    }
    return true;
}

// The site's reconnect waits on the thread, which sleeps on the clock for a tick still ahead, and
// nothing is left in the loop: the next move of the clock is the one that can make it due. The
// thread by name, not any sleeper: it reads the tick before it sleeps, and a move between the two
// (woken by another thread's sleep) would leave it asleep past a due the test never reaches.
bool reconnectAsleep(network::testing::ManualClock& clock, platform::HeadlessUiLoop& loop) {
    return loop.pending() == 0 && clock.sleeping("Live Reconnects");
}

// Moves the clock in steps of stepMs while the site waits for its reconnect, pumping whatever
// a due reconnect brings until the site waits again, until stop holds after a step.
void stepWhileWaiting(network::testing::ManualClock& clock, platform::HeadlessUiLoop& loop,
                      const std::function<bool()>& stop, std::uint32_t stepMs) {
    do {
        ASSERT_TRUE(pumpUntil(loop, [&] { return reconnectAsleep(clock, loop); }));
        clock.advance(stepMs);
    } while (!stop());
}

// A control with real clients on a manual clock, its losses heard by the host and its loop's
// messages counted: what every test against a recorder that refuses or drops sets up. A
// recorder the test makes is declared before it, so that it outlives the control's sessions.
struct ReconnectingControl {
    network::testing::ManualClock clock{100000};
    foundation::ScopedClock installed{clock};
    ControlUnderTest t{[](testing::FakeServices& services) { services.realClients = true; }};
    // Released before the control goes, on every path out of the test.
    network::testing::ManualClock::ReleasedAtEnd released{clock};
    VelmoraCtrl& c = *t.control;
    platform::HeadlessUiLoop& loop = t.services->loop;
    LossEvents events;
    WakeCounter counter{c};

    ReconnectingControl() {
        c.advise(&events);
        loop.setHandler(&counter);
    }
    // What the test's body reads and drives.
    auto parts() { return std::tie(clock, c, loop, events, counter); }
    // The clock released (again, where the test did), the loop's handler the control's own
    // again, and the control ended.
    void end() {
        clock.release();
        loop.setHandler(&c);
        c.Cleanup();
    }
};

// Ten seconds of the clock against a refusing port and one that accepts and closes: the first
// connect and at most four tries after it (after 1, 3 and 7 s), and the UI thread woken only for
// each try and the loss it ends in. The tiles show the disconnected icon and why, not the
// connecting animation, and the host hears of the loss once, with the wait.
TEST(LiveReconnectsOfTheControl, ARecorderThatRefusesOrDropsIsTriedAtMostFiveTimesInTenSeconds) {
    for (const bool refusing : {true, false}) {
        SCOPED_TRACE(refusing ? "refusing" : "accepting and closing");
        ClosingRecorder closing;
        const std::uint16_t port = refusing ? network::testing::closedLoopbackPort() : closing.port();
        ReconnectingControl r;
        auto [clock, c, loop, events, counter] = r.parts();
        const std::uint32_t start = clock.tick();
        connectSite(c, port);
        // Every 50 ms the messages of the step must be a due reconnect and its loss, or none.
        std::size_t seen = 0;
        int quietSteps = 0;
        stepWhileWaiting(
            clock, loop,
            [&] {
                if (counter.ids.size() == seen)
                    ++quietSteps;
                seen = counter.ids.size();
                return clock.tick() - start >= 10000;
            },
            50);
        ASSERT_TRUE(pumpUntil(loop, [&] { return reconnectAsleep(clock, loop); }));

        const int attempts = 1 + counter.count(kReconnectMessage);
        std::printf(
            "[ measured ] %s: %d connection attempts in %u ms of clock time, %d of 200 steps "
            "without a UI wake-up\n",
            refusing ? "refusing port" : "accept-and-close port", attempts, clock.tick() - start, quietSteps);
        EXPECT_LE(attempts, 5);
        EXPECT_GE(attempts, 3);
        if (!refusing) {
            EXPECT_EQ(closing.accepted(), attempts);
        }
        // Woken for the tries and their losses only.
        EXPECT_EQ(counter.count(network::kLiveDisconnected), attempts);
        EXPECT_EQ(counter.ids.size(), static_cast<std::size_t>(2 * attempts - 1)) << "other wake-ups";
        ASSERT_EQ(events.disconnected.size(), 1u);
        EXPECT_EQ(events.disconnected[0].first,
                  refusing ? vlmDisconnectNoServerRunning : vlmDisconnectNetworkChannelClosed);
        EXPECT_EQ(events.disconnected[0].second, 1000);
        for (std::int16_t n = 0; n < 4; ++n) {
            const auto tile = c.screen()->tile(n).state();
            EXPECT_EQ(tile.connectionState, screen::CameraLayer::kDisconnected) << n;
            EXPECT_EQ(tile.note.toStdString(),
                      std::string(refusing ? "No remote site is running at this address." : "Disconnected") +
                          " Trying again shortly.")
                << n;
            EXPECT_EQ(tile.titleText.toStdString(), std::to_string(n + 1) + " " + tile.note.toStdString())
                << n;
        }
        r.end();
    }
}

// A recorder that logs the control in and closes at once: each session reached video, so each
// loss waits the first second again, where sessions that never reach it double their wait.
TEST(LiveReconnectsOfTheControl, ASessionThatReachedVideoStartsTheBackOffOver) {
    recsim::SimulatorOptions options;
    options.recorders = 1;
    options.password = "1234";
    options.live.emplace();
    options.live->cameras = 4;
    recsim::Simulator simulator(options);
    simulator.setScenario(0, "close-after=0");
    simulator.start();
    ReconnectingControl r;
    auto [clock, c, loop, events, counter] = r.parts();
    connectSite(c, static_cast<std::uint16_t>(simulator.port(0, recsim::PortKind::kLive)));
    stepWhileWaiting(
        clock, loop, [&] { return counter.nextDelays.size() >= 3; }, 1000);
    EXPECT_GE(events.connected, 3);
    for (const std::uint32_t next : counter.nextDelays)
        EXPECT_EQ(next, 2000u) << "the wait doubled after a session with video";
    r.end();
}

// The host disconnects every site, or the dead site's camera, while its reconnect waits on the
// thread or is already in the loop: the call ends at once with the loss reported as the user's
// request, and the reconnect is never served.
TEST(LiveReconnectsOfTheControl, ADisconnectDropsAWaitingOrPostedReconnect) {
    for (const bool all : {true, false}) {
        for (const bool posted : {false, true}) {
            SCOPED_TRACE(std::string(all ? "DisconnectLiveAll" : "DisconnectLive") +
                         (posted ? ", posted" : ", waiting"));
            ClosingRecorder closing;
            ReconnectingControl r;
            auto [clock, c, loop, events, counter] = r.parts();
            connectSite(c, closing.port());
            LiveReconnects& reconnects = *c.live().reconnects();
            ASSERT_TRUE(pumpUntil(loop, [&] { return reconnectAsleep(clock, loop); }));
            EXPECT_TRUE(reconnects.waiting(kSiteId));
            if (posted) {
                clock.advance(1000);
                const auto limit = std::chrono::steady_clock::now() + hangGuard(10s);
                // The count goes up before the post reaches the loop: wait for both.
                while ((reconnects.posted() == 0 || loop.pending() == 0) &&
                       std::chrono::steady_clock::now() < limit)
                    std::this_thread::yield();
                ASSERT_EQ(reconnects.posted(), 1u);
                ASSERT_EQ(loop.pending(), 1u);
            }
            const bool ended = all ? c.DisconnectLiveAll(true, 0) : c.DisconnectLive(2, true, 0);
            EXPECT_TRUE(ended);
            ASSERT_EQ(events.disconnected.size(), 2u);
            EXPECT_EQ(events.disconnected[1].first, vlmDisconnectUserRequest);
            EXPECT_EQ(c.liveTable().getHandle(0), -1);
            // Whatever was in the loop handled, and the clock well past every wait.
            ASSERT_TRUE(pumpUntil(loop, [&] { return loop.pending() == 0; }));
            clock.release();
            EXPECT_EQ(reconnects.pending(), 0u);
            EXPECT_EQ(closing.accepted(), 1);
            EXPECT_EQ(counter.count(network::kLiveDisconnected), 1);
            EXPECT_FALSE(c.ConnectingAny());
            r.end();
        }
    }
}

// The host drops another camera of the site onto a tile while the site waits for its reconnect:
// the site has no session to join, so the drop connects it afresh at once with all its tiles
// (the reconnect dropped, never served), and when that connection is lost too, the new tile
// waits with the others and says why. It is never marked live, and the host never hears the
// site connected.
TEST(LiveReconnectsOfTheControl, ACameraDroppedOnASiteThatWaitsForItsReconnectConnectsItAfresh) {
    ClosingRecorder closing;
    ReconnectingControl r;
    auto [clock, c, loop, events, counter] = r.parts();
    connectSite(c, closing.port());
    LiveReconnects& reconnects = *c.live().reconnects();
    ASSERT_TRUE(pumpUntil(loop, [&] { return reconnectAsleep(clock, loop); }));
    ASSERT_TRUE(reconnects.retrying(kSiteId));
    const std::int32_t lost = c.liveTable().getHandle(0);

    auto connection = makeRef<ComConnectionInfo>();
    connection->setScreenCamera(8);
    connection->setSiteName("Dead");
    connection->setNetworkAddress("127.0.0.1");
    connection->setNetworkPort(static_cast<std::int16_t>(closing.port()));
    connection->setUser("admin");
    connection->setPassword("1234");
    connection->setSiteCamera(5);
    connection->setSiteID(kSiteId);
    auto camera = makeRef<ComCameraInfo>();
    camera->setStatus(1);
    c.LiveCameraDragDropped(connection.get(), camera.get());

    EXPECT_FALSE(reconnects.retrying(kSiteId));
    const std::int32_t fresh = c.liveTable().getHandle(0);
    EXPECT_NE(fresh, -1);
    EXPECT_NE(fresh, lost);
    for (const std::int16_t n : {0, 1, 2, 3, 8}) {
        EXPECT_EQ(c.liveTable().getCameraHandle(n), fresh) << n;
        const auto tile = c.screen()->tile(n).state();
        EXPECT_EQ(tile.connectionState, screen::CameraLayer::kConnecting) << n;
        EXPECT_TRUE(tile.note.isEmpty()) << n;
    }

    // The fresh connection is closed at once too: the site waits again, the new tile with it.
    ASSERT_TRUE(pumpUntil(loop, [&] {
        return counter.count(network::kLiveDisconnected) == 2 && reconnectAsleep(clock, loop);
    }));
    EXPECT_EQ(closing.accepted(), 2);
    EXPECT_EQ(counter.count(kReconnectMessage), 0) << "the dropped reconnect was served";
    EXPECT_EQ(events.connected, 0);
    EXPECT_TRUE(reconnects.retrying(kSiteId));
    for (const std::int16_t n : {0, 1, 2, 3, 8}) {
        const auto tile = c.screen()->tile(n).state();
        EXPECT_EQ(tile.connectionState, screen::CameraLayer::kDisconnected) << n;
        EXPECT_EQ(tile.note.toStdString(), "Disconnected Trying again shortly.") << n;
    }
    r.end();
}

}  // namespace velmora::live_reconnect_test
