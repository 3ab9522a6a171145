#include <gtest/gtest.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/thread/Clock.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/SessionAliveChecker.h"
#include "network/socket/ByteBuffer.h"
#include "tests/network/RecorderFixture.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ManualClock.h"

namespace network {
namespace {

using namespace std::chrono_literals;
using recsim::Direction;

// Recorders, a facade and a clock that moves only when the test says: each step of the clock
// lets the alive checker make exactly the passes that fall into it.
class AliveCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        simulator.start();
        startFacade([](SelectDispatcher&) {});
    }
    // A new dispatcher and facade in place of the running ones, the dispatcher set up before it
    // starts.
    void startFacade(const std::function<void(SelectDispatcher&)>& setUp) {
        facade.reset();
        dispatcher = std::make_unique<SelectDispatcher>(8, 0, "Live Dispatcher", 1);
        setUp(*dispatcher);
        facade = std::make_unique<testing::TestFacade>(8, *dispatcher);
        facade->start();
    }
    void TearDown() override {
        clock.release();  // the checker may be asleep on it
        facade.reset();
        dispatcher.reset();
        simulator.stop();
        SessionAliveChecker::instance().setTimings(SessionAliveChecker::Timings{});
    }

    SessionTarget target() const {
        return SessionTarget("127.0.0.1", simulator.livePort(0), std::string(recsim::kDefaultUser),
                             std::string(recsim::kDefaultPassword));
    }
    int login() {
        const int handle = facade->connect(target(), nullptr);
        if (handle < 0 || facade->waitFor(handle, "loginOk") == -1000) {
            return -1;
        }
        return handle;
    }
    // Moves the clock and waits until the checker has made the passes that became due.
    void advance(std::uint32_t milliseconds) {
        ASSERT_TRUE(clock.waitForSleeper());
        const std::uint64_t passes = checker().passes();
        ASSERT_TRUE(clock.advanceAndWait(milliseconds));
        ASSERT_GT(checker().passes(), passes);
    }
    int probesSent() const { return simulator.count(0, Direction::kIn, kPacketAlive); }
    static SessionAliveChecker& checker() { return SessionAliveChecker::instance(); }

    testing::ManualClock clock{1000000};
    foundation::ScopedClock scopedClock{clock};
    recsim::Simulator simulator{1};
    std::unique_ptr<SelectDispatcher> dispatcher;
    std::unique_ptr<testing::TestFacade> facade;
};

TEST_F(AliveCheckTest, ARecorderThatKeepsTalkingIsNeverProbed) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(clock.waitForSleeper());
    for (int step = 1; step <= 5; ++step) {
        advance(100000);
        ASSERT_EQ(simulator.sendFin(0, 1, "tick", step), 1);
        ASSERT_NE(facade->waitFor(handle, "fin", 10s, step), -1000);
    }
    EXPECT_EQ(probesSent(), 0);
    EXPECT_EQ(facade->state(handle), SessionState::kConnected);
}

TEST_F(AliveCheckTest, ProbeAfterMoreThan120SecondsAndDropAfterMoreThan240) {
    checker().setTimings({1, 120000, 240000, 20000});
    const int handle = login();
    ASSERT_GE(handle, 0);
    simulator.setScenario(0, "silence");
    ASSERT_TRUE(clock.waitForSleeper());
    advance(120000);
    EXPECT_EQ(probesSent(), 0) << "probed at exactly 120 s";
    advance(1);
    ASSERT_TRUE(simulator.waitUntil([&] { return probesSent() == 1; }, 10s));
    advance(120000 - 1);
    EXPECT_EQ(facade->state(handle), SessionState::kConnected) << "dropped at exactly 240 s";
    advance(1);
    EXPECT_EQ(facade->waitFor(handle, "disconnected"), 312);
    EXPECT_EQ(probesSent(), 1);
}

TEST_F(AliveCheckTest, AnsweredProbesKeepTheSession) {
    checker().setTimings({1, 120000, 240000, 20000});
    const int handle = login();
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(clock.waitForSleeper());
    advance(120001);
    ASSERT_TRUE(simulator.waitUntil([&] { return probesSent() == 1; }, 10s));
    // The recorder answered; once the answer is in, silence starts again from it.
    const CommonSession& session = facade->sessionByHandle(handle);
    for (int wait = 0; wait < 10000 && session.probePending(); ++wait) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(session.probePending());
    advance(130000);
    EXPECT_EQ(facade->state(handle), SessionState::kConnected);
}

// The client's answer to the recorder's probe sets its own probe flag, as the recorders expect:
// a recorder silent after it is not probed again at 120 s and is dropped after 240 s.
TEST_F(AliveCheckTest, TheClientsOwnAnswerCountsAsItsProbe) {
    checker().setTimings({1, 120000, 240000, 20000});
    const int handle = login();
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(clock.waitForSleeper());
    ASSERT_EQ(simulator.sendProbe(0), 1);
    ASSERT_TRUE(simulator.waitUntil([&] { return probesSent() == 1; }, testing::hangGuard(10s)));
    const CommonSession& session = facade->sessionByHandle(handle);
    EXPECT_TRUE(session.probePending());
    simulator.setScenario(0, "silence");
    advance(120001);
    EXPECT_EQ(probesSent(), 1) << "probed although its answer stood for the probe";
    EXPECT_EQ(facade->state(handle), SessionState::kConnected);
    advance(120000);
    EXPECT_EQ(facade->waitFor(handle, "disconnected"), 312);
}

TEST_F(AliveCheckTest, WithoutTheNewerCheckProbesGoOutEveryMoreThan20Seconds) {
    checker().setTimings({1, 120000, 240000, 20000});
    simulator.setScenario(0, "no-option=13");
    const int handle = login();
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(clock.waitForSleeper());
    advance(20000);
    EXPECT_EQ(probesSent(), 0);
    advance(1);
    ASSERT_TRUE(simulator.waitUntil([&] { return probesSent() == 1; }, 10s));
    advance(20000);
    EXPECT_EQ(probesSent(), 1);
    advance(1);
    ASSERT_TRUE(simulator.waitUntil([&] { return probesSent() == 2; }, 10s));
    EXPECT_EQ(facade->state(handle), SessionState::kConnected);
}

TEST_F(AliveCheckTest, TheTickWrapsWithoutAFalseDrop) {
    checker().setTimings({1, 120000, 240000, 20000});
    clock.advance(0xFFFFFFFFu - 1000000 - 50000);  // 50 s before the wrap
    const int handle = login();
    ASSERT_GE(handle, 0);
    simulator.setScenario(0, "silence");
    ASSERT_TRUE(clock.waitForSleeper());
    advance(100000);  // across the wrap
    EXPECT_EQ(probesSent(), 0);
    EXPECT_EQ(facade->state(handle), SessionState::kConnected);
}

TEST_F(AliveCheckTest, TheCheckerParksWhileNoSessionIsConnected) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(checker().contains(&facade->sessionByHandle(handle)));
    facade->disconnect(handle);
    ASSERT_EQ(facade->waitFor(handle, "disconnected"), 0);
    EXPECT_EQ(checker().size(), 0u);
    for (int wait = 0; wait < 1000 && checker().state() != netkit::LoopingThread::suspended; ++wait) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(checker().state(), netkit::LoopingThread::suspended);
    ASSERT_GE(login(), 0);
    for (int wait = 0; wait < 1000 && checker().state() != netkit::LoopingThread::running; ++wait) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(checker().state(), netkit::LoopingThread::running);
}

// A recorder that accepts and then never gives the login result holds the connection no longer
// than the handshake time-out; it ends with 312 as a silent connected one does.
TEST_F(AliveCheckTest, AConnectionWithoutItsLoginResultEndsAtTheHandshakeTimeOut) {
    struct Case {
        const char* switches;
        const char* silentAfter;
    };
    const Case cases[] = {{"silence", "the accept"}, {"no-login-reply", "the type 1 reply"}};
    checker().setTimings({1, 120000, 240000, 20000});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.silentAfter);
        simulator.clearScenario(0);
        simulator.setScenario(0, c.switches);
        // What the recorder has read once this connection is as far as it gets.
        const int handshakes = simulator.count(0, Direction::kIn, kPacketHandshake) + 1;
        const int logins = simulator.count(0, Direction::kIn, kPacketLogin) +
                           (std::string(c.switches) == "no-login-reply" ? 1 : 0);
        const int handle = facade->connect(target(), nullptr);
        ASSERT_GE(handle, 0);
        ASSERT_TRUE(simulator.waitUntil(
            [&] {
                return simulator.count(0, Direction::kIn, kPacketHandshake) == handshakes &&
                       simulator.count(0, Direction::kIn, kPacketLogin) == logins;
            },
            testing::hangGuard(10s)));
        ASSERT_TRUE(clock.waitForSleeper());
        advance(30000);
        EXPECT_EQ(facade->state(handle), SessionState::kConnecting) << "dropped at exactly 30 s";
        advance(1);
        EXPECT_EQ(facade->waitFor(handle, "disconnected", testing::hangGuard(10s)), 312);
        ASSERT_TRUE(facade->waitReleased(handle));
    }
    // A login in time is never touched by it.
    simulator.clearScenario(0);
    const int handle = login();
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(clock.waitForSleeper());
    advance(30001);
    advance(30001);
    EXPECT_EQ(facade->state(handle), SessionState::kConnected);
}

// An analyzer that cannot make an alive packet, as when its buffer cannot be allocated.
class NoAlivePackets final : public ClientPacketAnalyzer {
public:
    bool buildAlive(Packet&, bool) override { throw ByteBufferException(ByteBufferException::kOutOfMemory); }
};

class FacadeWithoutAlivePackets final : public testing::TestFacade {
public:
    using TestFacade::TestFacade;
    ~FacadeWithoutAlivePackets() override { stop(); }
    ClientPacketAnalyzer& analyzer() override { return _noAlive; }

private:
    NoAlivePackets _noAlive;
};

// One session whose probe throws (not a full queue) must not end the process-wide checker:
// the next pass still drops another silent session with 312.
TEST_F(AliveCheckTest, ASessionWhoseProbeThrowsLeavesTheOthersChecked) {
    checker().setTimings({1, 120000, 240000, 20000});
    SelectDispatcher otherDispatcher(1, 0, "Live Dispatcher", 1);
    FacadeWithoutAlivePackets failing(1, otherDispatcher);
    failing.start();
    const int broken =
        failing.connect(SessionTarget("127.0.0.1", simulator.livePort(0), std::string(recsim::kDefaultUser),
                                      std::string(recsim::kDefaultPassword)),
                        nullptr);
    ASSERT_GE(broken, 0);
    ASSERT_NE(failing.waitFor(broken, "loginOk"), -1000);
    const int handle = login();
    ASSERT_GE(handle, 0);
    simulator.setScenario(0, "silence");
    ASSERT_TRUE(clock.waitForSleeper());
    advance(120001);  // both probed; one probe throws
    ASSERT_TRUE(simulator.waitUntil([&] { return probesSent() == 1; }, testing::hangGuard(10s)));
    advance(120000);
    EXPECT_EQ(facade->waitFor(handle, "disconnected"), 312);
    EXPECT_EQ(failing.state(broken), SessionState::kConnected);
    failing.stop();
}

// A recorder that stops reading and then probes: the client's answer finds its send queue full.
// That is a slow recorder, not a malformed one: the session stays until the alive rules drop it.
TEST_F(AliveCheckTest, AProbeFromARecorderThatStoppedReadingIsNoMalformedPacket) {
    checker().setTimings({1, 120000, 240000, 20000});
    simulator.setScenario(0, "slow-reader");
    startFacade([](SelectDispatcher& reactor) {
        // A small socket buffer: the client's send queue stays full sooner.
        reactor.setChannelConfigurator([](SocketHandle socket) {
            const int bytes = 4096;
            ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
        });
        // The drop closes a connection whose peer reads nothing: its queue is never flushed, so
        // the close need not wait the default bound out.
        reactor.setCloseFlushLimit(100ms);
    });
    const int handle = login();
    ASSERT_GE(handle, 0);
    // Down to the last byte: ever smaller urgent packets until not even an empty one fits, in
    // rounds until the socket takes no more (three rounds in a row find no room at all). A
    // loaded host may keep trickling bytes out for long; after a bounded number of rounds the
    // test goes on with the queue as full as it got.
    int stalledRounds = 0;
    for (int round = 0; round < 250 && stalledRounds < 3; ++round) {
        int accepted = 0;
        for (const int size : {60000, 4000, 200, 0}) {
            Packet packet;
            packet.begin(0x0777);
            const std::vector<std::uint8_t> payload(static_cast<std::size_t>(size), 0x11);
            packet.put(payload.data(), size);
            packet.finish(true);
            try {
                for (int i = 0; i < 100000; ++i, ++accepted) {
                    facade->sendPacket(handle, packet, Priority::kUrgent);
                }
            } catch (const SendQueueOverflowException&) {
            }
        }
        stalledRounds = accepted == 0 ? stalledRounds + 1 : 0;
        std::this_thread::sleep_for(20ms);
    }
    advance(1000);
    const CommonSession& session = facade->sessionByHandle(handle);
    const std::uint32_t probedAt = clock.tick();
    ASSERT_EQ(simulator.sendProbe(0), 1);
    // The probe is in once the session has stamped it with the clock's present tick, and
    // answered once its answer has raised the probe flag: a pass between the two would find a
    // session that was never probed and probe it rather than drop it.
    ASSERT_TRUE(
        simulator.waitUntil([&] { return session.lastReceiveTick() == probedAt && session.probePending(); },
                            testing::hangGuard(10s)));
    EXPECT_EQ(facade->state(handle), SessionState::kConnected);
    advance(240001);
    EXPECT_EQ(facade->waitFor(handle, "disconnected", testing::hangGuard(10s)), 312);
}

// Rates: a mebibyte each way, measured in bits per second with every byte counted once.
TEST_F(AliveCheckTest, RatesAreBitsPerSecondCountedOnce) {
    simulator.setScenario(0, "payload-length=1048576");
    const int handle = login();
    ASSERT_GE(handle, 0);
    // The recorder's 1 MiB packet arrives and is answered with a type 9 (12 bytes).
    ASSERT_TRUE(simulator.waitUntil([&] { return simulator.unsupportedTypes(0).size() == 1; }, 10s));
    // Two quarters of the send ring: both fit even before the dispatcher has freed the first.
    Packet quarter;
    quarter.begin(0x0ABC);
    std::vector<std::uint8_t> payload(262144 - Packet::kHeaderSize, 0x42);
    quarter.put(payload.data(), static_cast<int>(payload.size()));
    quarter.finish(true);
    for (int sent = 1; sent <= 2; ++sent) {
        facade->sendPacket(handle, quarter, Priority::kNormal);
        ASSERT_TRUE(
            simulator.waitUntil([&] { return simulator.count(0, Direction::kIn, 0x0ABC) == sent; }, 10s));
    }
    clock.advance(1000);
    // One more packet each way closes the second: the recorder's probe and the answer to it.
    ASSERT_EQ(simulator.sendProbe(0), 1);
    ASSERT_TRUE(simulator.waitUntil([&] { return probesSent() == 1; }, 10s));
    ClientSession& session = dynamic_cast<ClientSession&>(facade->sessionByHandle(handle));
    const double received = 8.0 * (8 + 1048576 + 8);       // header, payload, the probe's header
    const double sentBits = 8.0 * (12 + 2 * 262144 + 12);  // type 9, the two packets, the answer
    EXPECT_DOUBLE_EQ(session.downloadRate(), received);
    EXPECT_DOUBLE_EQ(session.uploadRate(), sentBits);
    EXPECT_DOUBLE_EQ(facade->downloadBps(), received);
    EXPECT_DOUBLE_EQ(facade->uploadBps(), sentBits);
    // Then only the probe's few bytes move: the last second's rate holds through the next, then
    // the rate is what the quiet session carries, a few bits per second, not the megabits of
    // the second that last closed (the window's bandwidth display falls with it).
    clock.advance(1999);
    EXPECT_DOUBLE_EQ(facade->downloadBps(), received);
    EXPECT_DOUBLE_EQ(facade->uploadBps(), sentBits);
    clock.advance(1);
    EXPECT_LT(session.downloadRate(), 100.0);
    EXPECT_LT(session.uploadRate(), 100.0);
    EXPECT_LT(facade->downloadBps(), 100.0);
    EXPECT_LT(facade->uploadBps(), 100.0);
}

// Sessions come and go on the dispatcher while the checker walks them every millisecond and
// the clock jumps past the drop time: TSan must see no race and no lock-order inversion.
TEST(AliveCheckRace, SessionsLogInAndOutWhileTheCheckerDrops) {
    foundation::FakeClock fake(5000);
    foundation::ScopedClock scoped(fake);
    // Each of the checker's sleeps moves this clock, so a handshake slowed by the load could
    // outlast any handshake time-out: here only the connected sessions' rules are raced.
    SessionAliveChecker::instance().setTimings({1, 120000, 240000, 20000, 0xFFFFFFFFu});
    recsim::Simulator simulator(1);
    simulator.start();
    {
        SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
        testing::TestFacade facade(64, dispatcher);
        facade.start();
        const SessionTarget target("127.0.0.1", simulator.livePort(0), std::string(recsim::kDefaultUser),
                                   std::string(recsim::kDefaultPassword));
        for (int round = 0; round < 4; ++round) {
            std::vector<int> handles;
            for (int i = 0; i < 64; ++i) {
                handles.push_back(facade.connect(target, nullptr));
                ASSERT_GE(handles.back(), 0);
            }
            for (int i = 0; i < 64; i += 2) {
                ASSERT_NE(facade.waitFor(handles[static_cast<std::size_t>(i)], "loginOk"), -1000);
            }
            simulator.setScenario(0, "silence");
            fake.advance(240001);
            for (int i = 1; i < 64; i += 2) {
                facade.disconnect(handles[static_cast<std::size_t>(i)]);
            }
            for (int handle : handles) {
                ASSERT_NE(facade.waitFor(handle, "disconnected", 20s), -1000) << "round " << round;
                ASSERT_TRUE(facade.waitReleased(handle));
            }
            simulator.clearScenario(0);
        }
        facade.stop();
    }
    SessionAliveChecker::instance().setTimings(SessionAliveChecker::Timings{});
}

}  // namespace
}  // namespace network
