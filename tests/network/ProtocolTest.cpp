#include <gtest/gtest.h>

#include <netdb.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "network/protocol/ProtocolExceptions.h"
#include "network/socket/SocketException.h"
#include "tests/network/RecorderFixture.h"

namespace network {
namespace {

using namespace std::chrono_literals;
using testing::RecorderFixture;

// ---- what each recorder behaviour does to a client

struct ScenarioCase {
    const char* switches;
    int outcome;  // kLoggedIn, or the disconnection reason
};
constexpr int kLoggedIn = 1;

std::ostream& operator<<(std::ostream& out, const ScenarioCase& c) {
    return out << c.switches;
}

class ScenarioTest : public RecorderFixture, public ::testing::WithParamInterface<ScenarioCase> {};

TEST_P(ScenarioTest, RecorderBehaviourEndsInItsOutcome) {
    const ScenarioCase& c = GetParam();
    if (*c.switches != '\0') {
        simulator.setScenario(0, c.switches);
    }
    const int handle = connect();
    ASSERT_GE(handle, 0);
    if (c.outcome == kLoggedIn) {
        EXPECT_NE(facade->waitFor(handle, "loginOk"), -1000) << c.switches;
        EXPECT_EQ(facade->notices(handle).back().what, "loginOk");
    } else {
        EXPECT_EQ(endReason(handle), c.outcome) << c.switches << "\n" << simulator.transcriptText(0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Switches, ScenarioTest,
    ::testing::Values(
        ScenarioCase{"", kLoggedIn}, ScenarioCase{"protocol-name=QBNX", 304},
        ScenarioCase{"version=2,compatible=no", 304}, ScenarioCase{"version=2,compatible=yes", kLoggedIn},
        ScenarioCase{"version=0", kLoggedIn}, ScenarioCase{"channel-full", 313},
        ScenarioCase{"login-code=0", 308}, ScenarioCase{"login-code=2", 308},
        ScenarioCase{"login-code=3", 309}, ScenarioCase{"login-code=4", 310},
        ScenarioCase{"login-code=5", 311}, ScenarioCase{"login-code=9", 308},
        ScenarioCase{"profile-count=20", kLoggedIn},
        ScenarioCase{"no-option=4", kLoggedIn},  // both sides use the zero key
        ScenarioCase{"no-option=5", kLoggedIn}, ScenarioCase{"no-option=13", kLoggedIn},
        ScenarioCase{"no-option=1", 305}, ScenarioCase{"option-length=2:40", 304},  // a length past the reply
        ScenarioCase{"option-length=4:2", 304},  // the key reads past its length
        ScenarioCase{"option-slack=2:7", kLoggedIn}, ScenarioCase{"unterminated-string=handshake", 304},
        ScenarioCase{"bad-magic=handshake", 304}, ScenarioCase{"payload-length=1048576", kLoggedIn},
        ScenarioCase{"payload-length=1048577", 303}, ScenarioCase{"payload-length=-1", 303},
        ScenarioCase{"cut-fin", 303}, ScenarioCase{"unterminated-string=fin", 303},
        ScenarioCase{"bad-magic=logged-in", 303}, ScenarioCase{"close-after=0.2", 102},
        ScenarioCase{"reset-after=0.2", 109}),
    [](const auto& testInfo) {
        std::string name = testInfo.param.switches;
        if (name.empty()) {
            name = "well_behaved";
        }
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

class SessionTest : public RecorderFixture {};

TEST_F(SessionTest, LoginFailureIsToldBeforeTheDisconnect) {
    simulator.setScenario(0, "login-code=4");
    const int handle = connect();
    ASSERT_EQ(endReason(handle), 310);
    const auto notices = facade->notices(handle);
    std::vector<std::string> order;
    for (const auto& notice : notices) {
        order.push_back(notice.what);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"connected", "systemInfo", "productInfo", "loginFailed",
                                               "disconnected"}));
    EXPECT_EQ(notices[3].value, 4);
}

TEST_F(SessionTest, WrongPasswordIsRefused) {
    const int handle = facade->connect(target(0, "not-the-password"), nullptr);
    EXPECT_EQ(endReason(handle), 310);
}

TEST_F(SessionTest, SystemInfoDefaultsWhenTheRecorderSendsNone) {
    struct Case {
        const char* product;
        int cameras, audios, thirds, sensors, alarms;
    };
    for (const Case c : {Case{"product=204", 4, 1, 1, 4, 2}, Case{"product=999", 16, 16, 16, 16, 16}}) {
        simulator.clearScenario(0);
        simulator.setScenario(0, std::string("no-option=5,") + c.product);
        const int handle = login();
        ASSERT_GE(handle, 0) << c.product;
        RemoteSystemInfo info;
        {
            // Read the copy the facade kept at the notice.
            facade->waitFor(handle, "systemInfo");
            info = facade->lastSystemInfo;
        }
        EXPECT_EQ(info.signalType, 3) << c.product;
        EXPECT_EQ(info.cameraCount, c.cameras) << c.product;
        EXPECT_EQ(info.audioCount, c.audios) << c.product;
        EXPECT_EQ(info.thirdCount, c.thirds) << c.product;
        EXPECT_EQ(info.sensorCount, c.sensors) << c.product;
        EXPECT_EQ(info.alarmCount, c.alarms) << c.product;
        facade->disconnect(handle);
        endReason(handle);
        facade->waitReleased(handle);
    }
}

TEST_F(SessionTest, UnknownTypesAreAnsweredWithTypeNineAndTheSessionReadsOn) {
    simulator.setScenario(0, "unknown-type=8,unknown-type=777");
    const int handle = login();
    ASSERT_GE(handle, 0);
    ASSERT_TRUE(simulator.waitUntil([&] { return simulator.unsupportedTypes(0).size() == 2; }, 10s));
    EXPECT_EQ(simulator.unsupportedTypes(0), (std::vector<std::uint16_t>{8, 777}));
    // Reading on: the recorder's FIN after them still arrives.
    EXPECT_EQ(simulator.sendFin(0, -3, "bye", 42), 1);
    EXPECT_EQ(facade->waitFor(handle, "fin"), -3);
    EXPECT_EQ(facade->state(handle), SessionState::kConnected);
}

TEST_F(SessionTest, FinReachesTheFacadeWithItsFields) {
    simulator.setScenario(0, "fin=7:maintenance:513");
    const int handle = login();
    ASSERT_GE(handle, 0);
    ASSERT_EQ(facade->waitFor(handle, "fin"), 7);
    const FinOption fin = [&] { return facade->lastFin; }();
    EXPECT_STREQ(fin.text, "maintenance");
    EXPECT_EQ(fin.value, 513);
}

TEST_F(SessionTest, TheRecordersProbeIsAnsweredAtOnce) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    const int answersBefore = simulator.count(0, recsim::Direction::kIn, kPacketAlive);
    ASSERT_EQ(simulator.sendProbe(0), 1);
    ASSERT_TRUE(simulator.waitUntil(
        [&] { return simulator.count(0, recsim::Direction::kIn, kPacketAlive) == answersBefore + 1; }, 10s));
    // The answer carries the value true (a probe would carry false), and it sets the client's
    // own probe flag.
    EXPECT_NE(simulator.transcriptText(0).find("in  type 7 length 4: answer"), std::string::npos)
        << simulator.transcriptText(0);
    EXPECT_TRUE(facade->sessionByHandle(handle).probePending());
}

TEST_F(SessionTest, SlowReaderFillsTheSendQueue) {
    simulator.setScenario(0, "slow-reader");
    const int handle = login();
    ASSERT_GE(handle, 0);
    Packet big;
    big.begin(0x0777);
    std::vector<std::uint8_t> payload(60000, 0x11);
    big.put(payload.data(), static_cast<int>(payload.size()));
    big.finish(true);
    bool overflowed = false;
    for (int i = 0; i < 2000 && !overflowed; ++i) {
        try {
            facade->sendPacket(handle, big, Priority::kNormal);
        } catch (const SendQueueOverflowException&) {
            overflowed = true;
        }
    }
    EXPECT_TRUE(overflowed);
}

// ---- facades

TEST_F(SessionTest, HandlesContinueTheProcessWideCount) {
    const int first = login();
    ASSERT_GE(first, 1000);
    SelectDispatcher otherDispatcher(4, 0, "Setup Dispatcher", 1);
    testing::TestFacade other(4, otherDispatcher);
    other.start();
    const int second = other.connect(target(0), nullptr);
    EXPECT_GT(second, first);
    other.waitFor(second, "loginOk");
    other.stop();
}

TEST_F(SessionTest, RequestsOnAClosedHandleAreRefused) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    facade->disconnect(handle);
    ASSERT_EQ(endReason(handle), 0);
    ASSERT_TRUE(facade->waitReleased(handle));
    Packet packet;
    packet.begin(0x0777);
    packet.finish(true);
    EXPECT_THROW(facade->sendPacket(handle, packet, Priority::kNormal), InvalidSessionHandleException);
    EXPECT_THROW(facade->sessionByHandle(handle), InvalidSessionHandleException);
    EXPECT_EQ(facade->state(handle), SessionState::kClosed);
    EXPECT_EQ(facade->freeSpace(handle), 0);
    EXPECT_FALSE(facade->hasRoom(handle, 1));
    facade->disconnect(handle);  // ignored
}

// A name the fake resolver does not know: nothing stays bound.
class NoNames final : public INameResolver {
public:
    NoNames() : _previous(setNameResolver(this)) {}
    ~NoNames() override { setNameResolver(_previous); }
    int resolve(const char*, std::string&) override { return EAI_NONAME; }

private:
    INameResolver* _previous;
};

TEST(FacadeBinding, AnUnresolvableNameOrAFullDispatcherLeavesNothingBound) {
    recsim::Simulator simulator(1);
    simulator.start();
    SelectDispatcher dispatcher(1, 0, "Live Dispatcher", 1);
    testing::TestFacade facade(2, dispatcher);
    facade.start();
    {
        NoNames resolver;
        EXPECT_THROW(facade.connect(SessionTarget("recorder.invalid", 9000, "admin", "1234"), nullptr),
                     SocketAddressInfoException);
    }
    const SessionTarget target("127.0.0.1", simulator.livePort(0), "admin", "1234");
    const int first = facade.connect(target, nullptr);
    ASSERT_GE(first, 0);
    EXPECT_EQ(facade.channelOf(first), 0);  // the slot the failed connect held is free again
    // One channel only: the second connect finds a free session but no free channel.
    EXPECT_EQ(facade.connect(target, nullptr), -1);
    EXPECT_EQ(facade.handleOf(1), -1);
    ASSERT_NE(facade.waitFor(first, "loginOk"), -1000);
    facade.disconnect(first);
    ASSERT_EQ(facade.waitFor(first, "disconnected"), 0);
    ASSERT_TRUE(facade.waitReleased(first));
    // Both slots usable again.
    const int again = facade.connect(target, nullptr);
    EXPECT_GE(again, 0);
    EXPECT_NE(facade.waitFor(again, "loginOk"), -1000);
    facade.stop();
}

TEST(FacadeBinding, AnExhaustedPoolAnswersMinusOneWithoutDrawingAHandle) {
    recsim::Simulator simulator(1);
    simulator.start();
    SelectDispatcher dispatcher(4, 0, "Live Dispatcher", 1);
    testing::TestFacade facade(2, dispatcher);
    facade.start();
    const SessionTarget target("127.0.0.1", simulator.livePort(0), "admin", "1234");
    const int a = facade.connect(target, nullptr);
    const int b = facade.connect(target, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_EQ(b, a + 1);
    EXPECT_EQ(facade.connect(target, nullptr), -1);
    facade.disconnect(a);
    ASSERT_EQ(facade.waitFor(a, "disconnected"), 0);
    ASSERT_TRUE(facade.waitReleased(a));
    EXPECT_EQ(facade.connect(target, nullptr), b + 1);
    facade.stop();
}

// The disconnection is told before its session is released: a connect made as soon as the
// notice arrives must wait for the release, not find the pool exhausted.
TEST(FacadeBinding, AConnectMadeOnTheDisconnectionNoticeGetsTheSessionBeingReleased) {
    recsim::Simulator simulator(1);
    simulator.start();
    SelectDispatcher dispatcher(1, 0, "Live Dispatcher", 1);
    testing::TestFacade facade(1, dispatcher);
    facade.start();
    const SessionTarget target("127.0.0.1", simulator.livePort(0), "admin", "1234");
    int handle = facade.connect(target, nullptr);
    for (int round = 0; round < 100; ++round) {
        ASSERT_GE(handle, 0) << round;
        ASSERT_NE(facade.waitFor(handle, "loginOk"), -1000) << round;
        facade.disconnect(handle);
        ASSERT_EQ(facade.waitFor(handle, "disconnected"), 0) << round;
        handle = facade.connect(target, nullptr);
    }
    facade.stop();
}

// ---- one bad recorder among 64

class SixtyFourRecorders : public RecorderFixture {
protected:
    SixtyFourRecorders() : RecorderFixture(64, 64) {}
};

TEST_F(SixtyFourRecorders, AMalformedPacketClosesOnlyItsOwnSession) {
    std::vector<int> handles;
    for (int recorder = 0; recorder < 64; ++recorder) {
        handles.push_back(login(recorder));
        ASSERT_GE(handles.back(), 0) << recorder;
    }
    for (const char* fault : {"cut-fin", "unterminated-string=fin", "bad-magic=logged-in"}) {
        simulator.clearScenario(13);
        simulator.setScenario(13, fault);
        facade->disconnect(handles[13]);  // the healthy first one; later the faulty one, already closed
        ASSERT_NE(endReason(handles[13]), -1000) << fault;
        ASSERT_TRUE(facade->waitReleased(handles[13]));
        handles[13] = connect(13);
        ASSERT_EQ(endReason(handles[13]), 303) << fault;
        for (int recorder = 0; recorder < 64; ++recorder) {
            if (recorder == 13) {
                continue;
            }
            ASSERT_EQ(facade->state(handles[static_cast<std::size_t>(recorder)]), SessionState::kConnected)
                << fault;
        }
        // The others still answer their recorders' probes.
        for (int recorder = 0; recorder < 64; recorder += 9) {
            if (recorder == 13) {
                continue;
            }
            const int before = simulator.count(recorder, recsim::Direction::kIn, kPacketAlive);
            ASSERT_EQ(simulator.sendProbe(recorder), 1);
            ASSERT_TRUE(simulator.waitUntil(
                [&] { return simulator.count(recorder, recsim::Direction::kIn, kPacketAlive) > before; },
                10s))
                << recorder;
        }
    }
}

}  // namespace
}  // namespace network
