// The control's live view end to end against the in-process simulator on 127.0.0.1: the real
// live client, decoders and screen (offscreen), OpenAL on its null device. What the control sends
// is read back on the recorder's side, from the simulator's own readers of the wire.
#include <gtest/gtest.h>

#include <QImage>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "codec/hi3511/Hi3511AudioEncoder.h"
#include "control/DataObjects.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/Variant.h"
#include "screen/Screen.h"
#include "tests/control/ControlFakes.h"
#include "tests/support/HangGuard.h"
#include "tools/recsim/Simulator.h"

namespace velmora {
namespace {

using namespace std::chrono_literals;
using network::testing::hangGuard;
using testing::ControlUnderTest;

// The colours of cam-solid1 .. cam-solid16 (tools/fixtures/make-fixtures.sh).
constexpr std::array<std::uint32_t, 16> kSolidColours = {
    0xC02020, 0x20C020, 0x2020C0, 0xC0C020, 0xC020C0, 0x20C0C0, 0xE08040, 0x4080E0,
    0x80E040, 0xE04080, 0x40E080, 0x8040E0, 0x606060, 0xA0A0A0, 0xE0E0E0, 0x303030};

class HostEvents final : public IVelmoraEvents {
public:
    struct Site {
        std::string name, address, id;
        std::uint32_t data = 0;
        std::uint32_t mask = 0;
    };
    std::vector<Site> connected;
    std::vector<std::pair<std::string, int>> disconnected;  // site name, reason
    std::map<std::string, std::size_t> cameraInfos;         // site name -> cameras in the list
    std::vector<std::pair<int, int>> statuses;              // camera, status
    std::vector<std::pair<int, std::string>> titles;
    std::vector<std::string> voice;

    void LiveConnected(std::string_view name, std::string_view address, std::string_view id,
                       std::uint32_t data, std::uint32_t mask) override {
        connected.push_back({std::string(name), std::string(address), std::string(id), data, mask});
    }
    void LiveDisconnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                          std::int32_t reason, std::int32_t) override {
        disconnected.emplace_back(std::string(name), reason);
    }
    void LiveCameraInfoReceived(std::string_view name, std::string_view, std::string_view,
                                const Variant& list) override {
        const SafeArray* array = list.arrayPointer();
        std::size_t cameras = 0;
        if (array != nullptr) {
            for (const Variant& element : array->elements())
                cameras += dynamic_cast<ComCameraInfo*>(element.objectPointer()) != nullptr ? 1 : 0;
        }
        cameraInfos[std::string(name)] = cameras;
    }
    void LiveCameraStatusReceived(std::string_view, std::string_view, std::string_view, std::int16_t camera,
                                  std::int32_t status) override {
        statuses.emplace_back(camera, status);
    }
    void LiveCameraTitleReceived(std::string_view, std::string_view, std::string_view, std::int16_t camera,
                                 std::string_view title) override {
        titles.emplace_back(camera, std::string(title));
    }
    void LiveVoiceTransmissionReady() override { voice.push_back("Ready"); }
    void LiveVoiceTransmissionStopped(std::int32_t reason) override {
        voice.push_back("Stopped " + std::to_string(reason));
    }
};

recsim::SimulatorOptions liveOptions(int recorders, int cameras, bool solidStreams) {
    recsim::SimulatorOptions options;
    options.recorders = recorders;
    options.live.emplace();
    options.live->cameras = cameras;
    if (solidStreams)
        options.live->cameraStreamPrefix = std::string(TORVO_FIXTURES_DIR) + "/cam-solid";
    return options;
}

// A simulator and a control whose tiles show its recorders: tile r * cameras + c is camera c of
// recorder r, site "rec<r>" with site data r + 1.
class LiveRecsim : public ::testing::Test {
protected:
    void start(recsim::SimulatorOptions options, int layout = vlmLayout16,
               const std::function<void(testing::FakeServices&)>& setUp = {}) {
        cameras = options.live->cameras;
        simulator = std::make_unique<recsim::Simulator>(std::move(options));
        simulator->start();
        t = std::make_unique<ControlUnderTest>([&](testing::FakeServices& services) {
            services.realClients = true;
            if (setUp)
                setUp(services);
        });
        c().advise(&events);
        c().setMaxCameraCount(static_cast<std::int16_t>(std::min(64, simulator->recorders() * cameras)));
        c().setLayout(layout);
        ASSERT_TRUE(c().Init(2));
        c().InitLiveCamera();
        for (int r = 0; r < simulator->recorders() && r * cameras < 64; ++r) {
            for (int camera = 0; camera < cameras; ++camera)
                setTile(r * cameras + camera, r, camera);
        }
    }
    void setTile(int tile, int recorder, int camera) {
        c().SetLiveCamera(static_cast<std::int16_t>(tile), "rec" + std::to_string(recorder), "127.0.0.1",
                          static_cast<std::int16_t>(simulator->livePort(recorder)),
                          std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword),
                          static_cast<std::int16_t>(camera), "", static_cast<std::uint32_t>(recorder + 1));
    }
    void TearDown() override {
        if (t && c().initialized()) {
            EXPECT_TRUE(c().DisconnectLiveAll(true, 0));
            c().Cleanup();
            t.reset();
        }
        simulator.reset();
    }

    VelmoraCtrl& c() { return *t->control; }
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds guard = 60s) {
        return c().pumpUntil(done, static_cast<std::uint32_t>(hangGuard(guard).count()));
    }
    bool recorderSees(int recorder, const std::function<bool(const recsim::LiveReceived&)>& done) {
        // The control's sends go out on its dispatcher; the UI loop keeps running meanwhile.
        return pump([&] { return done(simulator->liveReceived(recorder)); });
    }
    bool connectAll(std::size_t sites) {
        c().ConnectLive();
        return pump([&] { return events.connected.size() >= sites && events.cameraInfos.size() >= sites; });
    }

    int cameras = 0;
    HostEvents events;
    std::unique_ptr<recsim::Simulator> simulator;
    std::unique_ptr<ControlUnderTest> t;
};

// The colour at the tile's centre in a screenshot.
std::uint32_t centreColour(const QImage& image, const QRect& tile) {
    return image.pixel(tile.center()) & 0xFFFFFFu;
}

bool near(std::uint32_t colour, std::uint32_t expected, int slack) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((colour >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > slack)
            return false;
    }
    return true;
}

TEST_F(LiveRecsim, SixteenCamerasOfFourRecordersFillTheirTilesWithTheirOwnColours) {
    start(liveOptions(4, 4, true));
    ASSERT_TRUE(connectAll(4));
    ASSERT_EQ(events.connected.size(), 4u);
    for (const auto& site : events.connected) {
        EXPECT_EQ(site.address, "127.0.0.1");
        EXPECT_EQ(site.data, static_cast<std::uint32_t>(std::stoi(site.name.substr(3)) + 1)) << site.name;
        EXPECT_EQ(site.mask, 0xFu) << site.name;
        EXPECT_FALSE(site.id.empty());
        EXPECT_EQ(events.cameraInfos[site.name], 4u) << site.name;
    }
    // Every camera is asked for: the page shows all 16 tiles.
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(recorderSees(r, [](const recsim::LiveReceived& got) { return got.videoMask == 0xF; }));

    // A camera keys every 25 frames: a few key frames' worth of sending is plenty.
    ASSERT_TRUE(pump([&] {
        for (int n = 0; n < 16; ++n) {
            if (c().livePictures(n) < 3)
                return false;
        }
        return true;
    }));
    // Within ten seconds of each camera's frames (the sanitizer passes' slower pace allowed).
    const auto bound = static_cast<std::int64_t>(250 * network::testing::timeFactor());
    for (int n = 0; n < 16; ++n) {
        EXPECT_LE(simulator->liveChannel(n / 4, n % 4).videoFrames, bound) << "tile " << n;
        EXPECT_TRUE(c().screen()->tile(n).state().pictureShown) << n;
    }

    Ref<ImageStream> stream;
    std::string error;
    ASSERT_TRUE(c().GetScreenshotEx(&stream, &error)) << error;
    QImage image;
    ASSERT_TRUE(image.loadFromData(stream->bytes().data(), static_cast<int>(stream->bytes().size()), "PNG"));
    for (int n = 0; n < 16; ++n) {
        const std::uint32_t colour = centreColour(image, c().screen()->tile(n).rect());
        EXPECT_TRUE(near(colour, kSolidColours[static_cast<std::size_t>(n)], 8))
            << "tile " << n << std::hex << ": " << colour << " for "
            << kSolidColours[static_cast<std::size_t>(n)];
    }

    // Closing every site resets every tile and leaves the recorders without connections.
    EXPECT_TRUE(c().DisconnectLiveAll(true, 0));
    ASSERT_TRUE(pump([&] { return events.disconnected.size() == 4; }));
    for (const auto& [name, reason] : events.disconnected)
        EXPECT_EQ(reason, vlmDisconnectUserRequest) << name;
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(c().screen()->tile(n).state().connectionState, 0) << n;
        EXPECT_FALSE(c().screen()->tile(n).state().pictureShown) << n;
    }
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(simulator->waitUntil([&] { return simulator->openConnections(r) == 0; }, hangGuard(20s)));
}

TEST_F(LiveRecsim, RecordersAreAskedForThePageShownAndTheSelectedCamerasSound) {
    start(liveOptions(4, 4, false), vlmLayout4);
    ASSERT_TRUE(connectAll(4));
    // Page 0 of four tiles: recorder 0's cameras 0 to 3, nothing of the others.
    EXPECT_TRUE(recorderSees(
        0, [](const recsim::LiveReceived& got) { return got.videoMask == 0xF && got.audioMask == 0x1; }));
    for (int r = 1; r < 4; ++r) {
        const auto seen = simulator->liveReceived(r);
        EXPECT_EQ(seen.videoMask, 0u) << r;
        EXPECT_EQ(seen.audioMask, 0u) << r;
    }

    // Tile 5 (recorder 1's camera 1) is on page 1: its site is asked for video and for that
    // camera's sound, recorder 0 for neither.
    c().setCamera(5);
    EXPECT_TRUE(recorderSees(
        1, [](const recsim::LiveReceived& got) { return got.videoMask == 0xF && got.audioMask == 0x2; }));
    EXPECT_TRUE(recorderSees(
        0, [](const recsim::LiveReceived& got) { return got.videoMask == 0 && got.audioMask == 0; }));
}

TEST_F(LiveRecsim, PtzPresetAndAlarmCommandsReachTheRecorderWithTheirBytes) {
    start(liveOptions(1, 4, false));
    ASSERT_TRUE(connectAll(1));
    // The recorder's alarm list at login names its four outputs.
    ASSERT_TRUE(pump(
        [&] { return c().liveTable().getStatusByHandle(c().liveTable().getHandle(0)).alarms.count == 4; }));

    struct PtzCase {
        std::int32_t command, argument;
        int wireCommand, wireArgument;
    };
    const PtzCase ptzCases[] = {
        {vlmPtzMoveLeft, vlmPtzArgContinue, 3, network::CameraPtzCommand::kContinue},
        {vlmPtzMoveLeftUp, vlmPtzArgStep, 0, network::CameraPtzCommand::kStep},
        {16, vlmPtzArgStop, 255, network::CameraPtzCommand::kStop},
        {vlmPtzZoomIn, 7, 8, network::CameraPtzCommand::kStop},
    };
    int sent = 0;
    recsim::LiveReceived seen;
    for (const auto& k : ptzCases) {
        c().SendPtzCommand(2, k.command, k.argument);
        ++sent;
        ASSERT_TRUE(
            recorderSees(0, [&](const recsim::LiveReceived& got) { return got.ptzCommands == sent; }));
        seen = simulator->liveReceived(0);
        EXPECT_EQ(seen.ptzCommand.camera, 2) << k.command;
        EXPECT_EQ(seen.ptzCommand.command, k.wireCommand) << k.command;
        EXPECT_EQ(seen.ptzCommand.argument, k.wireArgument) << k.command;
    }

    // A label of 17 bytes whose 16th is inside a two-byte character goes out cut before it.
    const std::string label = "Gate " + std::string(10, 'x') + "\xC3\xA9";
    c().SendPtzPresetCommand(0, vlmPtzSetPreset, 3, label);
    ASSERT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) { return got.presetCommands == 1; }));
    seen = simulator->liveReceived(0);
    EXPECT_EQ(seen.presetCommand.camera, 0);
    EXPECT_EQ(seen.presetCommand.operation, network::CameraPtzPresetCommand::kStore);
    EXPECT_EQ(seen.presetCommand.preset, 3);
    ASSERT_TRUE(seen.presetCommand.label.has_value());
    EXPECT_EQ(*seen.presetCommand.label, "Gate xxxxxxxxxx");
    // The recorder answers with the camera's list, which the host reads back.
    auto labels = makeRef<SafeArray>(VarType::Str, std::vector<Variant>(16, Variant::str("")));
    Variant holder = Variant::array(labels);
    ASSERT_TRUE(pump([&] {
        c().GetLivePtzPresetLabels(0, &holder);
        return *labels->at(3).text() == "Gate xxxxxxxxxx";
    }));
    EXPECT_EQ(*labels->at(0).text(), "PRESET 1");
    // Preset 15 stored without a label goes out with sixteen zero bytes.
    c().SendPtzPresetCommand(0, vlmPtzSetPreset, 15, "");
    ASSERT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) { return got.presetCommands == 2; }));
    seen = simulator->liveReceived(0);
    EXPECT_EQ(seen.presetCommand.preset, 15);
    ASSERT_TRUE(seen.presetCommand.label.has_value());
    EXPECT_EQ(*seen.presetCommand.label, "");

    c().SendAlarmCommand(1, 2, true);
    ASSERT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) { return got.alarmCommands == 1; }));
    seen = simulator->liveReceived(0);
    EXPECT_EQ(seen.alarmCommand.alarm, 2);
    EXPECT_TRUE(seen.alarmCommand.on);
    EXPECT_TRUE(seen.alarms[2]);
    auto status = makeRef<ComDvrStatus>();
    c().GetLiveDvrStatus(1, status.get());
    EXPECT_EQ(status->status().alarms.mask.value() & 0b100u, 0b100u);

    // A reset switches off each of the four outputs.
    c().SendAlarmResetCommand(0);
    ASSERT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) { return got.alarmCommands == 5; }));
    seen = simulator->liveReceived(0);
    for (int a = 0; a < 4; ++a)
        EXPECT_FALSE(seen.alarms[static_cast<std::size_t>(a)]) << a;
    // The recorder echoes each change; once the echoes are in, every bit is clear.
    EXPECT_TRUE(pump([&] {
        c().GetLiveDvrStatus(1, status.get());
        return status->status().alarms.mask.value() == 0u;
    }));
}

TEST_F(LiveRecsim, SixteenTilesOfOneRecorderShareOneSession) {
    start(liveOptions(1, 16, false));
    ASSERT_TRUE(connectAll(1));
    EXPECT_EQ(events.connected[0].mask, 0xFFFFu);
    EXPECT_EQ(simulator->connections(0).size(), 1u);
    EXPECT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) { return got.videoMask == 0xFFFF; }));
}

// A tile asking for a camera past the recorder's list shows the disconnected icon and leaves
// the session, whether it was there when the session logged in or dropped onto it later (the
// list is not sent again); a dropped one is not asked of the recorder.
TEST_F(LiveRecsim, ATileAskingForACameraTheRecorderDoesNotHaveShowsItDisconnected) {
    start(liveOptions(2, 4, true));
    setTile(7, 1, 12);
    ASSERT_TRUE(connectAll(2));
    const auto leftTheSession = [&](int tile) {
        EXPECT_EQ(c().screen()->tile(tile).state().connectionState, 0) << "tile " << tile;
        EXPECT_EQ(c().liveTable().getCameraHandle(tile), -1) << "tile " << tile;
    };
    leftTheSession(7);
    EXPECT_EQ(c().screen()->tile(6).state().connectionState, 3);

    const std::int32_t session = c().liveTable().getCameraHandle(0);
    auto connection = makeRef<ComConnectionInfo>();
    connection->setScreenCamera(3);
    connection->setSiteName("rec0");
    connection->setNetworkAddress("127.0.0.1");
    connection->setNetworkPort(static_cast<std::int16_t>(simulator->livePort(0)));
    connection->setUser(std::string(recsim::kDefaultUser));
    connection->setPassword(std::string(recsim::kDefaultPassword));
    connection->setSiteCamera(9);
    connection->setSiteID(c().liveTable().getCameraSiteId(0));
    connection->setSiteData(1);
    auto camera = makeRef<ComCameraInfo>();
    c().LiveCameraDragDropped(connection.get(), camera.get());
    ASSERT_TRUE(pump([&] { return events.connected.size() == 3; }));
    leftTheSession(3);
    for (int tile = 0; tile < 3; ++tile) {
        EXPECT_EQ(c().liveTable().getCameraHandle(tile), session) << tile;
        EXPECT_EQ(c().screen()->tile(tile).state().connectionState, 3) << tile;
    }
    EXPECT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) { return got.videoMask == 0x7; }));
}

TEST_F(LiveRecsim, StatusAndTitleNoticesReachTheHostAndTheTiles) {
    start(liveOptions(1, 2, false));
    simulator->setScenario(0, "status-every=0.05,title-every=0.05");
    ASSERT_TRUE(connectAll(1));
    ASSERT_TRUE(pump([&] { return !events.statuses.empty() && !events.titles.empty(); }));
    // Camera 0 goes first: its status turns to video loss, its title to "CAM1-1".
    EXPECT_EQ(events.statuses[0], (std::pair<int, int>{0, 2}));
    EXPECT_EQ(events.titles[0], (std::pair<int, std::string>{0, "CAM1-1"}));
    // The tile follows: a changed title, and the video-loss status while the camera has it.
    EXPECT_TRUE(pump([&] { return c().screen()->cameraTitle(0).startsWith(QStringLiteral("CAM1-")); }));
    EXPECT_TRUE(pump([&] { return c().screen()->tile(0).state().status == 3; }));
}

TEST_F(LiveRecsim, ALostRecorderConnectsAgainOnlyWhenReconnectable) {
    start(liveOptions(2, 1, true));
    c().setReconnectable(true);
    simulator->setScenario(0, "close-after=1");
    simulator->setScenario(1, "reset-after=1");
    ASSERT_TRUE(connectAll(2));
    const std::int32_t first = c().liveTable().getHandle(0);
    // Only the first login of each recorder is cut: the switches go once its connection closed.
    for (int r = 0; r < 2; ++r) {
        ASSERT_TRUE(simulator->waitUntil([&] { return simulator->openConnections(r) == 0; }, hangGuard(20s)));
        simulator->clearScenario(r);
    }

    // The closed site comes back with a new handle and shows video again, the host told once
    // that it is tried again; the reset one (reason 9 is not a reconnect reason) is reported.
    ASSERT_TRUE(pump([&] { return events.connected.size() >= 3 && events.disconnected.size() == 2; }));
    EXPECT_EQ(events.connected[2].name, "rec0");
    EXPECT_NE(c().liveTable().getHandle(0), first);
    const auto heard = [&](const std::pair<std::string, int>& loss) {
        return std::find(events.disconnected.begin(), events.disconnected.end(), loss) !=
               events.disconnected.end();
    };
    EXPECT_TRUE(heard({"rec0", vlmDisconnectNetworkChannelClosed}));
    EXPECT_TRUE(heard({"rec1", vlmDisconnectResetByPeer}));
    EXPECT_EQ(c().liveTable().getCameraHandle(1), -1);
    const std::uint64_t before = c().livePictures(0);
    EXPECT_TRUE(pump([&] { return c().livePictures(0) > before + 2; }));
}

TEST_F(LiveRecsim, TheSixtyFifthRecorderFindsNoFreeSession) {
    start(liveOptions(65, 1, false), vlmLayout64);
    ASSERT_TRUE(connectAll(64));
    EXPECT_TRUE(events.disconnected.empty());
    // A host that reuses tile 0 for the 65th recorder while the 64 sessions stay open.
    c().InitLiveCamera();
    setTile(0, 64, 0);
    c().ConnectLive();
    ASSERT_EQ(events.disconnected.size(), 1u);
    EXPECT_EQ(events.disconnected[0], (std::pair<std::string, int>{"rec64", vlmDisconnectChannelFull}));
    EXPECT_EQ(c().screen()->tile(0).state().connectionState, 0);
    EXPECT_EQ(simulator->openConnections(64), 0);
}

// A capture thread of the test's: 20 chunks of 320 16-bit samples, handed to the control as
// the grabber would.
class FakeCapture {
public:
    static constexpr int kChunks = 20;
    static constexpr int kSamples = 320;

    static std::vector<std::uint8_t> chunk(int index) {
        std::vector<std::uint8_t> pcm(kSamples * 2);
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(index) * 13) & 0xFF);
        return pcm;
    }

    bool start(VelmoraCtrl& control, const codec::CodecInfo& codecInfo) {
        _thread = std::thread([&control, codecInfo] {
            for (int k = 0; k < kChunks; ++k) {
                const auto pcm = chunk(k);
                control.sound().onAudioGrabbed(pcm, kSamples, 2, codecInfo);
            }
        });
        return true;
    }
    void stop() {
        if (_thread.joinable())
            _thread.join();
    }
    ~FakeCapture() { stop(); }

private:
    std::thread _thread;
};

TEST_F(LiveRecsim, VoiceChunksReachTheRecorderEncodedAndAPutFalseFinishes) {
    FakeCapture capture;
    start(liveOptions(1, 1, false), vlmLayout16, [&](testing::FakeServices& services) {
        services.captureStart = [&](int, const codec::CodecInfo& codecInfo, std::uint32_t, std::uint32_t) {
            return capture.start(c(), codecInfo);
        };
        services.captureStop = [&] { capture.stop(); };
    });
    // HiSilicon recorders' voice has an encoder of ours.
    simulator->setScenario(0, "codec=hisi");
    ASSERT_TRUE(connectAll(1));
    c().setVoiceTransmission(true);
    ASSERT_TRUE(pump([&] { return !events.voice.empty(); }));
    EXPECT_EQ(events.voice[0], "Ready");
    EXPECT_TRUE(c().VoiceTransmission());
    ASSERT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) { return got.voiceData == 20; }));

    // The oracle: the same chunks through an encoder of the same family, from its start.
    codec::Hi3511AudioEncoder encoder;
    encoder.init();
    std::int64_t bytes = 0;
    std::vector<std::uint8_t> last(50000);
    int lastLength = 0;
    for (int k = 0; k < FakeCapture::kChunks; ++k) {
        lastLength = encoder.encodeAudio(FakeCapture::chunk(k), last);
        bytes += lastLength;
    }
    auto seen = simulator->liveReceived(0);
    EXPECT_EQ(seen.voiceInitiations, 1);
    EXPECT_EQ(seen.badVoiceData, 0);
    EXPECT_EQ(seen.voiceBytes, bytes);
    EXPECT_EQ(seen.lastVoiceData, std::vector<std::uint8_t>(
                                      last.begin(), last.begin() + static_cast<std::ptrdiff_t>(lastLength)));

    c().setVoiceTransmission(false);
    EXPECT_EQ(events.voice, (std::vector<std::string>{"Ready", "Stopped 5"}));
    EXPECT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) { return got.voiceFinishes == 1; }));
    // The capture is the test's: the control lets it go before the test does.
    EXPECT_TRUE(c().DisconnectLiveAll(true, 0));
    c().Cleanup();
}

TEST_F(LiveRecsim, VoiceWithoutAMicrophoneEndsWithReason100AndAFinish) {
    start(liveOptions(1, 1, false));
    simulator->setScenario(0, "codec=hisi");
    ASSERT_TRUE(connectAll(1));
    c().setVoiceTransmission(true);
    ASSERT_TRUE(pump([&] { return !events.voice.empty(); }));
    EXPECT_EQ(events.voice, std::vector<std::string>{"Stopped 100"});
    EXPECT_FALSE(c().VoiceTransmission());
    EXPECT_TRUE(recorderSees(0, [](const recsim::LiveReceived& got) {
        return got.voiceInitiations == 1 && got.voiceFinishes == 1;
    }));
}

}  // namespace
}  // namespace velmora
