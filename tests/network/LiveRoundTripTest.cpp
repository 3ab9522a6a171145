// The client's live records (their serialize/deserialize, the analyzer's parsers and builders)
// against the simulator's separately written LiveWire, in both directions: what one side
// writes, the other reads back field for field, and each reader consumes exactly the bytes the
// layout gives.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mediaframe/CodecInfo.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveClientFacade.h"
#include "network/session/SelectDispatcher.h"
#include "tools/recsim/LiveWire.h"
#include "tools/recsim/RecorderWire.h"

namespace network {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kHandle = 1234;
const std::string kFullTitle = "a title of exactly thirty-two b.";  // no terminator on the wire
const std::string kFullLabel = "sixteen bytes ok";                  // 16 bytes

// A live facade that keeps a copy of whatever the analyzer hands it.
class CapturingFacade final : public LiveClientFacade {
public:
    explicit CapturingFacade(Dispatcher& dispatcher) : LiveClientFacade(1, dispatcher) {}

    void onDisconnected(int, const SessionEvent*, void*) override {}
    void onConnected(int, void*) override {}
    void onLoginOk(int, const LoginResult&) override {}
    void onLoginFailed(int, const LoginResult&) override {}
    void onFin(int, const FinOption&) override {}
    void onSystemInfo(int, const RemoteSystemInfo&) override {}
    void onProductInfo(int, const ProductInfo&) override {}

    void onMediaFrame(int handle, const codec::MediaFrame& got) override {
        note(handle);
        frame = got;
        frameBytes.assign(got.data(), got.data() + got.payloadSize());
        frame->setData(frameBytes.data());
    }
    void onCameraInfo(int handle, const ICameraInfo& info) override {
        note(handle);
        camera = info.clone();
    }
    void onEvent(int handle, const INetEventInfo& got) override {
        note(handle);
        event = got.clone();
    }
    void onPtzPresetList(int handle, const CameraPtzPresetListCommand& list) override {
        note(handle);
        presets = list;
    }
    void onAlarm(int handle, const IAlarmCommand& got) override {
        note(handle);
        alarm = got.clone();
    }
    void onVoiceReady(int handle, const VoiceReadyCommand& got) override {
        note(handle);
        ready = got;
    }
    void onVoiceStopped(int handle, const VoiceStoppedCommand& got) override {
        note(handle);
        stopped = got;
    }

    LiveClientPacketAnalyzer& live() { return static_cast<LiveClientPacketAnalyzer&>(analyzer()); }

    int notices = 0;
    std::optional<codec::MediaFrame> frame;
    Bytes frameBytes;
    std::unique_ptr<ICameraInfo> camera;
    std::unique_ptr<INetEventInfo> event;
    std::optional<CameraPtzPresetListCommand> presets;
    std::unique_ptr<IAlarmCommand> alarm;
    std::optional<VoiceReadyCommand> ready;
    std::optional<VoiceStoppedCommand> stopped;

private:
    void note(int handle) {
        EXPECT_EQ(handle, kHandle);
        ++notices;
    }
};

class LiveRoundTrip : public ::testing::Test {
protected:
    // The client reads a packet the simulator wrote, as its session would: the answer is the
    // number of payload bytes the record consumed.
    int analyze(Packet& written) {
        const int before = facade.notices;
        EXPECT_TRUE(facade.live().analyze(kHandle, written, facade));
        EXPECT_EQ(facade.notices, before + 1) << "type " << written.type();
        EXPECT_EQ(facade.live().droppedRecords(), 0u);
        return written.position() - Packet::kHeaderSize;
    }

    // The client's record as a packet of the type, serialized by the client and padded as it
    // sends packets.
    static void serialized(Packet& out, std::uint16_t type, const INetStruct& record) {
        out.begin(type);
        record.serialize(out);
        out.finish(true);
    }

    template <class Record, class Family>
    static const Record& as(const std::unique_ptr<Family>& record) {
        const auto* found = dynamic_cast<const Record*>(record.get());
        if (found == nullptr) {
            throw std::runtime_error("the client made another record");
        }
        return *found;
    }

    SelectDispatcher dispatcher{1, 0, "Live Dispatcher", 1};
    CapturingFacade facade{dispatcher};
    Packet packet;
};

std::vector<recsim::CameraEntry> twoCameras() {
    recsim::CameraEntry first;
    first.title = "CAM1";
    first.status = 1;
    first.covert = 2;
    first.ptz = true;
    first.color = {1, 2, 3, 4};
    first.ptzA = 0x01020304;
    first.ptzB = 9600;
    first.ptzText = "PELCO-D";
    recsim::CameraEntry second;
    second.title = kFullTitle;
    second.status = -1;
    second.covert = -3;
    second.audio = true;
    second.color = {250, 0, 128, 7};
    second.ptzA = 7;
    second.ptzB = 0x80000000;
    second.ptzText = "a PTZ text of thirty-two bytes!!";
    return {first, second};
}

// ---- type 258, recorder to client, and the client's serialization read back by the simulator

TEST_F(LiveRoundTrip, CameraInfoWithAndWithoutTheOptionalArrays) {
    const auto cameras = twoCameras();
    for (const bool extras : {true, false}) {
        SCOPED_TRACE(extras ? "with the PTZ arrays" : "without them");
        recsim::writeCameraInfo(packet, cameras, extras);
        EXPECT_EQ(analyze(packet), 2 + 2 * (32 + 4 + 4) + (extras ? 2 * (4 + 4 + 32) : 0));
        const auto& info = as<CameraInfo>(facade.camera);
        ASSERT_EQ(info.count, 2);
        EXPECT_EQ(info.hasPtzValuesA, extras);
        EXPECT_EQ(info.hasPtzValuesB, extras);
        for (std::size_t i = 0; i < 2; ++i) {
            const auto& camera = info.cameras[i];
            EXPECT_EQ(camera.title, cameras[i].title);
            EXPECT_EQ(camera.status, cameras[i].status);
            EXPECT_EQ(camera.covert, cameras[i].covert);
            EXPECT_EQ(camera.ptzAvailable, cameras[i].ptz);
            EXPECT_EQ(camera.audioAvailable, cameras[i].audio);
            EXPECT_EQ(camera.colors, cameras[i].color);
            EXPECT_EQ(camera.ptzValueA, extras ? static_cast<std::int32_t>(cameras[i].ptzA) : -1);
            EXPECT_EQ(camera.ptzValueB, extras ? static_cast<std::int32_t>(cameras[i].ptzB) : -1);
            EXPECT_EQ(camera.ptzText, extras ? cameras[i].ptzText : std::string());
        }

        serialized(packet, recsim::kTypeCamera, info);
        const recsim::CameraInfoRecord back = recsim::readCameraInfo(packet);
        EXPECT_EQ(back.withExtras, extras);
        ASSERT_EQ(back.cameras.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(back.cameras[i].title, cameras[i].title);
            EXPECT_EQ(back.cameras[i].status, cameras[i].status);
            EXPECT_EQ(back.cameras[i].covert, cameras[i].covert);
            EXPECT_EQ(back.cameras[i].ptz, cameras[i].ptz);
            EXPECT_EQ(back.cameras[i].audio, cameras[i].audio);
            EXPECT_EQ(back.cameras[i].color, cameras[i].color);
            if (extras) {
                EXPECT_EQ(back.cameras[i].ptzA, cameras[i].ptzA);
                EXPECT_EQ(back.cameras[i].ptzB, cameras[i].ptzB);
                EXPECT_EQ(back.cameras[i].ptzText, cameras[i].ptzText);
            }
        }
    }
}

TEST_F(LiveRoundTrip, SingleCameraRecords) {
    struct Case {
        const char* what;
        std::function<void(Packet&)> write;  // the simulator's writer
        int bytes;                           // what the client's reader consumes
        std::function<void(const ICameraInfo&)> check;
        std::function<void(Packet&)> readBack;  // the simulator's reader on the client's bytes
    };
    const Case cases[] = {
        {"258/2 title of 32 bytes", [](Packet& p) { recsim::writeCameraTitle(p, 15, kFullTitle); },
         1 + 1 + 32,
         [](const ICameraInfo& r) {
             const auto& title = dynamic_cast<const CameraTitleInfo&>(r);
             EXPECT_EQ(title.camera, 15);
             EXPECT_EQ(title.title, kFullTitle);
         },
         [](Packet& p) {
             const auto back = recsim::readCameraTitle(p);
             EXPECT_EQ(back.camera, 15);
             EXPECT_EQ(back.title, kFullTitle);
         }},
        {"258/3 status", [](Packet& p) { recsim::writeCameraStatus(p, 3, -2); }, 3,
         [](const ICameraInfo& r) {
             const auto& status = dynamic_cast<const CameraByteInfo&>(r);
             EXPECT_EQ(status.subtype(), 3);
             EXPECT_EQ(status.camera, 3);
             EXPECT_EQ(status.value, -2);
         },
         [](Packet& p) {
             const auto back = recsim::readCameraStatus(p);
             EXPECT_EQ(back.camera, 3);
             EXPECT_EQ(back.value, -2);
         }},
        {"258/4 covert level", [](Packet& p) { recsim::writeCameraCovert(p, 4, 5); }, 3,
         [](const ICameraInfo& r) {
             const auto& covert = dynamic_cast<const CameraByteInfo&>(r);
             EXPECT_EQ(covert.subtype(), 4);
             EXPECT_EQ(covert.camera, 4);
             EXPECT_EQ(covert.value, 5);
         },
         [](Packet& p) {
             const auto back = recsim::readCameraCovert(p);
             EXPECT_EQ(back.camera, 4);
             EXPECT_EQ(back.value, 5);
         }},
        {"258/5 PTZ flag only",
         [](Packet& p) {
             recsim::writeCameraPtzAvailable(p, {2, true, {}, {}, ""});
         },
         3,
         [](const ICameraInfo& r) {
             const auto& ptz = dynamic_cast<const CameraPtzAvailableInfo&>(r);
             EXPECT_EQ(ptz.camera, 2);
             EXPECT_TRUE(ptz.available);
             EXPECT_EQ(ptz.ptzValueA, -1);
             EXPECT_EQ(ptz.ptzValueB, -1);
             EXPECT_STREQ(ptz.ptzText, "");
         },
         [](Packet& p) {
             const auto back = recsim::readCameraPtzAvailable(p);
             EXPECT_TRUE(back.available);
             EXPECT_FALSE(back.valueA);
             EXPECT_FALSE(back.valueB);
         }},
        {"258/5 PTZ with value A",
         [](Packet& p) {
             recsim::writeCameraPtzAvailable(p, {2, false, 7u, {}, ""});
         },
         7,
         [](const ICameraInfo& r) {
             const auto& ptz = dynamic_cast<const CameraPtzAvailableInfo&>(r);
             EXPECT_FALSE(ptz.available);
             EXPECT_EQ(ptz.ptzValueA, 7);
             EXPECT_EQ(ptz.ptzValueB, -1);
         },
         [](Packet& p) {
             const auto back = recsim::readCameraPtzAvailable(p);
             EXPECT_EQ(back.valueA, 7u);
             EXPECT_FALSE(back.valueB);
         }},
        {"258/5 PTZ with values A, B and text",
         [](Packet& p) {
             recsim::writeCameraPtzAvailable(p, {9, true, 1u, 9600u, "a PTZ text of thirty-two bytes!!"});
         },
         3 + 4 + 4 + 32,
         [](const ICameraInfo& r) {
             const auto& ptz = dynamic_cast<const CameraPtzAvailableInfo&>(r);
             EXPECT_EQ(ptz.camera, 9);
             EXPECT_EQ(ptz.ptzValueA, 1);
             EXPECT_EQ(ptz.ptzValueB, 9600);
             EXPECT_STREQ(ptz.ptzText, "a PTZ text of thirty-two bytes!!");
         },
         [](Packet& p) {
             const auto back = recsim::readCameraPtzAvailable(p);
             EXPECT_EQ(back.valueA, 1u);
             EXPECT_EQ(back.valueB, 9600u);
             EXPECT_EQ(back.text, "a PTZ text of thirty-two bytes!!");
         }},
        {"258/6 audio available", [](Packet& p) { recsim::writeCameraAudioAvailable(p, 1, true); }, 3,
         [](const ICameraInfo& r) {
             const auto& audio = dynamic_cast<const CameraAudioAvailableInfo&>(r);
             EXPECT_EQ(audio.camera, 1);
             EXPECT_TRUE(audio.available);
         },
         [](Packet& p) {
             const auto back = recsim::readCameraAudioAvailable(p);
             EXPECT_EQ(back.camera, 1);
             EXPECT_TRUE(back.value);
         }},
        {"258/7 colours",
         [](Packet& p) {
             recsim::writeCameraColor(p, 6, {10, 20, 30, 255});
         },
         6,
         [](const ICameraInfo& r) {
             const auto& color = dynamic_cast<const CameraColorInfo&>(r);
             EXPECT_EQ(color.camera, 6);
             EXPECT_EQ(color.colors, (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
         },
         [](Packet& p) {
             const auto back = recsim::readCameraColor(p);
             EXPECT_EQ(back.camera, 6);
             EXPECT_EQ(back.color, (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.write(packet);
        EXPECT_EQ(analyze(packet), c.bytes);
        ASSERT_NE(facade.camera, nullptr);
        c.check(*facade.camera);
        serialized(packet, recsim::kTypeCamera, *facade.camera);
        c.readBack(packet);
    }
}

// ---- type 262

TEST_F(LiveRoundTrip, EventRecords) {
    const recsim::EventBits motion{1, 2, 3, 4, 0x80000001};
    const recsim::EventBits sensor{5, 0, 0, 6, 0x10};
    const recsim::EventBits textIn{0, 7, 0, 0, 0xFFFFFFFF};
    const std::array<bool, 8> system{true, false, false, true, false, false, false, true};
    auto same = [](const MaskEventInfo& client, const recsim::EventBits& sim) {
        EXPECT_EQ(client.first, sim.count);
        EXPECT_EQ(client.second, sim.second);
        EXPECT_EQ(client.third, sim.third);
        EXPECT_EQ(client.fourth, sim.fourth);
        EXPECT_EQ(client.mask.value(), sim.mask);
    };

    // 262/1: the four records, each behind its own subtype byte: 37 bytes with the subtype.
    recsim::writeEventInfo(packet, {motion, sensor, textIn, system});
    EXPECT_EQ(analyze(packet), 37);
    const auto& info = as<EventInfo>(facade.event);
    same(info.motion, motion);
    same(info.sensor, sensor);
    same(info.textIn, textIn);
    EXPECT_EQ(info.system.flags, system);
    serialized(packet, recsim::kTypeEvent, info);
    const recsim::EventInfoRecord back = recsim::readEventInfo(packet);
    EXPECT_EQ(back.motion.mask, motion.mask);
    EXPECT_EQ(back.sensor.fourth, sensor.fourth);
    EXPECT_EQ(back.textIn.second, textIn.second);
    EXPECT_EQ(back.system, system);

    // 262/2 to 262/4.
    for (const std::uint8_t subtype : {recsim::kMotionEvent, recsim::kSensorEvent, recsim::kTextInEvent}) {
        SCOPED_TRACE(static_cast<int>(subtype));
        recsim::writeEventBits(packet, subtype, motion);
        EXPECT_EQ(analyze(packet), 9);
        const auto& bits = as<MaskEventInfo>(facade.event);
        EXPECT_EQ(bits.subtype(), subtype);
        same(bits, motion);
        serialized(packet, recsim::kTypeEvent, bits);
        const recsim::EventBits read = recsim::readEventBits(packet, subtype);
        EXPECT_EQ(read.count, motion.count);
        EXPECT_EQ(read.mask, motion.mask);
    }

    // 262/5.
    recsim::writeSystemEvent(packet, system);
    EXPECT_EQ(analyze(packet), 9);
    EXPECT_EQ(as<SystemEventInfo>(facade.event).flags, system);
    serialized(packet, recsim::kTypeEvent, *facade.event);
    EXPECT_EQ(recsim::readSystemEvent(packet), system);
}

// ---- type 260

TEST_F(LiveRoundTrip, PresetListFromTheRecorder) {
    struct Case {
        const char* what;
        std::int8_t count;
        std::vector<std::string> labels;
        int kept;
    };
    const Case cases[] = {
        {"three labels, one of 16 bytes", 3, {"HOME", kFullLabel, ""}, 3},
        {"sixteen labels", 16, std::vector<std::string>(16, "PRESET"), 16},
        {"count -1", -1, {}, 0},
        {"count 0", 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recsim::writePresetList(packet, 11, c.count, c.labels);
        EXPECT_EQ(analyze(packet), 3 + 16 * c.kept);
        ASSERT_TRUE(facade.presets);
        EXPECT_EQ(facade.presets->camera, 11);
        ASSERT_EQ(facade.presets->count, c.kept);
        for (int i = 0; i < c.kept; ++i) {
            EXPECT_EQ(facade.presets->labels[static_cast<std::size_t>(i)].data(),
                      c.labels[static_cast<std::size_t>(i)]);
        }
        serialized(packet, recsim::kTypePtz, *facade.presets);
        const recsim::PresetList back = recsim::readPresetList(packet);
        EXPECT_EQ(back.camera, 11);
        EXPECT_EQ(back.count, c.kept);
        EXPECT_EQ(back.labels, std::vector<std::string>(c.labels.begin(), c.labels.begin() + c.kept));
    }
}

TEST_F(LiveRoundTrip, PtzCommandsOfTheClient) {
    // The builder (what LiveClientFacade::sendPtzCommand sends) read by the simulator.
    CameraPtzCommand command;
    command.camera = 15;
    command.command = 255;
    command.argument = CameraPtzCommand::kStop;
    ASSERT_TRUE(facade.live().buildPtz(packet, command));
    EXPECT_EQ(packet.payloadLength(), 8);  // 5 bytes, padded
    const recsim::PtzCommand read = recsim::readPtzCommand(packet);
    EXPECT_EQ(read.camera, 15);
    EXPECT_EQ(read.command, 255);
    EXPECT_EQ(read.argument, 2);
    EXPECT_EQ(read.fourth, 0);  // ours to choose: always 0

    // The simulator's writer read by the client's record.
    recsim::writePtzCommand(packet, {3, 8, 1, 0x5A});
    packet.preparePayload();
    ASSERT_EQ(packet.getByte(), 1);
    CameraPtzCommand back;
    back.deserialize(packet);
    EXPECT_EQ(back.camera, 3);
    EXPECT_EQ(back.command, 8);
    EXPECT_EQ(back.argument, CameraPtzCommand::kContinue);
    EXPECT_EQ(back.fourth, 0x5A);
}

TEST_F(LiveRoundTrip, PresetCommandsAreFourOrTwentyBytes) {
    struct Case {
        const char* what;
        std::uint8_t operation;
        std::string label;
        int payload;  // the built packet's payload: 4 without a label, 20 with it
    };
    const Case cases[] = {
        {"store with a label of 16 bytes", CameraPtzPresetCommand::kStore, kFullLabel, 20},
        {"store with a short label", CameraPtzPresetCommand::kStore, "GATE", 20},
        {"move", CameraPtzPresetCommand::kMove, "", 4},
        {"operation 0 carries a label", 0, "ZERO", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraPtzPresetCommand command;
        command.camera = 2;
        command.operation = c.operation;
        command.preset = 15;
        std::strncpy(command.label, c.label.c_str(), sizeof command.label - 1);
        ASSERT_TRUE(facade.live().buildPtz(packet, command));
        EXPECT_EQ(packet.payloadLength(), c.payload);
        const recsim::PresetCommand read = recsim::readPresetCommand(packet);
        EXPECT_EQ(read.camera, 2);
        EXPECT_EQ(read.operation, c.operation);
        EXPECT_EQ(read.preset, 15);
        EXPECT_EQ(read.label.has_value(), c.payload == 20);
        if (read.label) {
            EXPECT_EQ(*read.label, c.label);
        }

        recsim::writePresetCommand(packet, {2, c.operation, 15, c.label});
        EXPECT_EQ(packet.payloadLength(), c.payload);
        packet.preparePayload();
        std::unique_ptr<ICameraPtzCommand> back = makePtzCommand(packet.getByte());
        ASSERT_NE(back, nullptr);
        back->deserialize(packet);
        EXPECT_EQ(packet.remaining(), 0);
        const auto& preset = dynamic_cast<const CameraPtzPresetCommand&>(*back);
        EXPECT_EQ(preset.operation, c.operation);
        EXPECT_EQ(preset.preset, 15);
        EXPECT_EQ(preset.label, c.label);
    }
}

// ---- type 263

TEST_F(LiveRoundTrip, AlarmCommandBothWays) {
    AlarmCommand command;
    command.alarm = 3;
    command.on = true;
    ASSERT_TRUE(facade.live().buildAlarm(packet, command));
    EXPECT_EQ(packet.payloadLength(), 40);  // 37, padded
    const recsim::AlarmEntry read = recsim::readAlarmCommand(packet);
    EXPECT_EQ(read.alarm, 3);
    EXPECT_FALSE(read.first);
    EXPECT_TRUE(read.on);
    EXPECT_FALSE(read.third);
    EXPECT_EQ(read.name, "");

    recsim::writeAlarm(packet, {15, true, false, true, kFullTitle});
    EXPECT_EQ(analyze(packet), 37);
    const auto& alarm = as<AlarmCommand>(facade.alarm);
    EXPECT_EQ(alarm.alarm, 15);
    EXPECT_TRUE(alarm.firstFlag);
    EXPECT_FALSE(alarm.on);
    EXPECT_TRUE(alarm.thirdFlag);
    EXPECT_EQ(alarm.name, kFullTitle);
}

TEST_F(LiveRoundTrip, AlarmListsKeepTheirTrailingEntry) {
    const recsim::AlarmEntry trailing{200, true, true, false, "END"};
    struct Case {
        const char* what;
        std::vector<recsim::AlarmEntry> entries;
    };
    const Case cases[] = {
        {"count 0", {}},
        {"two entries", {{0, false, true, false, "ALARM1"}, {1, true, false, true, kFullTitle}}},
        {"sixteen entries",
         std::vector<recsim::AlarmEntry>(16, recsim::AlarmEntry{4, false, true, false, "X"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recsim::writeAlarmList(packet, c.entries, trailing);
        const int entries = static_cast<int>(c.entries.size());
        EXPECT_EQ(analyze(packet), 2 + 37 * (entries + 1));
        const auto& list = as<AlarmListCommand>(facade.alarm);
        ASSERT_EQ(list.count, entries);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(list.entries[i].alarm, c.entries[i].alarm);
            EXPECT_EQ(list.entries[i].firstFlag, c.entries[i].first);
            EXPECT_EQ(list.entries[i].on, c.entries[i].on);
            EXPECT_EQ(list.entries[i].thirdFlag, c.entries[i].third);
            EXPECT_EQ(list.entries[i].name, c.entries[i].name);
        }
        EXPECT_EQ(list.trailing.alarm, 200);
        EXPECT_TRUE(list.trailing.firstFlag);
        EXPECT_TRUE(list.trailing.on);
        EXPECT_STREQ(list.trailing.name, "END");

        serialized(packet, recsim::kTypeAlarm, list);
        const recsim::AlarmList back = recsim::readAlarmList(packet);
        ASSERT_EQ(back.entries.size(), c.entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EXPECT_EQ(back.entries[i].alarm, c.entries[i].alarm);
            EXPECT_EQ(back.entries[i].name, c.entries[i].name);
        }
        EXPECT_EQ(back.trailing.alarm, 200);
        EXPECT_EQ(back.trailing.name, "END");
    }
}

// ---- type 268

TEST_F(LiveRoundTrip, VoiceCommandsOfTheClient) {
    for (const std::uint8_t kind : {VoiceControlCommand::kInitiation, VoiceControlCommand::kFinish}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ASSERT_TRUE(facade.live().buildVoice(packet, VoiceControlCommand(kind)));
        EXPECT_EQ(packet.payloadLength(), 4);  // the kind, padded
        EXPECT_EQ(recsim::readVoiceCommand(packet).kind, kind);

        recsim::writeVoiceCommand(packet, {kind, 0, {}, {}});
        packet.preparePayload();
        std::unique_ptr<IVoiceCommand> back = makeVoiceCommand(packet.getByte());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->subtype(), kind);
    }

    Bytes coded(320);
    for (std::size_t i = 0; i < coded.size(); ++i) {
        coded[i] = static_cast<std::uint8_t>(i * 7);
    }
    VoiceData data;
    data.data = coded.data();
    data.length = 320;
    // 1 + 2 + 6 + 320 = 329 bytes before the padding.
    packet.begin(recsim::kTypeVoice);
    data.serialize(packet);
    packet.finish(false);
    EXPECT_EQ(packet.payloadLength(), 329);
    EXPECT_EQ(recsim::readVoiceCommand(packet).data, coded);
    ASSERT_TRUE(facade.live().buildVoice(packet, data));
    EXPECT_EQ(packet.payloadLength(), 332);
    const recsim::VoiceCommand read = recsim::readVoiceCommand(packet);
    EXPECT_EQ(read.kind, recsim::kVoiceData);
    EXPECT_EQ(read.length, 320);
    EXPECT_EQ(read.reserved, (std::array<std::uint8_t, 6>{}));
    EXPECT_EQ(read.data, coded);

    recsim::writeVoiceCommand(packet, {recsim::kVoiceData, 0, {1, 2, 3, 4, 5, 6}, coded});
    packet.preparePayload();
    ASSERT_EQ(packet.getByte(), 3);
    VoiceData back;
    back.deserialize(packet);
    EXPECT_EQ(packet.position() - Packet::kHeaderSize, 329);
    ASSERT_EQ(back.length, 320);
    EXPECT_EQ(Bytes(back.data, back.data + back.length), coded);
}

TEST_F(LiveRoundTrip, VoiceRecordsOfTheRecorder) {
    recsim::VoiceReadyRecord ready;
    ready.codec = 3;
    ready.rateIndex = 7;
    ready.third = 0xAB;
    ready.fourth = 0xCD;
    ready.value = 0x01020304;
    ready.codecInfo = recsim::codecInfo("HiSi", "3511", "apcm", "16kb", "1.00");
    recsim::writeVoiceReady(packet, ready);
    EXPECT_EQ(analyze(packet), 29);
    ASSERT_TRUE(facade.ready);
    EXPECT_EQ(facade.ready->codec, 3);
    EXPECT_EQ(facade.ready->sampleRate(), 48000);
    EXPECT_EQ(facade.ready->third, 0xAB);
    EXPECT_EQ(facade.ready->fourth, 0xCD);
    EXPECT_EQ(facade.ready->value, 0x01020304u);
    EXPECT_EQ(facade.ready->codecInfo, ready.codecInfo);
    codec::CodecInfo codes;
    codes.readFrom(std::span<const std::uint8_t, 20>(facade.ready->codecInfo));
    EXPECT_EQ(codes.maker(), codec::CodecInfo::fourCC("HiSi"));
    EXPECT_EQ(codes.chip(), codec::CodecInfo::fourCC("3511"));
    serialized(packet, recsim::kTypeVoice, *facade.ready);
    const recsim::VoiceReadyRecord readyBack = recsim::readVoiceReady(packet);
    EXPECT_EQ(readyBack.rateIndex, 7);
    EXPECT_EQ(readyBack.value, 0x01020304u);
    EXPECT_EQ(readyBack.codecInfo, ready.codecInfo);

    recsim::writeVoiceStopped(packet, {20, {1, 2, 3}});
    EXPECT_EQ(analyze(packet), 5);
    ASSERT_TRUE(facade.stopped);
    EXPECT_EQ(facade.stopped->reason, 20);
    EXPECT_EQ(facade.stopped->rest, (std::array<std::uint8_t, 3>{1, 2, 3}));
    serialized(packet, recsim::kTypeVoice, *facade.stopped);
    const recsim::VoiceStoppedRecord stoppedBack = recsim::readVoiceStopped(packet);
    EXPECT_EQ(stoppedBack.reason, 20);
    EXPECT_EQ(stoppedBack.rest, (std::array<std::uint8_t, 3>{1, 2, 3}));
}

// ---- types 259, 267 and 257

TEST_F(LiveRoundTrip, MasksOfTheClient) {
    ASSERT_TRUE(facade.live().buildVideoMask(packet, foundation::BitMask32(0x80000005)));
    EXPECT_EQ(recsim::readVideoMask(packet), 0x80000005u);
    ASSERT_TRUE(facade.live().buildAudioMask(packet, foundation::BitMask32(0xF)));
    EXPECT_EQ(recsim::readAudioMask(packet), 0xFu);
}

TEST_F(LiveRoundTrip, MediaFrameInEitherExtensionOrder) {
    for (const auto order : {recsim::ExtensionArea::Order::kLittle, recsim::ExtensionArea::Order::kBig}) {
        SCOPED_TRACE(order == recsim::ExtensionArea::Order::kBig ? "big-endian area" : "little-endian area");
        recsim::ExtensionArea area(order);
        area.addText(recsim::kItemTitle, "CAM16");
        area.add(recsim::kItemCodecInfo, recsim::codecInfo("T.I.", "816x", "h264", "base", "1.00"));
        area.addWords(recsim::kItemSendTime, {42, 0x01020304, 0xA0B0C0D0});
        const Bytes data{0, 0, 0, 1, 9, 0x10, 0xAA};
        recsim::FrameHeader header;
        header.frameType = 1;
        header.auxiliary = 0xDEADBEEF;
        header.channelMask = 1u << 15;
        header.dataLength = static_cast<std::uint32_t>(data.size());
        header.id = 42;
        header.dateTime = {2024, 2, 29, 23, 59, 58};
        header.width = 704;
        header.height = 480;
        header.timescale = 90000;
        header.timestamp = 41 * 3000;
        header.secondMask = 0x3;
        header.extensionLength = static_cast<std::uint32_t>(area.bytes().size());
        recsim::writeFrame(packet, header, {data, area.bytes()});
        analyze(packet);
        ASSERT_TRUE(facade.frame);
        const codec::MediaFrame& frame = *facade.frame;
        EXPECT_EQ(frame.kind(), codec::MediaFrame::kVideo);
        EXPECT_FALSE(frame.isKeyFrame());
        EXPECT_EQ(frame.auxiliary(), 0xDEADBEEFu);
        EXPECT_EQ(frame.channel(), 15);
        EXPECT_EQ(frame.id(), 42u);
        EXPECT_EQ(frame.width(), 704);
        EXPECT_EQ(frame.height(), 480);
        EXPECT_EQ(frame.timestamp(), 123000u);
        EXPECT_EQ(frame.secondMask().value(), 3u);
        EXPECT_TRUE(frame.dateTime().equals(foundation::DateTime(2024, 2, 29, 23, 59, 58)));
        ASSERT_EQ(frame.dataSize(), data.size());
        EXPECT_EQ(Bytes(frame.data(), frame.data() + frame.dataSize()), data);
        EXPECT_EQ(frame.titleText(), "CAM16");
        codec::CodecInfo codes;
        ASSERT_TRUE(frame.codecInfo(codes));
        EXPECT_EQ(codes.maker(), codec::CodecInfo::fourCC("T.I."));
        EXPECT_EQ(codes.chip(), codec::CodecInfo::fourCC("816x"));
        std::array<std::uint32_t, 3> words{};
        ASSERT_TRUE(frame.itemWords(words));
        EXPECT_EQ(words, (std::array<std::uint32_t, 3>{42, 0x01020304, 0xA0B0C0D0}));
    }
}

// ---- what the client has no record for

TEST_F(LiveRoundTrip, SubtypesWithoutARecordAreReadNoFurther) {
    struct Case {
        std::uint16_t type;
        std::uint8_t subtype;
    };
    const Case cases[] = {
        {recsim::kTypeCamera, 0}, {recsim::kTypeCamera, 8},  {recsim::kTypeEvent, 0}, {recsim::kTypeEvent, 9},
        {recsim::kTypePtz, 1},    {recsim::kTypePtz, 3},     {recsim::kTypeAlarm, 3}, {recsim::kTypeVoice, 1},
        {recsim::kTypeVoice, 3},  {recsim::kTypeVoice, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.subtype));
        recsim::writeSubtypeBytes(packet, c.type, c.subtype, Bytes(8, 0xEE));
        EXPECT_TRUE(facade.live().analyze(kHandle, packet, facade));
        EXPECT_EQ(packet.position() - Packet::kHeaderSize, 1);
    }
    EXPECT_EQ(facade.notices, 0);
    EXPECT_EQ(facade.live().droppedRecords(), 0u);
}

}  // namespace
}  // namespace network
