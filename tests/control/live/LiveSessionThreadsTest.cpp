#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/DataObjects.h"
#include "control/LiveRoad.h"
#include "control/VelmoraCtrl.h"
#include "foundation/thread/Clock.h"
#include "network/session/SelectDispatcher.h"
#include "network/socket/SocketAddress.h"
#include "screen/Screen.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/SharedProcessServices.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ManualClock.h"

namespace velmora {
namespace {

::testing::Environment* const servicesKept = testing::keepProcessServicesForTheProgram();

using testing::ControlUnderTest;

// Names from a table, so that no query leaves the machine.
class LiveTableResolver final : public network::INameResolver {
public:
    LiveTableResolver() : _previous(network::setNameResolver(this)) {}
    ~LiveTableResolver() override { network::setNameResolver(_previous); }
    int resolve(const char* host, std::string& dottedAddress) override {
        const auto found = table.find(host);
        if (found == table.end())
            return EAI_NONAME;
        dottedAddress = found->second;
        return 0;
    }
    std::map<std::string, std::string> table;

private:
    network::INameResolver* _previous;
};

// A recorder that accepts connections and never answers: sessions stay in their handshake.
class SilentRecorder {
public:
    std::int16_t port() const { return static_cast<std::int16_t>(_listener.port()); }

private:
    network::testing::LoopbackListener _listener;
};

class SessionEvents final : public IVelmoraEvents {
public:
    std::vector<std::string> fired;
    void LiveDisconnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                          std::int32_t reason, std::int32_t) override {
        fired.push_back(std::string(name) + " " + std::to_string(reason));
    }
};

TEST(LiveSessions, AnUnresolvableSiteIsReportedAndTheOthersConnectOnce) {
    LiveTableResolver resolver;
    resolver.table = {{"one.test", "127.0.0.1"}, {"three.test", "127.0.0.1"}};
    SilentRecorder recorder;
    ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
    auto& c = *t.control;
    SessionEvents events;
    c.advise(&events);
    c.setMaxCameraCount(16);
    ASSERT_TRUE(c.Init(2));
    c.InitLiveCamera();
    const char* hosts[] = {"one.test", "two.test", "three.test"};
    for (std::int16_t n = 0; n < 12; ++n)
        c.SetLiveCamera(n, std::string("site") + std::to_string(n / 4), hosts[n / 4], recorder.port(),
                        "admin", "", static_cast<std::int16_t>(n % 4), "", 0);
    ASSERT_EQ(c.liveTable().getSiteCount(), 3);

    c.ConnectLive();
    ASSERT_EQ(events.fired.size(), 1u);
    EXPECT_EQ(events.fired[0], "site1 4");
    EXPECT_NE(c.liveTable().getHandle(0), -1);
    EXPECT_EQ(c.liveTable().getHandle(1), -1);
    EXPECT_NE(c.liveTable().getHandle(2), -1);
    EXPECT_EQ(c.liveTable().getCameraHandle(3), c.liveTable().getHandle(0));
    EXPECT_EQ(c.screen()->tile(1).state().connectionState, 2);
    EXPECT_EQ(c.screen()->tile(5).state().connectionState, 0);

    // Calling again keeps the sessions the sites hold and retries the site whose session has
    // gone, as a failed reconnect leaves it: with its old handle.
    const auto boundSessions = [&] {
        int bound = 0;
        for (int slot = 0; slot < 64; ++slot)
            bound += c.liveClient()->handleOf(slot) != -1 ? 1 : 0;
        return bound;
    };
    const std::int32_t first = c.liveTable().getHandle(0), third = c.liveTable().getHandle(2);
    EXPECT_EQ(boundSessions(), 2);
    c.liveTable().setHandle(1, 4242);
    c.ConnectLive();
    EXPECT_EQ(boundSessions(), 2);
    EXPECT_EQ(c.liveTable().getHandle(0), first);
    EXPECT_EQ(c.liveTable().getHandle(2), third);
    ASSERT_EQ(events.fired.size(), 2u);
    EXPECT_EQ(events.fired[1], "site1 4");
    events.fired.erase(events.fired.begin() + 1);

    // A tile without a site answers at once.
    EXPECT_TRUE(c.DisconnectLive(13, true, 0));
    // Every session closes and is reported as the user's close.
    EXPECT_TRUE(c.DisconnectLiveAll(true, 0));
    EXPECT_TRUE(c.pumpUntil([&] { return events.fired.size() == 3; }, 60000));
    EXPECT_EQ(events.fired[1].substr(events.fired[1].size() - 3), " 14");
    EXPECT_EQ(c.liveTable().getHandle(0), -1);
    EXPECT_EQ(c.liveTable().getHandle(2), -1);
    EXPECT_EQ(c.screen()->tile(1).state().connectionState, 0);
    c.Cleanup();
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// A recorder that ends its first connection as soon as it comes (a clean close, so the client
// hears the peer close) and holds later ones open without a word.
class ClosingFirstRecorder {
public:
    ClosingFirstRecorder() : _acceptor([this] { acceptAll(); }) {}
    ~ClosingFirstRecorder() {
        // Wakes the blocked accept.
        ::shutdown(_listener.fd(), SHUT_RDWR);
        _acceptor.join();
        for (const int held : _held)
            ::close(held);
    }
    ClosingFirstRecorder(const ClosingFirstRecorder&) = delete;
    ClosingFirstRecorder& operator=(const ClosingFirstRecorder&) = delete;
    std::int16_t port() const { return static_cast<std::int16_t>(_listener.port()); }

private:
    void acceptAll() {
        for (bool first = true;; first = false) {
            const int connection = ::accept(_listener.fd(), nullptr, nullptr);
            if (connection < 0)
                return;
            if (!first) {
                _held.push_back(connection);
                continue;
            }
            // Unread bytes at close would answer with a reset: read until the client closes.
            ::shutdown(connection, SHUT_WR);
            char sink[256];
            while (::read(connection, sink, sizeof sink) > 0) {
            }
            ::close(connection);
        }
    }

    network::testing::LoopbackListener _listener;
    std::vector<int> _held;
    std::thread _acceptor;
};

// The host connects a site again while the loss of its session is still unhandled: the late
// notice finds no site holding the lost handle. It leaves the new session and its connecting
// tiles alone; reconnecting the lost handle would aim at no site's recorder and report it
// unreachable, and without reconnection the loss is reported for a handle no site names. The
// new session's tiles look as a fresh connect leaves them: nothing of the lost session's
// cameras stays on them while they connect.
TEST(LiveSessions, ALateLossOfASiteConnectedAfreshLeavesTheNewSessionAlone) {
    struct Case {
        bool reconnectable;
        std::vector<std::string> fired;
    };
    const Case cases[] = {{true, {}}, {false, {" 2"}}};
    for (const Case& k : cases) {
        LiveTableResolver resolver;
        ClosingFirstRecorder recorder;
        ControlUnderTest t([](testing::FakeServices& services) { services.realClients = true; });
        auto& c = *t.control;
        SessionEvents events;
        c.advise(&events);
        c.setMaxCameraCount(16);
        ASSERT_TRUE(c.Init(2));
        c.setReconnectable(k.reconnectable);
        c.InitLiveCamera();
        for (std::int16_t n = 0; n < 4; ++n)
            c.SetLiveCamera(n, "north", "127.0.0.1", recorder.port(), "admin", "", n, "", 0);
        c.ConnectLive();
        const std::int32_t lost = c.liveTable().getHandle(0);
        ASSERT_NE(lost, -1);
        // What the lost session's camera information left on its tiles.
        for (std::int16_t n = 0; n < 4; ++n) {
            c.screen()->setCameraStatus(2, n);
            c.screen()->setCovert(1, n);
            c.screen()->setPtzAvailable(true, n);
            c.screen()->setVoiceAvailable(true, n);
            c.screen()->setCameraTitle(n, "Gate");
        }

        // The client posts the loss before it lets the handle go; the control has not pumped it.
        auto& clock = foundation::processClock();
        const std::uint32_t start = clock.tick();
        while (c.liveClient()->channelOf(lost) >= 0) {
            ASSERT_LT(foundation::tickDifference(start, clock.tick()), 60000u) << "the session never closed";
            std::this_thread::yield();
        }
        ASSERT_GE(t.services->loop.pending(), 1u);
        c.ConnectLive();
        const std::int32_t fresh = c.liveTable().getHandle(0);
        ASSERT_NE(fresh, -1);
        ASSERT_NE(fresh, lost);

        // The loss and whatever it asks for, handled.
        ASSERT_TRUE(c.pumpUntil([&] { return t.services->loop.pending() == 0; }, 60000));
        EXPECT_EQ(events.fired, k.fired) << k.reconnectable;
        EXPECT_EQ(c.liveTable().getHandle(0), fresh) << k.reconnectable;
        for (std::int16_t n = 0; n < 4; ++n) {
            const auto look = c.screen()->tile(n).state();
            EXPECT_EQ(look.connectionState, 2) << k.reconnectable << " " << n;
            EXPECT_EQ(look.status, 1) << k.reconnectable << " " << n;
            EXPECT_EQ(look.covert, 0) << k.reconnectable << " " << n;
            EXPECT_FALSE(look.ptzAvailable) << k.reconnectable << " " << n;
            EXPECT_FALSE(look.voiceAvailable) << k.reconnectable << " " << n;
            EXPECT_EQ(look.title.toStdString(), std::to_string(n + 1)) << k.reconnectable << " " << n;
        }
        int bound = 0;
        for (int slot = 0; slot < 64; ++slot)
            bound += c.liveClient()->handleOf(slot) != -1 ? 1 : 0;
        EXPECT_EQ(bound, 1) << k.reconnectable;

        EXPECT_TRUE(c.DisconnectLiveAll(true, 60000));
        c.Cleanup();
    }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Stands in for the live dispatcher's poll: while stalled, the worker waits here, so a close the
// host asked for is never done, as with a recorder that never answers. Released at the end, or
// when the test has waited long past any bound.
class StallingPoll {
public:
    int poll(pollfd* entries, nfds_t count, int timeoutMs) {
        {
            std::unique_lock lock(_mutex);
            if (_stalled) {
                _inside = true;
                _changed.notify_all();
                _changed.wait_for(lock, network::testing::hangGuard(120s), [this] { return !_stalled; });
                _inside = false;
            }
        }
        return ::poll(entries, count, timeoutMs);
    }
    void stall() {
        std::lock_guard lock(_mutex);
        _stalled = true;
    }
    bool waitUntilInside() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, network::testing::hangGuard(60s), [this] { return _inside; });
    }
    void release() {
        std::lock_guard lock(_mutex);
        _stalled = false;
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _stalled = false;
    bool _inside = false;
};

// Between the loop and the control: swallows the test's marks, counting them. A mark is handled
// only while the UI thread pumps, so a handled one says the control is waiting and has looked at
// the clock since the mark was posted.
class MarkCounter final : public platform::IUiMessageHandler {
public:
    static constexpr std::uint32_t kMark = platform::kWmUser + 901;
    explicit MarkCounter(VelmoraCtrl& control) : _control(control) {}
    void handleMessage(platform::UiMessage& message) override {
        if (message.id == kMark)
            handled.fetch_add(1);
        else
            _control.handleMessage(message);
    }
    std::atomic<int> handled{0};

private:
    VelmoraCtrl& _control;
};

// A camera of another site dropped onto the one tile of a site whose close never comes: the drop
// waits five seconds of the clock at most for that close, then the tile joins the new site and
// connects; the old site's end is reported as the user's close when its close comes at last.
TEST(LiveSessions, ADropWaitsFiveSecondsAtMostForTheClosingOfTheSiteItLeaves) {
    network::testing::ManualClock clock(100000);
    foundation::ScopedClock installed(clock);
    SilentRecorder old, next;
    StallingPoll poll;
    ControlUnderTest t([&](testing::FakeServices& services) {
        services.realClients = true;
        services.configureDispatcher = [&](network::SelectDispatcher& dispatcher, const std::string& name) {
            if (name == "Live Dispatcher")
                dispatcher.setPollFunction([&](pollfd* e, nfds_t n, int ms) { return poll.poll(e, n, ms); });
        };
    });
    const network::testing::ManualClock::ReleasedAtEnd released(clock);
    auto& c = *t.control;
    SessionEvents events;
    c.advise(&events);
    c.setMaxCameraCount(16);
    ASSERT_TRUE(c.Init(2));
    c.InitLiveCamera();
    c.SetLiveCamera(0, "old", "127.0.0.1", old.port(), "admin", "", 0, "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b",
                    0);
    c.ConnectLive();
    const std::int32_t closing = c.liveTable().getHandle(0);
    ASSERT_NE(closing, -1);
    const int slot = c.liveClient()->channelOf(closing);
    ASSERT_GE(slot, 0);
    const auto limit = std::chrono::steady_clock::now() + network::testing::hangGuard(60s);
    while (!c.liveClient()->record(slot).connected() && std::chrono::steady_clock::now() < limit)
        t.services->loop.pumpOne(10ms);
    ASSERT_TRUE(c.liveClient()->record(slot).connected());
    poll.stall();
    ASSERT_TRUE(poll.waitUntilInside());

    // The clock moves half a second at a time while the drop waits, each step once the waiting
    // UI thread has handled a mark posted after the one before; far past any bound, the close is
    // let through.
    MarkCounter marks(c);
    t.services->loop.setHandler(&marks);
    std::atomic<bool> dropped{false};
    const std::uint32_t start = clock.tick();
    std::thread time([&] {
        for (int posted = 1; !dropped.load(); ++posted) {
            t.services->loop.post(MarkCounter::kMark, 0, 0, nullptr);
            const auto guard = std::chrono::steady_clock::now() + network::testing::hangGuard(60s);
            while (marks.handled.load() < posted && !dropped.load() &&
                   std::chrono::steady_clock::now() < guard)
                std::this_thread::yield();
            if (dropped.load())
                break;
            if (clock.tick() - start < 60000)
                clock.advance(500);
            else
                poll.release();
        }
    });
    auto connection = makeRef<ComConnectionInfo>();
    connection->setScreenCamera(0);
    connection->setSiteName("next");
    connection->setNetworkAddress("127.0.0.1");
    connection->setNetworkPort(next.port());
    connection->setSiteCamera(2);
    connection->setSiteID("0a9b8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d");
    auto camera = makeRef<ComCameraInfo>();
    c.LiveCameraDragDropped(connection.get(), camera.get());
    const std::uint32_t waited = clock.tick() - start;
    dropped = true;
    time.join();
    std::printf("[ measured ] the drop waited %u ms of clock time for a close that never came\n", waited);
    EXPECT_GE(waited, LiveRoad::kReleaseWaitMs);
    EXPECT_LE(waited, LiveRoad::kReleaseWaitMs + 500);
    const std::int32_t joined = c.liveTable().getCameraHandle(0);
    EXPECT_NE(joined, -1);
    EXPECT_NE(joined, closing);
    EXPECT_EQ(c.liveTable().getSiteCamera(0), 2);
    EXPECT_EQ(c.screen()->tile(0).state().connectionState, 2);

    // The close comes: the old site ends as the user's request, the new one keeps its tile.
    poll.release();
    ASSERT_TRUE(c.pumpUntil([&] { return !events.fired.empty(); }, 0));
    EXPECT_EQ(events.fired, std::vector<std::string>{"old 14"});
    EXPECT_EQ(c.liveTable().getCameraHandle(0), joined);
    EXPECT_TRUE(c.DisconnectLiveAll(true, 0));
    // The sessions' own threads sleep on the clock: let them end.
    clock.release();
    t.services->loop.setHandler(&c);
    c.Cleanup();
}

}  // namespace
}  // namespace velmora
