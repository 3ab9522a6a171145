// The live client as the control runs it (FakeLiveControl) against the in-process simulator's
// live service: frames of many cameras end to end, every live message with its record, the
// recorder's misbehaviour switches, and Cleanup under a full media queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "network/protocol/SessionAliveChecker.h"
#include "network/protocol/live/LiveMessages.h"
#include "tests/network/FakeLiveControl.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HangGuard.h"
#include "tests/support/ManualClock.h"
#include "tools/recsim/LiveWire.h"
#include "tools/recsim/Simulator.h"

namespace network {
namespace {

using namespace std::chrono_literals;
using foundation::BitMask32;
using Bytes = std::vector<std::uint8_t>;
using Frame = testing::RecordingLiveListener::Frame;
using recsim::PortKind;

const std::string kStream = std::string(TORVO_FIXTURES_DIR) + "/cam704.264";

recsim::SimulatorOptions liveOptions(int recorders, int cameras, bool video, int keptUnits = 0) {
    recsim::SimulatorOptions options;
    options.recorders = recorders;
    options.live.emplace();
    options.live->cameras = cameras;
    options.live->streamPath = video ? kStream : "";
    options.live->keptAccessUnits = keptUnits;
    return options;
}

// Frames as fast as the client takes them, for tests that count frames and do not look at when
// they came.
recsim::SimulatorOptions unpaced(recsim::SimulatorOptions options) {
    options.live->paced = false;
    return options;
}

// The ids of one camera of one connection, in arrival order.
std::vector<std::uint64_t> idsOf(const std::vector<Frame>& frames, int handle, int channel) {
    std::vector<std::uint64_t> ids;
    for (const Frame& frame : frames) {
        if (frame.handle == handle && frame.channel == channel && frame.kind == codec::MediaFrame::kVideo) {
            ids.push_back(frame.id);
        }
    }
    return ids;
}

// 1, 2, ... last, without the ids left out.
std::vector<std::uint64_t> sequence(std::uint64_t last, const std::set<std::uint64_t>& without = {}) {
    std::vector<std::uint64_t> ids;
    for (std::uint64_t id = 1; id <= last; ++id) {
        if (without.count(id) == 0) {
            ids.push_back(id);
        }
    }
    return ids;
}

// A simulator and the control's live parts (dispatcher, queue, client, window, listener).
class LiveEndToEnd : public ::testing::Test {
protected:
    // Enough for the most recorders a test starts, each with a connection closing beside its
    // next.
    static constexpr int kSockets = 8;

    void start(recsim::SimulatorOptions options) {
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        control = std::make_unique<testing::FakeLiveControl>(kSockets);
    }
    void TearDown() override {
        control.reset();  // the client's sessions end before the recorders go
        simulator.reset();
    }

    // Connects as the control does (attachment 0) and waits for the login message.
    int login(int recorder) {
        const int handle = control->client->connect(
            SessionTarget("127.0.0.1", simulator->livePort(recorder), std::string(recsim::kDefaultUser),
                          std::string(recsim::kDefaultPassword)),
            nullptr);
        if (handle < 0 || control->pumpUntil(kLiveLoggedIn, handle) == nullptr) {
            return -1;
        }
        return handle;
    }

    // Pumps the window until the condition holds; false after the time-out.
    bool pumpWhile(const std::function<bool()>& notYet, std::chrono::milliseconds timeout = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + testing::hangGuard(timeout);
        while (notYet()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            control->window.pumpOne(10ms);
        }
        return true;
    }

    std::size_t framesOf(int handle, int channel) const {
        return control->listener.videoIds(handle, channel).size();
    }

    // The messages of the id posted for the handle so far.
    std::vector<const platform::UiMessage*> messagesFor(std::uint32_t id, int handle) {
        std::vector<const platform::UiMessage*> mine;
        for (const platform::UiMessage* message : control->messagesOf(id)) {
            if (message->wParam == handle) {
                mine.push_back(message);
            }
        }
        return mine;
    }

    // ---- the message table: what the recorder sends and the record each message carries
    struct RecordCase {
        const char* what;
        std::function<void()> provoke;
        std::uint32_t message;
        std::function<void(const platform::UiMessage&)> check;
    };
    void sendLive(const std::function<void(Packet&)>& write);
    void expectTheRecordsSentAfterLogin(int handle);
    // What the recorder sends when provoked: any record through the simulator's writers, the
    // answers to the client's commands, a FIN.
    std::vector<RecordCase> provokedRecords(int handle);
    void runRecordCase(int handle, const RecordCase& c);
    // Subtypes without a record post nothing: the records sent after them arrive alone.
    void expectSubtypesWithoutARecordPostNothing(int handle);
    static const ICameraInfo& cameraOf(const platform::UiMessage& m);
    static const INetEventInfo& eventOf(const platform::UiMessage& m);

    // ---- the misbehaviour table: recorder 0 misbehaves while the others stream
    struct Run {
        int handle = -1;
        std::optional<std::uint64_t> faultId;  // the spoiled frame's id
        std::vector<std::uint64_t> ids;        // camera 0's, as they arrived
        std::uint64_t droppedFrames = 0;       // more than before the case
        std::uint64_t droppedRecords = 0;
        std::optional<Frame> faulted;  // the spoiled frame as it arrived, when it did
    };
    struct SwitchCase {
        const char* switches;
        const char* fault;  // the switch name the simulator lists for the spoiled frame, or nullptr
        std::function<void(int handle)> provoke;
        std::function<void(const Run&)> check;
    };
    std::vector<SwitchCase> misbehaviourCases();
    // One case on a fresh connection of recorder 0; the others must not notice.
    void runSwitchCase(const SwitchCase& c, const std::vector<int>& others);
    void cutRecord(std::uint16_t type, Bytes bytes);
    void expectOne(std::uint32_t id, int handle,
                   const std::function<void(const platform::UiMessage&)>& check);
    static const CameraInfo& cameraInfoOf(const platform::UiMessage& m);

    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<testing::FakeLiveControl> control;
};

// ---- frames end to end

TEST_F(LiveEndToEnd, SixteenCamerasInOrderAndCameraOneByteForByte) {
    constexpr int kUnits = 60;
    start(unpaced(liveOptions(4, 4, true, kUnits)));
    std::vector<int> handles;
    for (int recorder = 0; recorder < 4; ++recorder) {
        handles.push_back(login(recorder));
        ASSERT_GE(handles.back(), 0);
    }
    control->listener.keepVideoOf(handles[0], 0);
    for (const int handle : handles) {
        control->client->updateVideoChannelMask(handle, BitMask32(0xF));
    }
    ASSERT_TRUE(pumpWhile(
        [&] {
            for (const int handle : handles) {
                for (int camera = 0; camera < 4; ++camera) {
                    if (framesOf(handle, camera) < kUnits) {
                        return true;
                    }
                }
            }
            return false;
        },
        60s));
    // Unpaced, the cameras would stream on flat out for as long as the checks below take.
    for (const int handle : handles) {
        control->client->updateVideoChannelMask(handle, BitMask32(0));
    }

    // Every camera's frames arrive in order, none left out.
    const std::vector<Frame> frames = control->listener.frames();
    for (const int handle : handles) {
        for (int camera = 0; camera < 4; ++camera) {
            const auto ids = idsOf(frames, handle, camera);
            EXPECT_EQ(ids, sequence(ids.size())) << "handle " << handle << " camera " << camera;
        }
    }

    // Camera 1 of recorder 0: the coded data of its first kUnits frames is what the simulator sent.
    Bytes sent;
    const auto units = simulator->sentAccessUnits(0, 0);
    ASSERT_EQ(units.size(), static_cast<std::size_t>(kUnits));
    for (const auto& unit : units) {
        sent.insert(sent.end(), unit.begin(), unit.end());
    }
    std::size_t firstUnits = 0;
    int counted = 0;
    for (const Frame& frame : frames) {
        if (frame.handle == handles[0] && frame.channel == 0 && counted < kUnits) {
            firstUnits += frame.dataSize;
            ++counted;
        }
    }
    const Bytes all = control->listener.videoData();
    ASSERT_GE(all.size(), firstUnits);
    const Bytes received(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(firstUnits));
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "camera 1's data differs from the units the simulator sent";

    // The same through files: cmp against the simulator's dump, ffprobe decodes every frame.
    char folder[] = "/tmp/live-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string receivedPath = std::string(folder) + "/cam1.264";
    const std::string sentPath = std::string(folder) + "/sent.264";
    {
        std::ofstream out(receivedPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(received.data()),
                  static_cast<std::streamsize>(received.size()));
    }
    EXPECT_EQ(simulator->dumpAccessUnits(0, 0, sentPath), kUnits);
    const auto cmp = recsim::testing::runToEnd({CMP_PROGRAM, sentPath, receivedPath});
    EXPECT_EQ(cmp.status, 0) << cmp.output;
    const auto probe =
        recsim::testing::runToEnd({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-show_entries",
                                   "stream=nb_read_frames,width,height", "-of", "csv=p=0", receivedPath},
                                  {}, 60000);
    EXPECT_EQ(probe.status, 0);
    const auto& info = simulator->stream()->info();
    EXPECT_EQ(probe.output, std::to_string(info.width) + "," + std::to_string(info.height) + "," +
                                std::to_string(kUnits) + "\n");
    ::unlink(receivedPath.c_str());
    ::unlink(sentPath.c_str());
    ::rmdir(folder);
}

// A recorder numbers its live frames as it records them: each frame carries its index in its
// group (0 at the key frame, then 1, 2, ...) and the group's number, one more at each key frame.
// The client hands both on as they came, so the control sees what a recorder sends.
TEST_F(LiveEndToEnd, NonKeyFramesCarryTheirIndexInTheirGroupAndTheGroupsNumber) {
    constexpr std::size_t kFrames = 100;
    start(unpaced(liveOptions(1, 1, true)));
    const int handle = login(0);
    ASSERT_GE(handle, 0);
    control->client->updateVideoChannelMask(handle, BitMask32(0x1));
    ASSERT_TRUE(pumpWhile([&] { return framesOf(handle, 0) < kFrames; }, 60s));

    // The expected numbering, from the key flags of the stream the camera plays from its start.
    const auto& stream = *simulator->stream();
    std::vector<std::pair<std::uint16_t, std::uint32_t>> expected;
    std::uint32_t group = 0;
    std::uint16_t index = 0;
    for (std::size_t i = 0; i < kFrames; ++i) {
        if (stream.unit(i % stream.unitCount()).key) {
            ++group;
            index = 0;
        } else {
            ++index;
        }
        expected.emplace_back(index, group);
    }
    ASSERT_GE(group, 3u) << "the stream must hold several groups";
    std::vector<std::pair<std::uint16_t, std::uint32_t>> received;
    for (const Frame& frame : control->listener.frames()) {
        if (frame.handle == handle && frame.channel == 0 && frame.kind == codec::MediaFrame::kVideo &&
            received.size() < kFrames) {
            EXPECT_EQ(frame.key, frame.frameType == 0) << "id " << frame.id;
            received.emplace_back(frame.frameType, frame.group);
        }
    }
    EXPECT_EQ(received, expected);
}

// ---- messages

void LiveEndToEnd::sendLive(const std::function<void(Packet&)>& write) {
    Packet packet;
    write(packet);
    ASSERT_EQ(simulator->send(0, PortKind::kLive, packet, "test"), 1);
}

const ICameraInfo& LiveEndToEnd::cameraOf(const platform::UiMessage& m) {
    const ICameraInfo* record = m.payloadAs<ICameraInfo>();
    if (record == nullptr) {
        throw std::runtime_error("no camera record");
    }
    return *record;
}

const INetEventInfo& LiveEndToEnd::eventOf(const platform::UiMessage& m) {
    const INetEventInfo* record = m.payloadAs<INetEventInfo>();
    if (record == nullptr) {
        throw std::runtime_error("no event record");
    }
    return *record;
}

// What the recorder sends by itself after the login.
void LiveEndToEnd::expectTheRecordsSentAfterLogin(int handle) {
    const platform::UiMessage* message = control->pumpUntil(kLiveSystemInfo, handle);
    ASSERT_NE(message, nullptr);
    ASSERT_NE(message->payloadAs<RemoteSystemInfo>(), nullptr);
    // The recorder counts the cameras its camera list names.
    EXPECT_EQ(message->payloadAs<RemoteSystemInfo>()->cameraCount, 4);
    message = control->pumpUntil(kLiveCameraInfo, handle);
    ASSERT_NE(message, nullptr);
    const auto* cameras = dynamic_cast<const CameraInfo*>(message->payloadAs<ICameraInfo>());
    ASSERT_NE(cameras, nullptr);
    ASSERT_EQ(cameras->count, 4);
    EXPECT_STREQ(cameras->cameras[3].title, "CAM4");
    EXPECT_TRUE(cameras->cameras[2].ptzAvailable);
    EXPECT_FALSE(cameras->cameras[1].ptzAvailable);
    EXPECT_EQ(cameras->cameras[2].ptzValueB, 9600);
    message = control->pumpUntil(kLiveEvent, handle);
    ASSERT_NE(message, nullptr);
    ASSERT_NE(dynamic_cast<const EventInfo*>(message->payloadAs<INetEventInfo>()), nullptr);
    message = control->pumpUntil(kLiveAlarm, handle);
    ASSERT_NE(message, nullptr);
    const auto* alarms = dynamic_cast<const AlarmListCommand*>(message->payloadAs<IAlarmCommand>());
    ASSERT_NE(alarms, nullptr);
    ASSERT_EQ(alarms->count, 4);
    EXPECT_STREQ(alarms->entries[3].name, "ALARM4");
    for (const int nth : {1, 2}) {
        message = control->pumpUntil(kLivePtzPresetList, handle, 10s, nth);
        ASSERT_NE(message, nullptr);
        const auto* presets = message->payloadAs<CameraPtzPresetListCommand>();
        ASSERT_NE(presets, nullptr);
        EXPECT_EQ(presets->camera, nth == 1 ? 0 : 2);
        EXPECT_EQ(presets->count, 16);
        EXPECT_STREQ(presets->labels[15].data(), "PRESET 16");
    }
}

std::vector<LiveEndToEnd::RecordCase> LiveEndToEnd::provokedRecords(int handle) {
    CameraPtzPresetCommand store;
    store.camera = 2;
    store.operation = CameraPtzPresetCommand::kStore;
    store.preset = 5;
    std::strcpy(store.label, "DOOR");
    AlarmCommand alarmOn;
    alarmOn.alarm = 1;
    alarmOn.on = true;
    return {
        {"258/2", [=, this] { sendLive([](Packet& p) { recsim::writeCameraTitle(p, 1, "Gate"); }); },
         kLiveCameraInfo,
         [=, this](const platform::UiMessage& m) {
             const auto& title = dynamic_cast<const CameraTitleInfo&>(cameraOf(m));
             EXPECT_EQ(title.camera, 1);
             EXPECT_STREQ(title.title, "Gate");
         }},
        {"258/3", [=, this] { sendLive([](Packet& p) { recsim::writeCameraStatus(p, 2, 3); }); },
         kLiveCameraInfo,
         [=, this](const platform::UiMessage& m) {
             const auto& status = dynamic_cast<const CameraByteInfo&>(cameraOf(m));
             EXPECT_EQ(status.subtype(), 3);
             EXPECT_EQ(status.value, 3);
         }},
        {"258/4", [=, this] { sendLive([](Packet& p) { recsim::writeCameraCovert(p, 2, 4); }); },
         kLiveCameraInfo,
         [=, this](const platform::UiMessage& m) {
             const auto& covert = dynamic_cast<const CameraByteInfo&>(cameraOf(m));
             EXPECT_EQ(covert.subtype(), 4);
             EXPECT_EQ(covert.value, 4);
         }},
        {"258/5",
         [=, this] {
             sendLive([](Packet& p) { recsim::writeCameraPtzAvailable(p, {3, true, 1u, 2u, "PELCO-P"}); });
         },
         kLiveCameraInfo,
         [=, this](const platform::UiMessage& m) {
             const auto& ptz = dynamic_cast<const CameraPtzAvailableInfo&>(cameraOf(m));
             EXPECT_EQ(ptz.camera, 3);
             EXPECT_EQ(ptz.ptzValueB, 2);
             EXPECT_STREQ(ptz.ptzText, "PELCO-P");
         }},
        {"258/6", [=, this] { sendLive([](Packet& p) { recsim::writeCameraAudioAvailable(p, 0, true); }); },
         kLiveCameraInfo,
         [=, this](const platform::UiMessage& m) {
             EXPECT_TRUE(dynamic_cast<const CameraAudioAvailableInfo&>(cameraOf(m)).available);
         }},
        {"258/7", [=, this] { sendLive([](Packet& p) {
                                  recsim::writeCameraColor(p, 0, {1, 2, 3, 4});
                              }); },
         kLiveCameraInfo,
         [=, this](const platform::UiMessage& m) {
             EXPECT_EQ(dynamic_cast<const CameraColorInfo&>(cameraOf(m)).colors,
                       (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
         }},
        {"262/2",
         [=, this] {
             sendLive([](Packet& p) { recsim::writeEventBits(p, recsim::kMotionEvent, {1, 0, 0, 0, 4}); });
         },
         kLiveEvent,
         [=, this](const platform::UiMessage& m) {
             const auto& motion = dynamic_cast<const MaskEventInfo&>(eventOf(m));
             EXPECT_EQ(motion.subtype(), 2);
             EXPECT_EQ(motion.first, 1);
             EXPECT_EQ(motion.mask.value(), 4u);
         }},
        {"262/3",
         [=, this] {
             sendLive([](Packet& p) { recsim::writeEventBits(p, recsim::kSensorEvent, {2, 0, 0, 0, 8}); });
         },
         kLiveEvent,
         [=, this](const platform::UiMessage& m) {
             const auto& sensor = dynamic_cast<const MaskEventInfo&>(eventOf(m));
             EXPECT_EQ(sensor.subtype(), 3);
             EXPECT_EQ(sensor.mask.value(), 8u);
         }},
        {"262/4",
         [=, this] {
             sendLive([](Packet& p) { recsim::writeEventBits(p, recsim::kTextInEvent, {3, 0, 0, 0, 1}); });
         },
         kLiveEvent,
         [=, this](const platform::UiMessage& m) {
             const auto& textIn = dynamic_cast<const MaskEventInfo&>(eventOf(m));
             EXPECT_EQ(textIn.subtype(), 4);
             EXPECT_EQ(textIn.first, 3);
         }},
        {"262/5", [=, this] { sendLive([](Packet& p) {
                                  recsim::writeSystemEvent(p, {false, true});
                              }); },
         kLiveEvent,
         [=, this](const platform::UiMessage& m) {
             EXPECT_TRUE(dynamic_cast<const SystemEventInfo&>(eventOf(m)).flags[1]);
         }},
        {"260/4 answering the client's preset store",
         [=, this] { control->client->sendPtzCommand(handle, store); }, kLivePtzPresetList,
         [=, this](const platform::UiMessage& m) {
             const auto* presets = m.payloadAs<CameraPtzPresetListCommand>();
             ASSERT_NE(presets, nullptr);
             EXPECT_EQ(presets->camera, 2);
             EXPECT_STREQ(presets->labels[5].data(), "DOOR");
         }},
        {"263/1 answering the client's alarm command",
         [=, this] { control->client->sendAlarmCommand(handle, alarmOn); }, kLiveAlarm,
         [=, this](const platform::UiMessage& m) {
             const auto* alarm = dynamic_cast<const AlarmCommand*>(m.payloadAs<IAlarmCommand>());
             ASSERT_NE(alarm, nullptr);
             EXPECT_EQ(alarm->alarm, 1);
             EXPECT_TRUE(alarm->on);
             EXPECT_STREQ(alarm->name, "ALARM2");
         }},
        {"268/4 answering the voice initiation",
         [=, this] {
             control->client->sendVoiceCommand(handle, VoiceControlCommand(VoiceControlCommand::kInitiation));
         },
         kLiveVoiceReady,
         [=, this](const platform::UiMessage& m) {
             const auto* ready = m.payloadAs<VoiceReadyCommand>();
             ASSERT_NE(ready, nullptr);
             EXPECT_EQ(ready->codec, 1);
             EXPECT_EQ(ready->sampleRate(), 8000);
             EXPECT_EQ(ready->value, recsim::kVoiceChunkBytes);
             EXPECT_EQ(std::memcmp(ready->codecInfo.data(), "T.I.816x", 8), 0);
         }},
        {"268/5 answering the voice finish",
         [=, this] {
             control->client->sendVoiceCommand(handle, VoiceControlCommand(VoiceControlCommand::kFinish));
         },
         kLiveVoiceStopped,
         [=, this](const platform::UiMessage& m) {
             const auto* stopped = m.payloadAs<VoiceStoppedCommand>();
             ASSERT_NE(stopped, nullptr);
             EXPECT_EQ(stopped->reason, 20);
         }},
        {"FIN", [=, this] { ASSERT_EQ(simulator->sendFin(0, -3, "going down", 9), 1); }, kLiveFin,
         [=, this](const platform::UiMessage& m) {
             const auto* fin = m.payloadAs<FinOption>();
             ASSERT_NE(fin, nullptr);
             EXPECT_EQ(fin->reason, -3);
             EXPECT_STREQ(fin->text, "going down");
             EXPECT_EQ(fin->value, 9);
         }},
    };
}

void LiveEndToEnd::runRecordCase(int handle, const RecordCase& c) {
    SCOPED_TRACE(c.what);
    const int nth = static_cast<int>(messagesFor(c.message, handle).size()) + 1;
    c.provoke();
    const platform::UiMessage* message = control->pumpUntil(c.message, handle, 10s, nth);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->lParam, 0);
    c.check(*message);
}

void LiveEndToEnd::expectSubtypesWithoutARecordPostNothing(int handle) {
    const std::size_t cameraMessages = messagesFor(kLiveCameraInfo, handle).size();
    const std::size_t eventMessages = messagesFor(kLiveEvent, handle).size();
    sendLive([](Packet& p) { recsim::writeSubtypeBytes(p, recsim::kTypeCamera, 8, Bytes(4, 0)); });
    sendLive([](Packet& p) { recsim::writeSubtypeBytes(p, recsim::kTypeEvent, 9, Bytes(8, 0)); });
    sendLive([](Packet& p) { recsim::writeCameraTitle(p, 0, "after 258/8"); });
    sendLive([](Packet& p) { recsim::writeSystemEvent(p, {true}); });
    ASSERT_NE(control->pumpUntil(kLiveEvent, handle, 10s, static_cast<int>(eventMessages) + 1), nullptr);
    const auto cameraAfter = messagesFor(kLiveCameraInfo, handle);
    ASSERT_EQ(cameraAfter.size(), cameraMessages + 1);
    EXPECT_STREQ(dynamic_cast<const CameraTitleInfo&>(cameraOf(*cameraAfter.back())).title, "after 258/8");
    const auto eventAfter = messagesFor(kLiveEvent, handle);
    ASSERT_EQ(eventAfter.size(), eventMessages + 1);
    EXPECT_EQ(eventOf(*eventAfter.back()).subtype(), 5);
    EXPECT_EQ(control->client->droppedRecords(), 0u);
}

TEST_F(LiveEndToEnd, EveryLiveMessageCarriesItsRecord) {
    start(liveOptions(1, 4, false));
    const int handle = login(0);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(control->pumpUntil(kLiveLoggedIn, handle)->lParam, 0);
    ASSERT_NO_FATAL_FAILURE(expectTheRecordsSentAfterLogin(handle));
    for (const RecordCase& c : provokedRecords(handle)) {
        ASSERT_NO_FATAL_FAILURE(runRecordCase(handle, c));
    }
    ASSERT_NO_FATAL_FAILURE(expectSubtypesWithoutARecordPostNothing(handle));

    // The recorder's own close: its reason, not the user's 301.
    simulator->setScenario(0, "close-after=0");
    const platform::UiMessage* message = control->pumpUntil(kLiveDisconnected, handle);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->lParam, 102);
    EXPECT_EQ(message->payload, nullptr);
}

// What the client's requests carry reaches the recorder field for field.
TEST_F(LiveEndToEnd, RequestsReachTheRecorderIntact) {
    start(liveOptions(1, 4, false));
    const int handle = login(0);
    ASSERT_GE(handle, 0);
    control->client->updateVideoChannelMask(handle, BitMask32(0x5));
    control->client->updateAudioChannelMask(handle, BitMask32(0x3));
    CameraPtzCommand ptz;
    ptz.camera = 3;
    ptz.command = 13;
    ptz.argument = CameraPtzCommand::kContinue;
    control->client->sendPtzCommand(handle, ptz);
    CameraPtzPresetCommand move;
    move.camera = 2;
    move.operation = CameraPtzPresetCommand::kMove;
    move.preset = 7;
    control->client->sendPtzCommand(handle, move);
    AlarmCommand alarm;
    alarm.alarm = 2;
    alarm.on = true;
    control->client->sendAlarmCommand(handle, alarm);
    Bytes coded(320);
    for (std::size_t i = 0; i < coded.size(); ++i) {
        coded[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    }
    VoiceData voice;
    voice.data = coded.data();
    voice.length = static_cast<std::uint16_t>(coded.size());
    control->client->sendVoiceCommand(handle, voice);
    ASSERT_TRUE(simulator->waitUntil([&] { return simulator->liveReceived(0).voiceData == 1; }, 10s));

    const recsim::LiveReceived received = simulator->liveReceived(0);
    EXPECT_EQ(received.videoMask, 0x5u);
    EXPECT_EQ(received.audioMask, 0x3u);
    EXPECT_EQ(received.ptzCommands, 1);
    EXPECT_EQ(received.ptzCommand.camera, 3);
    EXPECT_EQ(received.ptzCommand.command, 13);
    EXPECT_EQ(received.ptzCommand.argument, 1);
    EXPECT_EQ(received.ptzCommand.fourth, 0);
    EXPECT_EQ(received.presetCommands, 1);
    EXPECT_EQ(received.presetCommand.operation, 2);
    EXPECT_EQ(received.presetCommand.preset, 7);
    EXPECT_FALSE(received.presetCommand.label);
    EXPECT_EQ(received.alarmCommands, 1);
    EXPECT_EQ(received.alarmCommand.alarm, 2);
    EXPECT_TRUE(received.alarmCommand.on);
    EXPECT_FALSE(received.alarmCommand.first);
    EXPECT_FALSE(received.alarmCommand.third);
    EXPECT_TRUE(received.alarms[2]);
    EXPECT_EQ(received.badVoiceData, 0);
    EXPECT_EQ(received.voiceBytes, 320);
    EXPECT_EQ(received.lastVoiceData, coded);
    EXPECT_EQ(received.ignored, 0);
}

// ---- the recorder's misbehaviour switches

void LiveEndToEnd::cutRecord(std::uint16_t type, Bytes bytes) {
    Packet packet;
    const std::uint8_t subtype = bytes.front();
    bytes.erase(bytes.begin());
    recsim::writeSubtypeBytes(packet, type, subtype, bytes);
    ASSERT_EQ(simulator->send(0, PortKind::kLive, packet, "cut record"), 1);
}

void LiveEndToEnd::expectOne(std::uint32_t id, int handle,
                             const std::function<void(const platform::UiMessage&)>& check) {
    const auto found = messagesFor(id, handle);
    ASSERT_EQ(found.size(), 1u) << "message " << id;
    check(*found.front());
}

const CameraInfo& LiveEndToEnd::cameraInfoOf(const platform::UiMessage& m) {
    const auto* info = dynamic_cast<const CameraInfo*>(m.payloadAs<ICameraInfo>());
    if (info == nullptr) {
        throw std::runtime_error("no CameraInfo");
    }
    return *info;
}

std::vector<LiveEndToEnd::SwitchCase> LiveEndToEnd::misbehaviourCases() {
    return {
        // A frame whose lengths pass its payload is dropped and counted by the analyzer.
        {"overlong-frame", "overlong-frame", nullptr,
         [](const Run& run) {
             EXPECT_FALSE(run.faulted);
             EXPECT_EQ(run.ids, sequence(run.ids.back(), {*run.faultId}));
             EXPECT_EQ(run.droppedRecords, 1u);
         }},
        // An extension item past its area ends the walk; the frame is delivered without it.
        {"bad-extension", "bad-extension", nullptr,
         [](const Run& run) {
             ASSERT_TRUE(run.faulted);
             EXPECT_EQ(run.faulted->title, "CAM1");
             EXPECT_FALSE(run.faulted->hasItem7);
             EXPECT_EQ(run.ids, sequence(run.ids.back()));
             EXPECT_EQ(run.droppedRecords + run.droppedFrames, 0u);
         }},
        // Kind 2 is queued and dropped by the media dispatcher.
        {"kind2-frame", "kind2-frame", nullptr,
         [](const Run& run) {
             EXPECT_FALSE(run.faulted);
             EXPECT_EQ(run.ids, sequence(run.ids.back(), {*run.faultId}));
             EXPECT_EQ(run.droppedRecords + run.droppedFrames, 0u);
         }},
        // 600 KiB can never fit the 0x80000-byte queue: dropped, not waited for.
        {"big-key-frame", "big-key-frame", nullptr,
         [](const Run& run) {
             EXPECT_FALSE(run.faulted);
             EXPECT_EQ(run.ids, sequence(run.ids.back(), {*run.faultId}));
             EXPECT_EQ(run.droppedFrames, 1u);
         }},
        // 300000 bytes fit the queue and overrun a 0x40000-byte buffer: delivered whole.
        {"big-key-frame=300000", "big-key-frame", nullptr,
         [](const Run& run) {
             ASSERT_TRUE(run.faulted);
             EXPECT_EQ(run.faulted->dataSize, 300000u);
             EXPECT_TRUE(run.faulted->key);
             EXPECT_EQ(run.ids, sequence(run.ids.back()));
             EXPECT_EQ(run.droppedFrames, 0u);
         }},
        // The largest payload a session reads (0x100000 bytes): read, then dropped for the queue.
        {"max-frame", "max-frame", nullptr,
         [](const Run& run) {
             EXPECT_FALSE(run.faulted);
             EXPECT_EQ(run.ids, sequence(run.ids.back(), {*run.faultId}));
             EXPECT_EQ(run.droppedFrames, 1u);
         }},
        // Counts above 16: the first 16 kept, the rest consumed.
        {"camera-info-count=20", nullptr, nullptr,
         [this](const Run& run) {
             expectOne(kLiveCameraInfo, run.handle, [this](const platform::UiMessage& m) {
                 const CameraInfo& info = cameraInfoOf(m);
                 EXPECT_EQ(info.count, 16);
                 EXPECT_STREQ(info.cameras[15].title, "CAM16");
                 EXPECT_TRUE(info.hasPtzValuesB);
             });
             EXPECT_EQ(run.droppedRecords, 0u);
         }},
        {"camera-info-short", nullptr, nullptr,
         [this](const Run& run) {
             expectOne(kLiveCameraInfo, run.handle, [this](const platform::UiMessage& m) {
                 const CameraInfo& info = cameraInfoOf(m);
                 EXPECT_EQ(info.count, 2);
                 for (const auto& camera : info.cameras) {
                     EXPECT_EQ(camera.ptzValueA, -1);
                     EXPECT_EQ(camera.ptzValueB, -1);
                     EXPECT_STREQ(camera.ptzText, "");
                 }
             });
         }},
        {"preset-count=20", nullptr, nullptr,
         [this](const Run& run) {
             expectOne(kLivePtzPresetList, run.handle, [](const platform::UiMessage& m) {
                 ASSERT_NE(m.payloadAs<CameraPtzPresetListCommand>(), nullptr);
                 EXPECT_EQ(m.payloadAs<CameraPtzPresetListCommand>()->count, 16);
                 EXPECT_STREQ(m.payloadAs<CameraPtzPresetListCommand>()->labels[15].data(), "PRESET 16");
             });
             EXPECT_EQ(run.droppedRecords, 0u);
         }},
        {"preset-count=-1", nullptr, nullptr,
         [this](const Run& run) {
             expectOne(kLivePtzPresetList, run.handle, [](const platform::UiMessage& m) {
                 ASSERT_NE(m.payloadAs<CameraPtzPresetListCommand>(), nullptr);
                 EXPECT_EQ(m.payloadAs<CameraPtzPresetListCommand>()->count, 0);
             });
         }},
        {"alarm-count=20", nullptr, nullptr,
         [this](const Run& run) {
             expectOne(kLiveAlarm, run.handle, [](const platform::UiMessage& m) {
                 const auto* list = dynamic_cast<const AlarmListCommand*>(m.payloadAs<IAlarmCommand>());
                 ASSERT_NE(list, nullptr);
                 EXPECT_EQ(list->count, 16);
                 EXPECT_STREQ(list->entries[0].name, "ALARM1");
             });
             EXPECT_EQ(run.droppedRecords, 0u);
         }},
        // Subtypes without a record: nothing beyond the after-login records.
        {"camera-subtype=8", nullptr, nullptr,
         [this](const Run& run) {
             expectOne(kLiveCameraInfo, run.handle,
                       [this](const platform::UiMessage& m) { cameraInfoOf(m); });
         }},
        {"event-subtype=9", nullptr, nullptr,
         [this](const Run& run) {
             expectOne(kLiveEvent, run.handle, [](const platform::UiMessage& m) {
                 EXPECT_NE(dynamic_cast<const EventInfo*>(m.payloadAs<INetEventInfo>()), nullptr);
             });
         }},
        {"voice-busy", nullptr,
         [this](int handle) {
             control->client->sendVoiceCommand(handle, VoiceControlCommand(VoiceControlCommand::kInitiation));
             ASSERT_NE(control->pumpUntil(kLiveVoiceStopped, handle), nullptr);
         },
         [this](const Run& run) {
             expectOne(kLiveVoiceStopped, run.handle, [](const platform::UiMessage& m) {
                 ASSERT_NE(m.payloadAs<VoiceStoppedCommand>(), nullptr);
                 EXPECT_EQ(m.payloadAs<VoiceStoppedCommand>()->reason, 1);
             });
             EXPECT_TRUE(messagesFor(kLiveVoiceReady, run.handle).empty());
         }},
        // Records whose declared entries pass their payload: dropped, counted, nothing posted.
        {"", nullptr,
         [this](int) {
             const std::uint64_t dropped = control->client->droppedRecords();
             Bytes cameras{1, 20};
             cameras.resize(2 + 2 * 32, 'C');
             cutRecord(recsim::kTypeCamera, cameras);
             cutRecord(recsim::kTypePtz, Bytes{4, 0, 20, 'A'});
             cutRecord(recsim::kTypeAlarm, Bytes{2, 200});
             cutRecord(recsim::kTypeAlarm, Bytes{2, 0, 1, 1});
             // The records come on the session's own socket, but the frames the case waits for
             // may all be in before the client reads them.
             ASSERT_TRUE(pumpWhile([&] { return control->client->droppedRecords() < dropped + 4; }));
         },
         [this](const Run& run) {
             EXPECT_EQ(run.droppedRecords, 4u);
             EXPECT_EQ(messagesFor(kLiveCameraInfo, run.handle).size(), 1u);
             EXPECT_EQ(messagesFor(kLivePtzPresetList, run.handle).size(), 1u);  // camera 0's
             EXPECT_EQ(messagesFor(kLiveAlarm, run.handle).size(), 1u);
         }},
    };
}

void LiveEndToEnd::runSwitchCase(const SwitchCase& c, const std::vector<int>& others) {
    SCOPED_TRACE(*c.switches != '\0' ? c.switches : "cut records");
    simulator->clearScenario(0);
    // The misbehaving recorder does not wait for its frames' times: a fault that waits for the
    // next key frame comes at once. The others stay paced, beside it.
    simulator->setScenario(0, "unpaced");
    if (*c.switches != '\0') {
        simulator->setScenario(0, c.switches);
    }
    const std::uint64_t droppedFrames = control->client->droppedFrames();
    const std::uint64_t droppedRecords = control->client->droppedRecords();
    const std::size_t faults = simulator->liveChannel(0, 0).faults.size();
    std::vector<std::size_t> othersBefore;
    for (const int other : others) {
        othersBefore.push_back(framesOf(other, 0));
    }

    Run run;
    run.handle = login(0);
    ASSERT_GE(run.handle, 0);
    control->client->updateVideoChannelMask(run.handle, BitMask32(0x3));
    if (c.provoke) {
        c.provoke(run.handle);
    }
    if (c.fault != nullptr) {
        ASSERT_TRUE(
            simulator->waitUntil([&] { return simulator->liveChannel(0, 0).faults.size() > faults; }, 20s));
        const auto spoiled = simulator->liveChannel(0, 0).faults.back();
        EXPECT_EQ(spoiled.second, c.fault);
        run.faultId = static_cast<std::uint64_t>(spoiled.first);
    }
    // The misbehaving session streams on past the spoiled frame.
    const std::uint64_t until = run.faultId.value_or(0) + 10;
    ASSERT_TRUE(pumpWhile([&] {
        const auto ids = control->listener.videoIds(run.handle, 0);
        return ids.empty() || ids.back() < until;
    }));
    const std::vector<Frame> frames = control->listener.frames();
    run.ids = idsOf(frames, run.handle, 0);
    for (const Frame& frame : frames) {
        if (frame.handle == run.handle && frame.channel == 0 && run.faultId && frame.id == *run.faultId) {
            run.faulted = frame;
        }
    }
    run.droppedFrames = control->client->droppedFrames() - droppedFrames;
    run.droppedRecords = control->client->droppedRecords() - droppedRecords;
    c.check(run);

    EXPECT_TRUE(messagesFor(kLiveDisconnected, run.handle).empty());
    EXPECT_TRUE(control->client->record(control->client->channelOf(run.handle)).isLoggedIn());
    // The good recorders stream on beside it: each shows five more frames, none disconnected.
    // Waited for, not sampled: a loaded machine may not have drawn them by the bad run's end.
    for (std::size_t i = 0; i < others.size(); ++i) {
        EXPECT_TRUE(pumpWhile([&] { return framesOf(others[i], 0) < othersBefore[i] + 5; }))
            << "recorder " << i + 1 << " stopped at " << framesOf(others[i], 0) << " frames";
        EXPECT_TRUE(messagesFor(kLiveDisconnected, others[i]).empty()) << "recorder " << i + 1;
    }
    control->client->disconnect(run.handle);
    ASSERT_NE(control->pumpUntil(kLiveDisconnected, run.handle), nullptr);
    // The next case sends on every connection of recorder 0: this one must be gone there too.
    ASSERT_TRUE(simulator->waitUntil([&] { return simulator->openConnections(0) == 0; }, 20s));
}

// One recorder misbehaves (recorder 0, camera 0 the fault camera) while three others stream:
// each switch ends as the client is built to end it, the misbehaving session stays and streams
// on, and the others never notice.
TEST_F(LiveEndToEnd, MisbehavingRecorderSwitches) {
    start(liveOptions(4, 2, true));
    std::vector<int> others;
    for (int recorder = 1; recorder < 4; ++recorder) {
        others.push_back(login(recorder));
        ASSERT_GE(others.back(), 0);
        control->client->updateVideoChannelMask(others.back(), BitMask32(0x3));
    }

    for (const SwitchCase& c : misbehaviourCases()) {
        ASSERT_NO_FATAL_FAILURE(runSwitchCase(c, others));
    }
    // The well-behaved recorders' frames all came, in order.
    const std::vector<Frame> frames = control->listener.frames();
    for (const int other : others) {
        for (int camera = 0; camera < 2; ++camera) {
            const auto ids = idsOf(frames, other, camera);
            EXPECT_EQ(ids, sequence(ids.size())) << "handle " << other << " camera " << camera;
        }
    }
}

// ---- Cleanup under a full queue

// The control's Cleanup while its listener is so slow that the dispatcher thread waits in put on
// a full media queue: it must end (a watchdog aborts the test after 10 s) and, under the
// sanitizers, leave nothing behind.
TEST_F(LiveEndToEnd, CleanupFinishesWhileASlowListenerHoldsTheQueueFull) {
    start(liveOptions(2, 4, true));
    control->listener.delayMilliseconds = 100;
    for (int recorder = 0; recorder < 2; ++recorder) {
        const int handle = login(recorder);
        ASSERT_GE(handle, 0);
        control->client->updateVideoChannelMask(handle, BitMask32(0xF));
    }
    // 240 frames a second against 10: the queue fills within a second and stays full.
    ASSERT_TRUE(pumpWhile([&] { return control->queue->count() < 16; }));
    // No one takes from here on: the dispatcher fills the queue and waits in put.
    ASSERT_TRUE(simulator->waitUntil([&] { return control->queue->waitingProducers() > 0; }, 10s));
    ASSERT_EQ(control->queue->waitingProducers(), 1u);
    ASSERT_GE(control->queue->count(), 16u);

    auto cleanup = std::async(std::launch::async, [&] { control->cleanup(); });
    if (cleanup.wait_for(testing::hangGuard(10s)) != std::future_status::ready) {
        std::fprintf(stderr, "Cleanup did not finish within 10 s while the media queue was full\n");
        std::abort();
    }
    cleanup.get();
    EXPECT_EQ(control->client, nullptr);
}

// ---- a slot's record from one connection to the next

// The recorder closes each connection right after its login while another thread keeps
// changing the mask on that handle. The slot's next connection starts from a cleared record:
// its first mask update reaches the recorder and its frames arrive.
TEST_F(LiveEndToEnd, AMaskRacingTheCloseNeverReachesTheSlotsNextConnection) {
    start(unpaced(liveOptions(1, 1, true)));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        simulator->setScenario(0, "close-after=0");
        const int closing = control->client->connect(
            SessionTarget("127.0.0.1", simulator->livePort(0), std::string(recsim::kDefaultUser),
                          std::string(recsim::kDefaultPassword)),
            nullptr);
        ASSERT_GE(closing, 0);
        std::atomic<bool> racing{true};
        std::thread racer([&] {
            for (std::uint32_t n = 0; racing.load(); ++n) {
                control->client->updateVideoChannelMask(closing, BitMask32(1u + (n & 1u) * 2u));
            }
        });
        const bool closed =
            control->pumpUntil(kLiveDisconnected, closing, testing::hangGuard(30s)) != nullptr;
        racing = false;
        racer.join();
        ASSERT_TRUE(closed);
        ASSERT_TRUE(
            pumpWhile([&] { return control->client->channelOf(closing) >= 0; }, testing::hangGuard(30s)));

        simulator->clearScenario(0);
        const int masksBefore = simulator->count(0, recsim::Direction::kIn, kPacketVideoMask);
        const int handle = login(0);
        ASSERT_GE(handle, 0);
        const int slot = control->client->channelOf(handle);
        EXPECT_EQ(control->client->record(slot).videoMask().value(), 0u);
        control->client->updateVideoChannelMask(handle, BitMask32(0x1));
        EXPECT_TRUE(simulator->waitUntil(
            [&] { return simulator->count(0, recsim::Direction::kIn, kPacketVideoMask) == masksBefore + 1; },
            testing::hangGuard(30s)));
        EXPECT_TRUE(pumpWhile([&] { return framesOf(handle, 0) < 2; }, testing::hangGuard(30s)));
        control->client->disconnect(handle);
        ASSERT_NE(control->pumpUntil(kLiveDisconnected, handle, testing::hangGuard(30s)), nullptr);
        ASSERT_TRUE(
            pumpWhile([&] { return control->client->channelOf(handle) >= 0; }, testing::hangGuard(30s)));
    }
}

// ---- a listener that fails or stops taking

// Throws a foundation::Exception on each camera's third frame and std::bad_alloc on its fifth;
// counts every frame it was handed.
class FailingListener final : public ILiveListener {
public:
    void onAudioFrame(int, const codec::MediaFrame&) override {}
    void onAudioStopped(int, BitMask32) override {}
    void onVideoFrame(int handle, const codec::MediaFrame& frame) override {
        int seen = 0;
        {
            std::lock_guard lock(_mutex);
            seen = ++_seen[{handle, frame.channel()}];
        }
        _changed.notify_all();
        if (seen == 3) {
            throw foundation::Exception("the listener failed");
        }
        if (seen == 5) {
            throw std::bad_alloc();
        }
    }
    // Waits until every camera of every handle was handed at least the frames.
    bool waitForEvery(const std::vector<int>& handles, int cameras, int frames) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, testing::hangGuard(60s), [&] {
            for (int handle : handles) {
                for (int camera = 0; camera < cameras; ++camera) {
                    if (_seen[{handle, camera}] < frames) {
                        return false;
                    }
                }
            }
            return true;
        });
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::pair<int, int>, int> _seen;
};

// Blocks in its first frame until the test opens the gate: a consumer that has stopped taking.
class StalledListener final : public ILiveListener {
public:
    void onAudioFrame(int, const codec::MediaFrame&) override {}
    void onAudioStopped(int, BitMask32) override {}
    void onVideoFrame(int, const codec::MediaFrame&) override {
        std::unique_lock lock(_mutex);
        _stalled = true;
        _changed.notify_all();
        _changed.wait(lock, [&] { return _open; });
    }
    bool waitStalled() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, testing::hangGuard(60s), [&] { return _stalled; });
    }
    void open() {
        std::lock_guard lock(_mutex);
        _open = true;
        _changed.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _stalled = false;
    bool _open = false;
};

// The control's live parts around a listener of the test's choosing.
struct LiveParts : testing::RecordingWindow {
    LiveParts(ILiveListener& listener, std::uint32_t queueCount)
        : dispatcher(64, 0, "Live Dispatcher", 1), queue(0x80000, queueCount), client(dispatcher) {
        client.start(window, queue, 0x40000, listener);
    }
    int login(const recsim::Simulator& simulator, int which) {
        const int handle = client.connect(
            SessionTarget("127.0.0.1", simulator.livePort(which), std::string(recsim::kDefaultUser),
                          std::string(recsim::kDefaultPassword)),
            nullptr);
        if (handle < 0 || pumpUntil(kLiveLoggedIn, handle, testing::hangGuard(30s)) == nullptr) {
            return -1;
        }
        return handle;
    }

    SelectDispatcher dispatcher;
    netkit::BlockingQueue queue;
    LiveClient client;
};

TEST(LiveListenerFaults, AThrowingListenerLosesItsFrameAndEveryCameraGoesOn) {
    recsim::Simulator simulator(liveOptions(4, 4, true));
    simulator.start();
    FailingListener listener;
    LiveParts parts(listener, 0x7FFFFFFF);
    std::vector<int> handles;
    for (int recorder = 0; recorder < 4; ++recorder) {
        handles.push_back(parts.login(simulator, recorder));
        ASSERT_GE(handles.back(), 0);
        parts.client.updateVideoChannelMask(handles.back(), BitMask32(0xF));
    }
    EXPECT_TRUE(listener.waitForEvery(handles, 4, 8)) << "a camera stopped after its listener threw";
    EXPECT_EQ(parts.client.listenerFailures(), 2u * 16u);
    parts.client.stop();
}

// 64 recorders stream while the listener takes nothing: the queue fills, the dispatcher's
// worker waits in put, and stop must still end every connection and return.
TEST(LiveListenerFaults, StopReturnsWhileTheQueueIsFullAndTheListenerTakesNothing) {
    recsim::Simulator simulator(liveOptions(64, 1, true));
    simulator.start();
    StalledListener listener;
    LiveParts parts(listener, 4);
    // However the test ends, the client's stop must not wait on the gate for ever.
    const struct Opener {
        StalledListener& gated;
        ~Opener() { gated.open(); }
    } opener{listener};
    // All logged in before any streams: once the queue is full, the worker reads nothing more.
    std::vector<int> handles;
    for (int recorder = 0; recorder < 64; ++recorder) {
        handles.push_back(parts.login(simulator, recorder));
        ASSERT_GE(handles.back(), 0);
    }
    for (int handle : handles) {
        parts.client.updateVideoChannelMask(handle, BitMask32(0x1));
    }
    ASSERT_TRUE(listener.waitStalled());
    const auto deadline = std::chrono::steady_clock::now() + testing::hangGuard(60s);
    while (parts.queue.count() < 4 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(parts.queue.count(), 4u);

    auto stopped = std::async(std::launch::async, [&] { parts.client.stop(); });
    // The recorders see every connection end while the listener still takes nothing.
    const bool closed = simulator.waitUntil(
        [&] {
            for (int recorder = 0; recorder < 64; ++recorder) {
                if (simulator.openConnections(recorder) != 0) {
                    return false;
                }
            }
            return true;
        },
        testing::hangGuard(60s));
    EXPECT_TRUE(closed) << "stop waited for a consumer that takes nothing";
    listener.open();
    stopped.get();
}

// ---- a recorder's own close

// The alive checker on a clock the test moves: a recorder that falls silent is dropped with 312,
// and the live client reports that reason, not the user's 301.
class LiveAliveDrop : public ::testing::Test {
protected:
    void TearDown() override {
        clock.release();  // the checker may be asleep on it
        control.reset();
        simulator.stop();
        SessionAliveChecker::instance().setTimings(SessionAliveChecker::Timings{});
    }
    void advance(std::uint32_t milliseconds) {
        SessionAliveChecker& checker = SessionAliveChecker::instance();
        ASSERT_TRUE(clock.waitForSleeper());
        const std::uint64_t passes = checker.passes();
        ASSERT_TRUE(clock.advanceAndWait(milliseconds));
        ASSERT_GT(checker.passes(), passes);
    }

    testing::ManualClock clock{1000000};
    foundation::ScopedClock scopedClock{clock};
    recsim::Simulator simulator{liveOptions(1, 1, false)};
    std::unique_ptr<testing::FakeLiveControl> control = std::make_unique<testing::FakeLiveControl>(4);
};

TEST_F(LiveAliveDrop, ASilentRecorderIsReportedWith312) {
    SessionAliveChecker::instance().setTimings({1, 120000, 240000, 20000});
    simulator.start();
    const int handle = control->client->connect(
        SessionTarget("127.0.0.1", simulator.livePort(0), std::string(recsim::kDefaultUser),
                      std::string(recsim::kDefaultPassword)),
        nullptr);
    ASSERT_NE(control->pumpUntil(kLiveLoggedIn, handle), nullptr);
    // The last record the recorder sends after the login: nothing is in flight once it is in.
    ASSERT_NE(control->pumpUntil(kLivePtzPresetList, handle), nullptr);
    const int slot = control->client->channelOf(handle);
    simulator.setScenario(0, "silence");
    ASSERT_TRUE(clock.waitForSleeper());
    advance(120001);
    ASSERT_TRUE(simulator.waitUntil(
        [&] { return simulator.count(0, recsim::Direction::kIn, kPacketAlive) == 1; }, 10s));
    advance(120000);
    const platform::UiMessage* closed = control->pumpUntil(kLiveDisconnected, handle);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->lParam, SessionAliveChecker::kDropReason);
    const ChannelRecord& record = control->client->record(slot);
    EXPECT_FALSE(record.connected());
    EXPECT_FALSE(record.userRequested());
    EXPECT_EQ(record.loginCode(), 0);
}

}  // namespace
}  // namespace network
