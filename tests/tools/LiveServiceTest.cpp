// The simulator's live service against a client written by hand from the wire layout.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/tools/RawClient.h"
#include "tests/tools/RawFrame.h"
#include "tools/recsim/LiveFrames.h"
#include "tools/recsim/Simulator.h"

namespace recsim {
namespace {

using testing::be16;
using testing::be32;
using testing::Bytes;
using testing::RawClient;
using testing::RawFrame;
using testing::RawPacket;
using namespace std::chrono_literals;

constexpr auto kServiceWait = 20s;
constexpr std::time_t kWallClock = 1700000000;  // 2023-11-14 22:13:20 UTC
const std::string kStream = std::string(TORVO_FIXTURES_DIR) + "/cam704.264";

Bytes be32Bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::string fixedText(const Bytes& bytes, std::size_t at, std::size_t size) {
    std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return text.substr(0, text.find('\0'));
}

class LiveServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }

    void start(const std::string& switches = "", LiveOptions live = defaults()) {
        SimulatorOptions options;
        options.recorders = 1;
        options.live.emplace(std::move(live));
        _simulator = std::make_unique<Simulator>(std::move(options));
        if (!switches.empty()) {
            _simulator->setScenario(0, switches);
        }
        _simulator->start();
    }

    static LiveOptions defaults() {
        LiveOptions live;
        live.cameras = 4;
        live.streamPath = kStream;
        live.keptAccessUnits = 90;
        live.wallClock = [] { return kWallClock; };
        return live;
    }

    Simulator& sim() { return *_simulator; }

    // A logged-in client whose after-login records are read into _records (type -> packets).
    std::unique_ptr<RawClient> connect() {
        auto client = std::make_unique<RawClient>(sim().livePort(0));
        const auto outcome = client->logIn("admin", "1234");
        EXPECT_TRUE(outcome && outcome->loginReply.payload.at(0) == 1) << sim().transcriptText(0);
        return client;
    }

    // Reads the after-login records: the camera, event and alarm records, then one preset list
    // per PTZ camera (cameras 0 and 2 of 4).
    std::vector<RawPacket> afterLogin(RawClient& client, int presetLists = 2) {
        std::vector<RawPacket> records;
        for (int i = 0; i < 3 + presetLists; ++i) {
            auto packet = client.receive();
            EXPECT_TRUE(packet) << sim().transcriptText(0);
            if (!packet) {
                break;
            }
            records.push_back(std::move(*packet));
        }
        return records;
    }

    // The next packet of the type, skipping frames and others; nullopt after the time-out.
    std::optional<RawPacket> next(RawClient& client, std::uint16_t type, int timeoutMs = 10000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            auto packet = client.receive(timeoutMs);
            if (!packet) {
                return std::nullopt;
            }
            if (packet->type == type) {
                return packet;
            }
        }
        return std::nullopt;
    }

    // The next n video or audio frames (other packets skipped).
    std::vector<RawFrame> frames(RawClient& client, std::size_t n) {
        std::vector<RawFrame> found;
        while (found.size() < n) {
            auto packet = next(client, 257);
            if (!packet) {
                ADD_FAILURE() << "only " << found.size() << " of " << n << " frames arrived";
                break;
            }
            found.push_back(testing::parseFrame(*packet));
        }
        return found;
    }

    static void sendMask(RawClient& client, std::uint16_t type, std::uint32_t mask) {
        ASSERT_TRUE(client.send(testing::packetBytes(type, be32Bytes(mask))));
    }

    std::unique_ptr<Simulator> _simulator;
};

TEST_F(LiveServiceTest, AfterLoginSendsCamerasEventsAlarmsAndPresetLists) {
    start();
    auto client = connect();
    const auto records = afterLogin(*client);
    ASSERT_EQ(records.size(), 5u);

    const Bytes& cameras = records[0].payload;
    ASSERT_EQ(records[0].type, 258);
    EXPECT_EQ(cameras.at(0), 1);
    ASSERT_EQ(cameras.at(1), 4);
    const std::size_t n = 4;
    ASSERT_EQ(cameras.size(), (2 + n * (32 + 1 + 1 + 1 + 1 + 4 + 4 + 4 + 32) + 3) / 4 * 4);
    const std::size_t status = 2 + 32 * n;
    const std::size_t ptz = status + 2 * n;
    const std::size_t audio = ptz + n;
    const std::size_t valuesA = audio + n + 4 * n;
    const std::size_t texts = valuesA + 8 * n;
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(fixedText(cameras, 2 + 32 * i, 32), "CAM" + std::to_string(i + 1));
        EXPECT_EQ(cameras[status + i], 1) << "status of " << i;
        EXPECT_EQ(cameras[ptz + i], i % 2 == 0 ? 0xFF : 0x00) << "PTZ of " << i;
        EXPECT_EQ(cameras[audio + i], 0xFF) << "audio of " << i;
        EXPECT_EQ(be32(cameras, valuesA + 4 * i), i % 2 == 0 ? 1u : 0u);
        EXPECT_EQ(fixedText(cameras, texts + 32 * i, 32), i % 2 == 0 ? "PELCO-D" : "");
    }

    ASSERT_EQ(records[1].type, 262);
    EXPECT_EQ(records[1].length, 40u);  // 37 bytes padded
    EXPECT_EQ(records[1].payload.at(0), 1);

    ASSERT_EQ(records[2].type, 263);
    const Bytes& alarms = records[2].payload;
    EXPECT_EQ(alarms.at(0), 2);
    ASSERT_EQ(alarms.at(1), 4);
    EXPECT_EQ(records[2].length, (2 + 5 * 37 + 3) / 4 * 4);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(alarms[2 + 37 * i], 1);  // each entry's subtype byte
        EXPECT_EQ(alarms[3 + 37 * i], i);
        EXPECT_EQ(fixedText(alarms, 7 + 37 * i, 32), "ALARM" + std::to_string(i + 1));
    }

    for (const int camera : {0, 2}) {
        const RawPacket& list = records[3 + static_cast<std::size_t>(camera) / 2];
        ASSERT_EQ(list.type, 260);
        EXPECT_EQ(list.payload.at(0), 4);
        EXPECT_EQ(list.payload.at(1), camera);
        EXPECT_EQ(list.payload.at(2), 16);
        EXPECT_EQ(list.length, 3u + 16 * 16 + 1);
        EXPECT_EQ(fixedText(list.payload, 3, 16), "PRESET 1");
        EXPECT_EQ(fixedText(list.payload, 3 + 15 * 16, 16), "PRESET 16");
    }
    // No video before the client asks for it.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(client->nothingPending());
}

// Unpaced: what the frames hold does not depend on when they go out (the pace has a test of its
// own below).
TEST_F(LiveServiceTest, VideoOfTheMaskedCamerasFollowsTheStream) {
    start("unpaced");
    auto client = connect();
    afterLogin(*client);
    sendMask(*client, 259, 0b0101);
    const auto stream = sim().stream();
    const auto got = frames(*client, 80);
    std::map<int, std::int64_t> lastId;
    for (const RawFrame& frame : got) {
        const int camera = frame.camera();
        ASSERT_TRUE(camera == 0 || camera == 2) << frame.channelMask;
        EXPECT_EQ(frame.id, lastId[camera] + 1) << "camera " << camera;
        lastId[camera] = frame.id;
        const std::size_t unit =
            (stream->startUnit(camera, 4) + static_cast<std::size_t>(frame.id - 1)) % stream->unitCount();
        const auto expected = stream->unitBytes(unit);
        EXPECT_TRUE(std::equal(frame.data.begin(), frame.data.end(), expected.begin(), expected.end()))
            << "camera " << camera << " id " << frame.id;
        EXPECT_EQ(frame.kind, 0);
        EXPECT_EQ(frame.frameType == 0, stream->unit(unit).key) << "camera " << camera << " id " << frame.id;
        EXPECT_TRUE(frame.lengthsFit);
        EXPECT_EQ(frame.width, 704);
        EXPECT_EQ(frame.height, 480);
        EXPECT_EQ(frame.timescale, 90000u);
        EXPECT_EQ(frame.timestamp, (frame.id - 1) * 3000);
        EXPECT_EQ(frame.secondMask, 0u);
        EXPECT_EQ(std::tie(frame.year, frame.month, frame.day, frame.hour, frame.minute, frame.second),
                  std::make_tuple(2023, 11, 14, 22, 13, 20));
        EXPECT_FALSE(frame.bigEndianArea);
        EXPECT_EQ(frame.text(1), "CAM" + std::to_string(camera + 1));
        const auto* codec = frame.item(2);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(std::string(codec->value.begin(), codec->value.end()), "T.I.816xh264base1.00");
        const auto words = frame.words(7);
        ASSERT_EQ(words.size(), 3u);
        EXPECT_EQ(words[0], static_cast<std::uint32_t>(frame.id));
        const std::uint64_t sentAt = static_cast<std::uint64_t>(words[1]) << 32 | words[2];
        EXPECT_LE(sentAt, monotonicMicros());
        EXPECT_GT(sentAt, monotonicMicros() - 60'000'000u);
        EXPECT_EQ(frame.item(6), nullptr);
    }
    EXPECT_GE(lastId[0], 30);
    EXPECT_GE(lastId[2], 30);
    // Camera 2 starts on a key frame of its own offset.
    EXPECT_EQ(got.front().camera(), 0);
    EXPECT_EQ(got.front().frameType, 0);
    EXPECT_GT(stream->startUnit(2, 4), 0u);
    const auto received = sim().liveReceived(0);
    EXPECT_EQ(received.videoMasks, 1);
    EXPECT_EQ(received.videoMask, 0b0101u);
}

TEST_F(LiveServiceTest, StoppedCameraStopsAndARestartGoesOnFromTheNextKeyFrame) {
    start();
    auto client = connect();
    afterLogin(*client);
    sendMask(*client, 259, 0b1);
    std::int64_t last = frames(*client, 5).back().id;
    sendMask(*client, 259, 0);
    // Once stopped, the count stays; read what was in flight.
    ASSERT_TRUE(sim().waitUntil([&] { return sim().liveReceived(0).videoMasks == 2; }, kServiceWait));
    while (auto packet = client->receive(500)) {
        if (packet->type == 257) {
            last = testing::parseFrame(*packet).id;
        }
    }
    EXPECT_EQ(last, sim().liveChannel(0, 0).videoFrames);

    sendMask(*client, 259, 0b1);
    const auto resumed = frames(*client, 3);
    EXPECT_EQ(resumed[0].id, last + 1);
    EXPECT_EQ(resumed[0].frameType, 0);
    EXPECT_EQ(resumed[1].id, last + 2);
}

TEST_F(LiveServiceTest, KeptAccessUnitsAreWhatTheClientReceivedAndDecode) {
    start("unpaced");
    auto client = connect();
    afterLogin(*client);
    sendMask(*client, 259, 0b1);
    Bytes received;
    for (const RawFrame& frame : frames(*client, 90)) {
        received.insert(received.end(), frame.data.begin(), frame.data.end());
    }
    // The simulator notes a frame after its send returns, so the client can hold it first.
    ASSERT_TRUE(sim().waitUntil([&] { return sim().liveChannel(0, 0).videoFrames >= 90; }, kServiceWait));
    const auto kept = sim().sentAccessUnits(0, 0);
    ASSERT_EQ(kept.size(), 90u);
    Bytes sent;
    for (const auto& unit : kept) {
        sent.insert(sent.end(), unit.begin(), unit.end());
    }
    EXPECT_TRUE(sent == received);

    const std::string path = "/tmp/recsim-live-cam1-" + std::to_string(::getpid()) + ".264";
    EXPECT_EQ(sim().dumpAccessUnits(0, 0, path), 90);
    const auto probe = testing::runToEnd({FFPROBE_PROGRAM, "-v", "error", "-count_frames", "-show_entries",
                                          "stream=nb_read_frames,width,height", "-of", "csv=p=0", path},
                                         {}, 60000);
    ::unlink(path.c_str());
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.output, "704,480,90\n");
}

TEST_F(LiveServiceTest, PacedCamerasKeepTheStreamRateAndShareIt) {
    start();
    auto client = connect();
    afterLogin(*client);
    std::atomic<bool> reading{true};
    std::thread reader([&] {
        while (reading) {
            client->receive(200);
        }
    });
    const auto begin = std::chrono::steady_clock::now();
    sendMask(*client, 259, 0b1111);
    ASSERT_TRUE(sim().waitUntil([&] { return sim().liveChannel(0, 0).videoFrames >= 30; }, kServiceWait));
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    std::array<std::int64_t, 4> counts{};
    for (int camera = 0; camera < 4; ++camera) {
        counts[static_cast<std::size_t>(camera)] = sim().liveChannel(0, camera).videoFrames;
    }
    reading = false;
    reader.join();
    // 30 frames at 30 fps cannot go out in much less than a second (the first is due at once).
    EXPECT_GE(elapsed, 900ms);
    const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end());
    EXPECT_LE(*most - *fewest, 2) << counts[0] << " " << counts[1] << " " << counts[2] << " " << counts[3];
}

TEST_F(LiveServiceTest, UnpacedFramesWaitForTheReaderAndNoneIsLost) {
    start("unpaced");
    auto client = connect();
    afterLogin(*client);
    sendMask(*client, 259, 0b11);
    // Not reading: the sender stops on the full socket instead of dropping.
    ASSERT_TRUE(sim().waitUntil([&] { return sim().liveChannel(0, 0).videoFrames > 0; }, kServiceWait));
    std::int64_t stalled = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::int64_t before = sim().liveChannel(0, 0).videoFrames + sim().liveChannel(0, 1).videoFrames;
        std::this_thread::sleep_for(100ms);
        if (sim().liveChannel(0, 0).videoFrames + sim().liveChannel(0, 1).videoFrames == before) {
            stalled = before;
            break;
        }
    }
    ASSERT_GT(stalled, 0) << "the sender never waited for the reader";

    // Every frame counted as sent arrives, in order.
    std::map<int, std::int64_t> last;
    std::vector<std::uint64_t> sendTimes;  // camera 0's, from item 7
    for (const RawFrame& frame : frames(*client, 1200)) {
        EXPECT_EQ(frame.id, last[frame.camera()] + 1) << "camera " << frame.camera();
        last[frame.camera()] = frame.id;
        if (frame.camera() == 0) {
            const auto words = frame.words(7);
            sendTimes.push_back(static_cast<std::uint64_t>(words.at(1)) << 32 | words.at(2));
        }
    }
    EXPECT_GE(last[0] + last[1], 1200);
    EXPECT_GE(last[0] + last[1], stalled);
    // 400 frames at the stream's pace take 13 s; unpaced they go out as fast as they are read.
    ASSERT_GE(sendTimes.size(), 500u);
    EXPECT_LT(sendTimes.back() - sendTimes[sendTimes.size() - 400], 6'000'000u);
}

TEST_F(LiveServiceTest, AudioFramesOfTheMaskedChannels) {
    start();
    auto client = connect();
    afterLogin(*client);
    sendMask(*client, 267, 0b10010);  // channel 4 has no audio input
    const auto got = frames(*client, 20);
    std::int64_t last = 0;
    for (const RawFrame& frame : got) {
        EXPECT_EQ(frame.kind, 1);
        EXPECT_EQ(frame.camera(), 1);
        EXPECT_EQ(frame.id, last + 1);
        last = frame.id;
        ASSERT_EQ(frame.data.size(), 320u);
        EXPECT_EQ(frame.data[10], static_cast<std::uint8_t>(frame.id + 10));
        EXPECT_EQ(frame.timescale, 8000u);
        EXPECT_EQ(frame.timestamp, (frame.id - 1) * 160);
        const auto* codec = frame.item(2);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(std::string(codec->value.begin(), codec->value.end()), "T.I.816xapcm16kb1.00");
    }
    EXPECT_EQ(sim().liveChannel(0, 4).audioFrames, 0);
    EXPECT_EQ(sim().liveReceived(0).audioMask, 0b10010u);
}

TEST_F(LiveServiceTest, PtzAlarmAndVoiceCommandsAreRecordedAndAnswered) {
    std::mutex mutex;
    std::vector<std::pair<int, int>> arrivals;
    LiveOptions live = defaults();
    live.received = [&](int recorder, std::uint16_t type, int subtype,
                        std::chrono::steady_clock::time_point) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(recorder, 0);
        arrivals.emplace_back(type, subtype);
    };
    start("", live);
    auto client = connect();
    afterLogin(*client);

    ASSERT_TRUE(client->send(testing::packetBytes(260, {1, 2, 8, 1, 0})));
    Bytes store{3, 2, 1, 4};
    for (const char c : std::string("GATE")) {
        store.push_back(static_cast<std::uint8_t>(c));
    }
    store.resize(20, 0);
    ASSERT_TRUE(client->send(testing::packetBytes(260, store)));
    const auto list = next(*client, 260);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->payload.at(0), 4);
    EXPECT_EQ(list->payload.at(1), 2);
    EXPECT_EQ(list->payload.at(2), 16);
    EXPECT_EQ(fixedText(list->payload, 3 + 4 * 16, 16), "GATE");
    ASSERT_TRUE(client->send(testing::packetBytes(260, {3, 2, 2, 4})));  // move: recorded only

    Bytes alarm{1, 1, 0, 0xFF, 0};
    alarm.resize(5 + 32, 0);
    ASSERT_TRUE(client->send(testing::packetBytes(263, alarm)));
    const auto alarmReply = next(*client, 263);
    ASSERT_TRUE(alarmReply);
    EXPECT_EQ(alarmReply->payload.at(0), 1);
    EXPECT_EQ(alarmReply->payload.at(1), 1);
    EXPECT_EQ(alarmReply->payload.at(3), 0xFF);
    EXPECT_EQ(fixedText(alarmReply->payload, 5, 32), "ALARM2");

    ASSERT_TRUE(client->send(testing::packetBytes(268, {1})));
    const auto ready = next(*client, 268);
    ASSERT_TRUE(ready);
    const Bytes expectedReady = {4, 1, 0, 0, 0, 0, 0, 1, 0x40};
    EXPECT_TRUE(std::equal(expectedReady.begin(), expectedReady.end(), ready->payload.begin()));
    EXPECT_EQ(std::string(ready->payload.begin() + 9, ready->payload.begin() + 29), "T.I.816xapcm16kb1.00");

    Bytes voice{3, 0x01, 0x40, 0, 0, 0, 0, 0, 0};
    voice.resize(329, 0x55);
    ASSERT_TRUE(client->send(testing::packetBytes(268, voice)));
    Bytes lying = voice;
    lying[1] = 0x02;  // 576 bytes announced
    ASSERT_TRUE(client->send(testing::packetBytes(268, lying)));
    ASSERT_TRUE(client->send(testing::packetBytes(268, {2})));
    const auto stopped = next(*client, 268);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->payload, (Bytes{5, 20, 0, 0, 0, 0, 0, 0}));

    ASSERT_TRUE(sim().waitUntil([&] { return sim().liveReceived(0).voiceFinishes == 1; }, kServiceWait));
    const LiveReceived received = sim().liveReceived(0);
    EXPECT_EQ(received.ptzCommands, 1);
    EXPECT_EQ(received.ptzCommand.camera, 2);
    EXPECT_EQ(received.ptzCommand.command, 8);
    EXPECT_EQ(received.ptzCommand.argument, 1);
    EXPECT_EQ(received.presetCommands, 2);
    EXPECT_EQ(received.presetCommand.operation, 2);
    EXPECT_EQ(received.presetLabels[2][4], "GATE");
    EXPECT_EQ(received.alarmCommands, 1);
    EXPECT_TRUE(received.alarmCommand.on);
    EXPECT_TRUE(received.alarms[1]);
    EXPECT_EQ(received.voiceInitiations, 1);
    EXPECT_EQ(received.voiceData, 1);
    EXPECT_EQ(received.badVoiceData, 1);
    EXPECT_EQ(received.voiceBytes, 320);
    EXPECT_EQ(received.lastVoiceData, Bytes(320, 0x55));
    EXPECT_EQ(received.voiceFinishes, 1);
    EXPECT_EQ(sim().openConnections(0), 1) << "a bad voice record does not end the connection";
    {
        std::lock_guard lock(mutex);
        const std::vector<std::pair<int, int>> expected{{260, 1}, {260, 3}, {260, 3}, {263, 1},
                                                        {268, 1}, {268, 3}, {268, 3}, {268, 2}};
        EXPECT_EQ(arrivals, expected);
    }

    // The next session's alarm list shows the alarm on.
    auto second = connect();
    const auto records = afterLogin(*second);
    ASSERT_EQ(records.at(2).type, 263);
    EXPECT_EQ(records[2].payload.at(2 + 37 + 3), 0xFF);
}

TEST_F(LiveServiceTest, SendPutsAnyRecordOnTheLivePort) {
    start();
    auto client = connect();
    afterLogin(*client);
    network::Packet packet;
    writeCameraStatus(packet, 1, 3);
    EXPECT_EQ(sim().send(0, PortKind::kLive, packet, "status"), 1);
    EXPECT_EQ(sim().send(0, PortKind::kSetup, packet, "status"), 0);
    const auto status = next(*client, 258);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->payload, (Bytes{3, 1, 3, 0}));
}

// ---- Switches ----

TEST_F(LiveServiceTest, RecordSwitchesBendTheAfterLoginRecords) {
    start("camera-info-count=20,preset-count=20,alarm-count=20,camera-subtype=8,event-subtype=9");
    auto client = connect();
    const auto records = afterLogin(*client);
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].payload.at(1), 20);
    EXPECT_EQ(records[0].length, (2 + 20u * 80 + 3) / 4 * 4);
    EXPECT_EQ(fixedText(records[0].payload, 2 + 32 * 19, 32), "CAM20");
    EXPECT_EQ(records[2].payload.at(1), 20);
    EXPECT_EQ(records[2].length, (2 + 21u * 37 + 3) / 4 * 4);
    EXPECT_EQ(records[3].payload.at(2), 20);
    EXPECT_EQ(records[3].length, 3 + 20u * 16 + 1);
    EXPECT_EQ(fixedText(records[3].payload, 3 + 19 * 16, 16), "PRESET 20");
    const auto camera = client->receive();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->type, 258);
    EXPECT_EQ(camera->payload, (Bytes{8, 0, 0, 0, 0, 0, 0, 0}));
    const auto event = client->receive();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, 262);
    EXPECT_EQ(event->payload.at(0), 9);
    EXPECT_EQ(event->length, 12u);
}

TEST_F(LiveServiceTest, ShortCameraInfoAndANegativePresetCount) {
    start("camera-info-short,preset-count=-1");
    auto client = connect();
    const auto records = afterLogin(*client);
    EXPECT_EQ(records.at(0).length, (2 + 4u * 40 + 3) / 4 * 4);
    EXPECT_EQ(records.at(3).payload.at(2), 0xFF);
    EXPECT_EQ(records.at(3).length, 4u);
}

TEST_F(LiveServiceTest, VoiceBusyRefusesTheVoiceChannel) {
    start("voice-busy");
    auto client = connect();
    afterLogin(*client);
    ASSERT_TRUE(client->send(testing::packetBytes(268, {1})));
    const auto stopped = next(*client, 268);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->payload, (Bytes{5, 1, 0, 0, 0, 0, 0, 0}));
}

// The first frame of the fault camera under the switch, and the frames after it.
struct FaultCase {
    std::string switches;
    std::function<void(const RawFrame& spoiled, const RawPacket& packet)> check;
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
    *out << fault.switches;
}

class LiveFaults : public LiveServiceTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(LiveFaults, SpoilsOneFrameOfTheFaultCameraAndStreamingGoesOn) {
    // Unpaced: the key frame a fault waits for and the frames after it come without their times.
    start(GetParam().switches + ",fault-camera=1,unpaced");
    auto client = connect();
    afterLogin(*client);
    sendMask(*client, 259, 0b11);
    std::optional<RawFrame> spoiled;
    std::map<int, std::int64_t> last;
    int after = 0;
    while (after < 35) {
        const auto packet = next(*client, 257);
        ASSERT_TRUE(packet);
        const RawFrame frame = testing::parseFrame(*packet);
        ASSERT_TRUE(frame.camera() == 0 || frame.camera() == 1) << frame.channelMask;
        EXPECT_EQ(frame.id, last[frame.camera()] + 1);
        last[frame.camera()] = frame.id;
        // The fault is recorded just after its frame went out.
        if (!spoiled && frame.camera() == 1) {
            ASSERT_TRUE(
                sim().waitUntil([&] { return !sim().liveChannel(0, 1).faults.empty(); }, kServiceWait));
        }
        const auto faults = sim().liveChannel(0, 1).faults;
        if (!spoiled && frame.camera() == 1 && faults.front().first == frame.id) {
            spoiled = frame;
            GetParam().check(frame, *packet);
        } else if (spoiled && frame.camera() == 1) {
            EXPECT_EQ(frame.kind, 0);
            EXPECT_TRUE(frame.lengthsFit);
            ASSERT_NE(frame.item(7), nullptr);
            ++after;
        }
    }
    ASSERT_TRUE(spoiled);
    EXPECT_EQ(sim().liveChannel(0, 0).faults.size(), 0u);
    EXPECT_EQ(sim().liveChannel(0, 1).faults.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, LiveFaults,
    ::testing::Values(FaultCase{"overlong-frame",
                                [](const RawFrame& frame, const RawPacket&) {
                                    EXPECT_FALSE(frame.lengthsFit);
                                    EXPECT_GT(frame.dataLength + frame.extensionLength,
                                              frame.payloadAfterHeader + 3);
                                }},
                      FaultCase{"bad-extension",
                                [](const RawFrame& frame, const RawPacket&) {
                                    EXPECT_TRUE(frame.lengthsFit);
                                    EXPECT_EQ(frame.text(1), "CAM2");
                                    ASSERT_FALSE(frame.items.empty());
                                    EXPECT_EQ(frame.items.back().type, 7);
                                    EXPECT_TRUE(frame.items.back().runsPast);
                                    EXPECT_EQ(frame.item(7), nullptr);
                                }},
                      FaultCase{"kind2-frame",
                                [](const RawFrame& frame, const RawPacket&) { EXPECT_EQ(frame.kind, 2); }},
                      FaultCase{"big-key-frame",
                                [](const RawFrame& frame, const RawPacket&) {
                                    EXPECT_EQ(frame.frameType, 0);
                                    EXPECT_EQ(frame.dataLength, 600u * 1024);
                                    EXPECT_EQ(frame.data.back(), 0x80);
                                    EXPECT_EQ(frame.data[frame.data.size() - 2], 0xFF);
                                }},
                      FaultCase{"max-frame",
                                [](const RawFrame& frame, const RawPacket& packet) {
                                    EXPECT_EQ(frame.frameType, 0);
                                    EXPECT_EQ(packet.length, 0x100000u);
                                    EXPECT_EQ(64 + frame.dataLength + frame.extensionLength, 0x100000u);
                                }}),
    [](const ::testing::TestParamInfo<FaultCase>& param) {
        std::string name = param.param.switches;
        std::erase(name, '-');
        return name;
    });

TEST_F(LiveServiceTest, BigEndianAreaHiSiliconTableAndGps) {
    start("extension-order=big,codec=hisi,gps");
    auto client = connect();
    afterLogin(*client);
    sendMask(*client, 259, 0b1);
    const auto stream = sim().stream();
    for (const RawFrame& frame : frames(*client, 5)) {
        EXPECT_TRUE(frame.bigEndianArea);
        EXPECT_EQ(frame.area.at(0), 0);
        EXPECT_EQ(frame.area.at(1), 0);
        EXPECT_EQ(frame.text(1), "CAM1");
        const auto* codec = frame.item(2);
        ASSERT_NE(codec, nullptr);
        EXPECT_EQ(std::string(codec->value.begin(), codec->value.begin() + 8), "HiSi3511");
        EXPECT_EQ(frame.words(7).at(0), static_cast<std::uint32_t>(frame.id));
        EXPECT_EQ(frame.text(6).substr(0, 17), "$GPRMC,221320.00,");
        // The little-endian slice table, then the access unit.
        const Bytes& d = frame.data;
        const std::uint32_t count =
            d.at(0) | d.at(1) << 8 | d.at(2) << 16 | static_cast<std::uint32_t>(d.at(3)) << 24;
        ASSERT_GT(count, 0u);
        ASSERT_LT(count, 16u);
        std::uint32_t total = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = 4 + 4 * i;
            total += d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<std::uint32_t>(d[at + 3]) << 24;
        }
        const std::size_t table = 4 + 4 * count;
        EXPECT_EQ(total, d.size() - table);
        const auto unit = stream->unitBytes(static_cast<std::size_t>(frame.id - 1));
        EXPECT_TRUE(
            std::equal(d.begin() + static_cast<std::ptrdiff_t>(table), d.end(), unit.begin(), unit.end()));
    }
    EXPECT_EQ(sim().sentAccessUnits(0, 0).at(0).size(), stream->unit(0).length);
}

TEST_F(LiveServiceTest, PeriodicMotionTitleAndStatusChanges) {
    start("motion-every=0.05,title-every=0.05,status-every=0.05");
    auto client = connect();
    afterLogin(*client);
    std::vector<std::uint32_t> motion;
    std::vector<std::pair<int, std::string>> titles;
    std::vector<std::pair<int, int>> statuses;
    while (motion.size() < 5 || titles.size() < 5 || statuses.size() < 8) {
        const auto packet = client->receive();
        ASSERT_TRUE(packet) << sim().transcriptText(0);
        if (packet->type == 262) {
            ASSERT_EQ(packet->payload.at(0), 2);
            EXPECT_EQ(packet->payload.at(1), 1);
            motion.push_back(be32(packet->payload, 5));
        } else if (packet->type == 258 && packet->payload.at(0) == 2) {
            titles.emplace_back(packet->payload.at(1), fixedText(packet->payload, 2, 32));
        } else if (packet->type == 258 && packet->payload.at(0) == 3) {
            statuses.emplace_back(packet->payload.at(1), packet->payload.at(2));
        }
    }
    EXPECT_EQ(motion[0], 1u);
    EXPECT_EQ(motion[1], 2u);
    EXPECT_EQ(motion[4], 1u);
    EXPECT_EQ(titles[0], (std::pair<int, std::string>{0, "CAM1-1"}));
    EXPECT_EQ(titles[4], (std::pair<int, std::string>{0, "CAM1-2"}));
    EXPECT_EQ(statuses[0], (std::pair<int, int>{0, 3}));
    EXPECT_EQ(statuses[4], (std::pair<int, int>{0, 1}));

    // The frames carry the changed titles.
    sim().setScenario(0, "title-every=3600,motion-every=3600,status-every=3600");
    sendMask(*client, 259, 0b1);
    const auto frame = frames(*client, 1).at(0);
    EXPECT_EQ(frame.text(1).substr(0, 5), "CAM1-");
}

TEST_F(LiveServiceTest, SilenceHoldsTheFramesBack) {
    start();
    auto client = connect();
    afterLogin(*client);
    sendMask(*client, 259, 0b1);
    frames(*client, 3);
    sim().setScenario(0, "silence");
    // Let the connection see the switch, then drain what was sent before.
    std::this_thread::sleep_for(300ms);
    while (client->receive(300)) {
    }
    const std::int64_t silent = sim().liveChannel(0, 0).videoFrames;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(sim().liveChannel(0, 0).videoFrames, silent);
    EXPECT_TRUE(client->nothingPending());
    sim().clearScenario(0);
    const auto resumed = frames(*client, 2);
    EXPECT_EQ(resumed[0].id, silent + 1);
}

TEST(LiveServiceOptions, RefusesCamerasOutsideOneToSixteenAndAMissingStream) {
    for (const int cameras : {0, 17}) {
        SimulatorOptions options;
        options.live.emplace();
        options.live->cameras = cameras;
        EXPECT_THROW(Simulator{options}, SimulatorException) << cameras;
    }
    SimulatorOptions missing;
    missing.live.emplace();
    missing.live->streamPath = "/nonexistent/cam.264";
    EXPECT_THROW(Simulator{missing}, StreamException);

    Simulator plain(1);
    EXPECT_THROW(plain.liveReceived(0), SimulatorException);
    EXPECT_THROW(plain.stream(), SimulatorException);
}

TEST(LiveServiceOptions, WithoutAStreamRecordsAndAudioStillWork) {
    SimulatorOptions options;
    options.live.emplace();
    options.live->cameras = 16;
    Simulator sim(options);
    sim.start();
    RawClient client(sim.livePort(0));
    ASSERT_TRUE(client.logIn("admin", "1234"));
    const auto cameras = client.receive();
    ASSERT_TRUE(cameras);
    EXPECT_EQ(cameras->payload.at(1), 16);
    ASSERT_TRUE(client.send(testing::packetBytes(259, be32Bytes(0xFFFF))));
    ASSERT_TRUE(client.send(testing::packetBytes(267, be32Bytes(0b1))));
    ASSERT_TRUE(sim.waitUntil([&] { return sim.liveChannel(0, 0).audioFrames >= 3; }, kServiceWait));
    EXPECT_EQ(sim.liveChannel(0, 0).videoFrames, 0);
    EXPECT_EQ(sim.stream(), nullptr);
}

}  // namespace
}  // namespace recsim
