#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "network/protocol/ChannelRecord.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/live/LiveMessages.h"
#include "tests/network/FakeLiveControl.h"
#include "tools/recsim/Simulator.h"

namespace network {
namespace {

using namespace std::chrono_literals;
using foundation::BitMask32;
using recsim::Direction;
using testing::FakeLiveControl;

SessionTarget targetOf(const recsim::Simulator& simulator, int recorder) {
    return SessionTarget("127.0.0.1", simulator.livePort(recorder), std::string(recsim::kDefaultUser),
                         std::string(recsim::kDefaultPassword));
}

class LiveClientTest : public ::testing::Test {
protected:
    explicit LiveClientTest(int recorders = 1) : simulator(recorders), control(std::max(recorders, 4)) {}
    void SetUp() override { simulator.start(); }

    // Connects as the control does (attachment 0) and waits for the login message.
    int login(int recorder = 0) {
        const int handle = control.client->connect(targetOf(simulator, recorder), nullptr);
        if (handle < 0 || control.pumpUntil(kLiveLoggedIn, handle) == nullptr) {
            return -1;
        }
        return handle;
    }

    recsim::Simulator simulator;
    FakeLiveControl control;
};

TEST_F(LiveClientTest, LoginFillsTheRecordAndPostsTheMessages) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    const int slot = control.client->channelOf(handle);
    ChannelRecord& record = control.client->record(slot);
    EXPECT_TRUE(record.connected());
    EXPECT_EQ(record.loginCode(), 1);
    EXPECT_TRUE(record.isLoggedIn());
    EXPECT_EQ(record.loginValue1() & 2, 2);  // the recorder supports PTZ
    const platform::UiMessage* info = control.pumpUntil(kLiveSystemInfo, handle);
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->payloadAs<RemoteSystemInfo>(), nullptr);
    EXPECT_GT(info->payloadAs<RemoteSystemInfo>()->cameraCount, 0);

    ASSERT_EQ(simulator.sendFin(0, 5, "bye", 77), 1);
    const platform::UiMessage* fin = control.pumpUntil(kLiveFin, handle);
    ASSERT_NE(fin, nullptr);
    ASSERT_NE(fin->payloadAs<FinOption>(), nullptr);
    EXPECT_STREQ(fin->payloadAs<FinOption>()->text, "bye");
    EXPECT_EQ(fin->payloadAs<FinOption>()->value, 77);
}

// Mask updates: what goes to the recorder, and whether the listener hears of the audio change.
TEST_F(LiveClientTest, MaskUpdatesByConnectionStateAndMask) {
    const int loggedIn = login();
    ASSERT_GE(loggedIn, 0);
    simulator.setScenario(0, "silence");  // the next connection never gets past its handshake
    const int handshaking = control.client->connect(targetOf(simulator, 0), nullptr);
    ASSERT_GE(handshaking, 0);
    ASSERT_TRUE(simulator.waitUntil([&] { return simulator.openConnections(0) == 2; }, 10s));
    const int unknown = 999999;

    struct Case {
        const char* what;
        int handle;
        std::uint32_t mask;
        int videoSent;  // how many 259 the recorder has after the update
        int audioSent;
    };
    const Case cases[] = {
        {"logged in, new mask", loggedIn, 0x3, 1, 1},     {"logged in, same mask", loggedIn, 0x3, 1, 1},
        {"logged in, another mask", loggedIn, 0x5, 2, 2}, {"handshaking", handshaking, 0x7, 2, 2},
        {"unknown handle", unknown, 0x7, 2, 2},
    };
    std::size_t stops = 0;
    for (const Case& c : cases) {
        control.client->updateVideoChannelMask(c.handle, BitMask32(c.mask));
        control.client->updateAudioChannelMask(c.handle, BitMask32(c.mask));
        ASSERT_TRUE(simulator.waitUntil(
            [&] {
                return simulator.count(0, Direction::kIn, kPacketVideoMask) == c.videoSent &&
                       simulator.count(0, Direction::kIn, kPacketAudioMask) == c.audioSent;
            },
            5s))
            << c.what;
        // The listener is told of every audio update, on this thread.
        ASSERT_EQ(control.listener.audioStops.size(), ++stops) << c.what;
        EXPECT_EQ(control.listener.audioStops.back().thread, foundation::Thread::currentThreadId());
        EXPECT_EQ(control.listener.audioStops.back().mask, c.mask);
    }
    const int slot = control.client->channelOf(loggedIn);
    EXPECT_EQ(control.client->record(slot).videoMask().value(), 0x5u);
    EXPECT_EQ(control.client->record(control.client->channelOf(handshaking)).videoMask().value(), 0u);
}

TEST_F(LiveClientTest, ARecordersOwnCloseKeepsItsReason) {
    simulator.setScenario(0, "close-after=0");
    const int handle = login();
    ASSERT_GE(handle, 0);
    const platform::UiMessage* closed = control.pumpUntil(kLiveDisconnected, handle);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->lParam, 102);
    EXPECT_FALSE(control.client->record(0).connected());
}

// The recorder closes while the client's last requests still wait unread in its socket: the
// client still sees the recorder's orderly close, not a reset.
TEST_F(LiveClientTest, ARecordersOwnCloseWithTheClientsRequestsUnreadKeepsItsReason) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    simulator.setScenario(0, "slow-reader");
    control.client->updateVideoChannelMask(handle, BitMask32(0x5));
    control.client->updateAudioChannelMask(handle, BitMask32(0x3));
    simulator.setScenario(0, "close-after=0");
    const platform::UiMessage* closed = control.pumpUntil(kLiveDisconnected, handle);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->lParam, 102) << simulator.transcriptText(0);
}

TEST_F(LiveClientTest, RequestsOnHandlesThatAreNotLoggedInAreDropped) {
    const int handle = login();
    ASSERT_GE(handle, 0);
    CameraPtzCommand ptz;
    ptz.command = 1;
    AlarmCommand alarm;
    alarm.alarm = 2;
    alarm.on = true;
    control.client->sendPtzCommand(999999, ptz);      // unknown: nothing, no throw
    control.client->sendAlarmCommand(handle, alarm);  // logged in: sent
    control.client->sendPtzCommand(handle, ptz);
    control.client->sendVoiceCommand(handle, VoiceControlCommand(VoiceControlCommand::kInitiation));
    ASSERT_TRUE(simulator.waitUntil(
        [&] {
            return simulator.count(0, Direction::kIn, kPacketAlarm) == 1 &&
                   simulator.count(0, Direction::kIn, kPacketPtz) == 1 &&
                   simulator.count(0, Direction::kIn, kPacketVoice) == 1;
        },
        5s));
    EXPECT_THROW(control.client->sendMediaCapability(handle, MediaCapability()), UnsupportedPacketException);
    EXPECT_THROW(control.client->LiveClientFacade::sendPtzCommand(999999, ptz),
                 InvalidSessionHandleException);
}

TEST_F(LiveClientTest, TheRecordIsBoundBeforeTheConnectionCanComplete) {
    for (int round = 0; round < 20; ++round) {
        const int handle = control.client->connect(targetOf(simulator, 0), nullptr);
        ASSERT_GE(handle, 0);
        ASSERT_NE(control.pumpUntil(kLiveLoggedIn, handle), nullptr);
        const int slot = control.client->channelOf(handle);
        ASSERT_EQ(control.client->attachment(handle), &control.client->record(slot));
        EXPECT_TRUE(control.client->record(slot).connected());
        control.client->disconnect(handle);
        ASSERT_NE(control.pumpUntil(kLiveDisconnected, handle), nullptr);
        while (control.client->channelOf(handle) >= 0) {
            std::this_thread::sleep_for(1ms);
        }
    }
}

// A connect whose socket cannot be set up answers the failure and leaves the slot unbound: the
// user's disconnectAll cannot mark it, so the slot's next connection keeps the recorder's reason.
TEST_F(LiveClientTest, AConnectWithoutADescriptorLeavesNothingForTheNextConnection) {
    // The socket's set-up fails as when the process is out of descriptors.
    control.dispatcher->setChannelConfigurator(
        [](SocketHandle) { throw foundation::SystemException(EMFILE); });
    EXPECT_THROW(control.client->connect(targetOf(simulator, 0), nullptr), foundation::SystemException);
    control.dispatcher->setChannelConfigurator(nullptr);
    EXPECT_EQ(control.client->handleOf(0), -1);
    control.client->disconnectAll();  // a handle still bound would mark the slot's record

    // Slot 0 again, the first free one.
    simulator.setScenario(0, "close-after=0");
    const int handle = login();
    ASSERT_GE(handle, 0);
    const platform::UiMessage* closed = control.pumpUntil(kLiveDisconnected, handle);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->lParam, 102);
}

class SixtyFourLiveRecorders : public LiveClientTest {
protected:
    SixtyFourLiveRecorders() : LiveClientTest(64) {}
};

TEST_F(SixtyFourLiveRecorders, DisconnectAllReports301ForEveryConnection) {
    std::vector<int> handles;
    for (int recorder = 0; recorder < 64; ++recorder) {
        handles.push_back(control.client->connect(targetOf(simulator, recorder), nullptr));
    }
    for (int handle : handles) {
        ASSERT_NE(control.pumpUntil(kLiveLoggedIn, handle), nullptr);
    }
    control.client->disconnectAll();
    for (int handle : handles) {
        const platform::UiMessage* closed = control.pumpUntil(kLiveDisconnected, handle);
        ASSERT_NE(closed, nullptr);
        EXPECT_EQ(closed->lParam, 301);
    }
    EXPECT_EQ(control.messagesOf(kLiveDisconnected).size(), 64u);
}

// A slot's record from one connection to the next. The race the record closes (a mask checked
// against a logged-in connection and stored after its close) is one locked step now, with no
// seam between; these pin what makes it harmless: nothing of a connection outlives its binding,
// and writes that name another connection change nothing.
void bindLoggedIn(ChannelRecord& record, int handle) {
    record.bind(handle);
    record.setConnected(true);
    record.setLogin(1, 2, 3);
}

TEST(ChannelRecordLifetime, BindingStartsTheNextConnectionFromAClearedRecord) {
    ChannelRecord record;
    bindLoggedIn(record, 7);
    ASSERT_TRUE(record.updateVideoMask(7, BitMask32(0x1)));
    ASSERT_TRUE(record.updateAudioMask(7, BitMask32(0x2)));
    ASSERT_TRUE(record.requestClose(7));

    record.bind(8);  // whatever the old connection left, as when its end raced a write
    EXPECT_EQ(record.handle(), 8);
    EXPECT_FALSE(record.connected());
    EXPECT_FALSE(record.userRequested());
    EXPECT_EQ(record.loginCode(), 0);
    EXPECT_EQ(record.videoMask().value(), 0u);
    EXPECT_EQ(record.audioMask().value(), 0u);
    record.setConnected(true);
    record.setLogin(1, 2, 3);
    EXPECT_TRUE(record.updateVideoMask(8, BitMask32(0x1))) << "the next connection's first update is sent";
    EXPECT_TRUE(record.updateAudioMask(8, BitMask32(0x2)));
}

TEST(ChannelRecordLifetime, WritesForAnotherConnectionChangeNothing) {
    struct Case {
        const char* name;
        int boundTo;  // ChannelRecord::kNoConnection: ended
        int writer;
    };
    for (const Case c : {Case{"ended", ChannelRecord::kNoConnection, 7}, Case{"rebound", 8, 7},
                         Case{"no handle", 8, ChannelRecord::kNoConnection}}) {
        SCOPED_TRACE(c.name);
        ChannelRecord record;
        bindLoggedIn(record, 7);
        record.end();
        if (c.boundTo != ChannelRecord::kNoConnection) {
            bindLoggedIn(record, c.boundTo);
        }
        EXPECT_FALSE(record.updateVideoMask(c.writer, BitMask32(0x1)));
        EXPECT_FALSE(record.updateAudioMask(c.writer, BitMask32(0x1)));
        EXPECT_FALSE(record.requestClose(c.writer));
        EXPECT_EQ(record.videoMask().value(), 0u);
        EXPECT_EQ(record.audioMask().value(), 0u);
        EXPECT_FALSE(record.end()) << "the user's close of another connection";
    }
}

TEST(UiLoop, UndeliveredPayloadsAreFreedWithTheLoop) {
    auto loop = std::make_unique<platform::HeadlessUiLoop>();
    for (int i = 0; i < 10; ++i) {
        loop->post(kLiveFin, i, 0, platform::makePayload(std::make_unique<FinOption>()));
        CameraInfo info;
        info.count = 16;
        loop->post(kLiveCameraInfo, i, 0, platform::makePayload(info.clone()));
    }
    EXPECT_EQ(loop->pending(), 20u);
    testing::MessageRecorder recorder;
    loop->setHandler(&recorder);
    ASSERT_TRUE(loop->pumpOne(0ms));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_NE(recorder.messages[0].payloadAs<FinOption>(), nullptr);
    EXPECT_EQ(recorder.messages[0].payloadAs<ICameraInfo>(), nullptr);  // another record's type
    loop.reset();  // LeakSanitizer checks the 19 left behind
}

}  // namespace
}  // namespace network
