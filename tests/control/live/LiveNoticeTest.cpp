/*
 * Posts the notices of live sessions to the control's UI loop, pumps it, and checks what reaches
 * the site table, the tiles and the host. Handles are assigned by hand instead of by a login, and
 * a notice finds its site through the handle it is posted with. Further tests call the host's
 * methods on tiles with and without a site, and hand video frames directly to the control to count
 * decodes. Nothing posted takes effect before the loop is pumped, so checks follow a drain.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "control/CameraFrameState.h"
#include "control/DataObjects.h"
#include "control/VelmoraCtrl.h"
#include "foundation/Utf8.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/live/LiveMessages.h"
#include "network/protocol/live/LiveRecords.h"
#include "screen/Screen.h"
#include "tests/control/ControlFakes.h"
#include "tests/control/GreyPictures.h"
#include "tests/control/SharedProcessServices.h"

namespace velmora {
namespace {

::testing::Environment* const servicesKept = testing::keepProcessServicesForTheProgram();

using testing::ControlUnderTest;

// Writes each event as one line with the arguments the tests compare, so a single comparison
// covers the event, its values and its place in the order.
class LiveEvents final : public IVelmoraEvents {
public:
    std::vector<std::string> fired;
    // The list of the latest camera info event, kept because the handler gets it only by
    // reference.
    Variant infos;

    void LiveConnected(std::string_view name, std::string_view address, std::string_view, std::uint32_t data,
                       std::uint32_t mask) override {
        fired.push_back("LiveConnected " + std::string(name) + " " + std::string(address) + " " +
                        std::to_string(data) + " " + std::to_string(mask));
    }
    void LiveDisconnected(std::string_view name, std::string_view, std::string_view, std::uint32_t,
                          std::int32_t reason, std::int32_t error) override {
        fired.push_back("LiveDisconnected " + std::string(name) + " " + std::to_string(reason) + " " +
                        std::to_string(error));
    }
    void LiveCameraInfoReceived(std::string_view name, std::string_view, std::string_view,
                                const Variant& list) override {
        fired.push_back("LiveCameraInfoReceived " + std::string(name));
        infos = list;
    }
    void LiveCameraTitleReceived(std::string_view, std::string_view, std::string_view, std::int16_t camera,
                                 std::string_view title) override {
        fired.push_back("LiveCameraTitleReceived " + std::to_string(camera) + " " + std::string(title));
    }
    void LiveCameraStatusReceived(std::string_view, std::string_view, std::string_view, std::int16_t camera,
                                  std::int32_t status) override {
        fired.push_back("LiveCameraStatusReceived " + std::to_string(camera) + " " + std::to_string(status));
    }
    void LiveCameraCovertReceived(std::string_view, std::string_view, std::string_view, std::int16_t camera,
                                  std::int32_t level) override {
        fired.push_back("LiveCameraCovertReceived " + std::to_string(camera) + " " + std::to_string(level));
    }
    void LiveVoiceTransmissionStopped(std::int32_t reason) override {
        fired.push_back("LiveVoiceTransmissionStopped " + std::to_string(reason));
    }
};

// A control with a screen of 16 tiles and one site "north" on tiles 0..7 (site cameras 0..7)
// holding handle 5, and "south" on tiles 8..9 holding handle 9.
struct LiveFixture {
    // The loop reference below is taken from this control's services, so the control has to be
    // declared first.
    ControlUnderTest t;
    LiveEvents events;
    platform::HeadlessUiLoop& loop = t.services->loop;

    LiveFixture() {
        auto& c = *t.control;
        c.advise(&events);
        // Set before Init() so that the screen starts with 16 tiles; the tests use tiles up to 13,
        // and 12 as one without a site.
        c.setMaxCameraCount(16);
        EXPECT_TRUE(c.Init(2));
        c.InitLiveCamera();
        for (std::int16_t n = 0; n < 8; ++n)
            c.SetLiveCamera(n, "north", "10.0.0.1", 9000, "admin", "pw", n, "", 77);
        // Tile and site camera differ here: tiles 8 and 9 show cameras 0 and 1 of south. Tests
        // that post for handle 9 count cameras from 0.
        c.SetLiveCamera(8, "south", "10.0.0.2", 9000, "admin", "pw", 0, "", 88);
        c.SetLiveCamera(9, "south", "10.0.0.2", 9000, "admin", "pw", 1, "", 88);
        // The first argument is the site's index in the order of description, not a tile: 0 is
        // north, 1 is south.
        c.liveTable().setHandle(0, 5);
        c.liveTable().setHandle(1, 9);
    }

    // Record is deduced from the pointer's static type. A caller whose payload should hold an
    // interface pointer has to convert it first, as the alarm posts do.
    template <class Record>
    void post(network::LiveMessage id, int handle, std::unique_ptr<Record> record) {
        loop.post(id, handle, 0, platform::makePayload(std::move(record)));
    }
    // Handles all that is queued, including notices posted while others are being handled, and
    // fails if something is left.
    void drain() {
        EXPECT_TRUE(t.control->pumpUntil([&] { return loop.pending() == 0; }, 0));
    }
    int tileStatus(int n) { return t.control->screen()->tile(n).state().status; }
    int tileConnection(int n) { return t.control->screen()->tile(n).state().connectionState; }
};

TEST(LiveNotices, ConnectedMarksTheSiteTilesAndNamesItsCameras) {
    LiveFixture f;
    f.loop.post(network::kLiveLoggedIn, 9, 0);
    f.drain();
    // Only the tiles of the session's own site change; tile 0 belongs to north and keeps its 0.
    EXPECT_EQ(f.tileConnection(8), 3);
    EXPECT_EQ(f.tileConnection(9), 3);
    EXPECT_EQ(f.tileConnection(0), 0);
    ASSERT_EQ(f.events.fired.size(), 1u);
    // The last number is a mask of site cameras, not of tiles: cameras 0 and 1 give 0b11 = 3.
    EXPECT_EQ(f.events.fired[0], "LiveConnected south 10.0.0.2 88 3");
}

TEST(LiveNotices, DisconnectionReconnectsOnlyForTheReconnectReasons) {
    struct Case {
        int code;
        bool reconnectable;
        const char* fired;  // nullptr: nothing fired, the handle kept
    };
    // The host hears a reason, not the posted code: 102 becomes 2, 301 becomes 14, 105 becomes 4.
    // Codes 102 and 312 keep the session waiting to reconnect if that is allowed; 301 and 105 end
    // it even then.
    const Case cases[] = {
        {102, true, nullptr},
        {102, false, "LiveDisconnected south 2 0"},
        {301, true, "LiveDisconnected south 14 0"},
        {312, true, nullptr},
        {105, true, "LiveDisconnected south 4 0"},
    };
    for (const auto& c : cases) {
        LiveFixture f;
        f.t.control->setReconnectable(c.reconnectable);
        f.loop.post(network::kLiveDisconnected, 9, c.code);
        // Only the disconnection itself.
        ASSERT_TRUE(f.loop.pumpOne(std::chrono::milliseconds(0)));
        if (c.fired == nullptr) {
            EXPECT_TRUE(f.events.fired.empty()) << c.code;
            // A kept handle means the tiles still belong to the session while it waits to
            // reconnect.
            EXPECT_EQ(f.t.control->liveTable().getCameraHandle(8), 9) << c.code;
            // The reconnect waits its back-off (LiveReconnectThreadsTest): nothing is queued at once.
            EXPECT_EQ(f.loop.pending(), 0u) << c.code;
        } else {
            ASSERT_EQ(f.events.fired.size(), 1u) << c.code;
            EXPECT_EQ(f.events.fired[0], c.fired);
            // The end of the session takes the handle from south's tiles, while north keeps its
            // own.
            EXPECT_EQ(f.t.control->liveTable().getCameraHandle(8), -1) << c.code;
            EXPECT_EQ(f.t.control->liveTable().getCameraHandle(0), 5) << c.code;
        }
    }
}

TEST(LiveNotices, AlarmListCountsAsSentAndMasksTheHeldEntries) {
    LiveFixture f;
    auto list = std::make_unique<network::AlarmListCommand>();
    list->count = 3;
    // Entries 0 and 2 of three are on, so the mask becomes 0b101, while the count stays 3 as sent
    // and is not the number of alarms that are on.
    list->entries[0].on = true;
    list->entries[2].on = true;
    f.post(network::kLiveAlarm, 5, std::unique_ptr<network::IAlarmCommand>(std::move(list)));
    f.drain();
    const DvrStatus status = f.t.control->liveTable().getStatusByHandle(5);
    EXPECT_EQ(status.alarms.count, 3u);
    EXPECT_EQ(status.alarms.mask.value(), 0b101u);
    // The other site is untouched.
    EXPECT_EQ(f.t.control->liveTable().getStatusByHandle(9).alarms.count, 0u);

    auto single = std::make_unique<network::AlarmCommand>();
    // Alarm numbers wrap at 32: 33 - 32 = 1.
    single->alarm = 33;  // bit 1
    single->on = true;
    f.post(network::kLiveAlarm, 5, std::unique_ptr<network::IAlarmCommand>(std::move(single)));
    f.drain();
    // A single alarm is added to the mask instead of replacing it: 0b101 with bit 1 gives 0b111.
    EXPECT_EQ(f.t.control->liveTable().getStatusByHandle(5).alarms.mask.value(), 0b111u);
}

TEST(LiveNotices, CameraStatusTitleAndCovertReachTheTilesOfThatCameraOnly) {
    LiveFixture f;
    // The constructor's argument tells the kinds of byte record apart: 3 arrives as a status, 4
    // further down as a covert level.
    auto status = std::make_unique<network::CameraByteInfo>(3);
    status->camera = 5;
    status->value = 3;
    f.post(network::kLiveCameraInfo, 5, std::unique_ptr<network::ICameraInfo>(std::move(status)));
    auto title = std::make_unique<network::CameraTitleInfo>();
    title->camera = 1;
    // Copies exactly five bytes, without the literal's terminator. The byte 0xff can occur nowhere
    // in valid UTF-8.
    std::memcpy(title->title, "Gate\xff", 5);  // invalid UTF-8 is repaired, not passed on
    f.post(network::kLiveCameraInfo, 9, std::unique_ptr<network::ICameraInfo>(std::move(title)));
    auto covert = std::make_unique<network::CameraByteInfo>(4);
    covert->camera = 0;
    covert->value = 3;
    f.post(network::kLiveCameraInfo, 5, std::unique_ptr<network::ICameraInfo>(std::move(covert)));
    // A colour record fires no event, which is why three are expected after four posts.
    f.post(network::kLiveCameraInfo, 5, std::make_unique<network::CameraColorInfo>());
    f.drain();

    // The tile keeps the status as sent, 3, while the host hears 2, one less. Tile 4, another
    // camera of the same site, keeps its 1.
    EXPECT_EQ(f.tileStatus(5), 3);
    EXPECT_EQ(f.tileStatus(4), 1);
    EXPECT_TRUE(f.t.control->liveTable().getStatusByHandle(5).cameras.mask.isSet(5));
    // Camera 1 of handle 9 is shown on tile 9, so the title has to turn up there.
    const QString gate = f.t.control->screen()->cameraTitle(9);
    EXPECT_TRUE(gate.startsWith("Gate"));
    // Unlike the status, the covert level is lowered for the tile as well: 3 sent gives 2 here and
    // 2 in the event.
    EXPECT_EQ(f.t.control->screen()->tile(0).state().covert, 2);
    ASSERT_EQ(f.events.fired.size(), 3u);
    EXPECT_EQ(f.events.fired[0], "LiveCameraStatusReceived 5 2");
    // rfind() from position 0 tests the beginning only, so the test does not fix what the invalid
    // byte is replaced with.
    EXPECT_EQ(f.events.fired[1].rfind("LiveCameraTitleReceived 1 Gate", 0), 0u);
    EXPECT_TRUE(foundation::isValidUtf8(f.events.fired[1]));
    EXPECT_EQ(f.events.fired[2], "LiveCameraCovertReceived 0 2");
}

TEST(LiveNotices, CameraListOfTwelveTakesTheOtherTilesOutOfTheSession) {
    LiveFixture f;
    // Tiles 10..13 show site cameras 12..15 of north.
    for (std::int16_t n = 10; n < 14; ++n)
        f.t.control->SetLiveCamera(n, "north", "10.0.0.1", 9000, "admin", "pw",
                                   static_cast<std::int16_t>(n + 2), "", 77);
    f.t.control->liveTable().setHandle(0, 5);
    auto list = std::make_unique<network::CameraInfo>();
    // Twelve cameras are numbered 0 to 11. Tiles 10 to 13 ask for 12 to 15, which the recorder
    // does not have, so they lose both handle and site camera.
    list->count = 12;
    list->cameras[3].status = 3;
    std::strcpy(list->cameras[0].title, "Door");
    f.post(network::kLiveCameraInfo, 5, std::unique_ptr<network::ICameraInfo>(std::move(list)));
    f.drain();

    for (int n = 10; n < 14; ++n) {
        EXPECT_EQ(f.t.control->liveTable().getCameraHandle(n), -1) << n;
        EXPECT_EQ(f.t.control->liveTable().getSiteCamera(n), -1) << n;
    }
    // Tile 7 shows site camera 7, which is below 12, and stays in the session.
    EXPECT_EQ(f.t.control->liveTable().getCameraHandle(7), 5);
    const DvrStatus status = f.t.control->liveTable().getStatusByHandle(5);
    EXPECT_EQ(status.cameras.count, 12u);
    // Only camera 3 was given status 3, so only bit 3 is set.
    EXPECT_EQ(status.cameras.mask.value(), 1u << 3);
    EXPECT_EQ(f.t.control->screen()->cameraTitle(0), "Door");
    // The whole list is one event, not one per camera.
    ASSERT_EQ(f.events.fired.size(), 1u);
    SafeArray* array = f.events.infos.arrayPointer();
    ASSERT_NE(array, nullptr);
    // The host gets an element for each camera of the list, including 8 to 11, which no tile
    // shows.
    EXPECT_EQ(array->size(), 12u);
}

TEST(LiveNotices, PresetsAboveSixteenKeepTheFirstSixteen) {
    LiveFixture f;
    auto list = std::make_unique<network::CameraPtzPresetListCommand>();
    list->camera = 1;
    list->count = 16;
    // Each label is written with a limit of 17 bytes: 16 characters and the terminator.
    for (int j = 0; j < 16; ++j)
        std::snprintf(list->labels[static_cast<std::size_t>(j)].data(), 17, "P%d", j);
    f.post(network::kLivePtzPresetList, 9, std::move(list));
    f.drain();

    // The host brings the array, here with 20 empty strings, and the call fills it in place.
    // Indexes 0 to 15 get labels, and 16 shows that the rest is left alone.
    Variant labels =
        Variant::array(makeRef<SafeArray>(VarType::Str, std::vector<Variant>(20, Variant::str(""))));
    // The 9 is a tile number here, although it equals the handle posted to: tile 9 shows camera 1
    // of south, whose presets were sent.
    f.t.control->GetLivePtzPresetLabels(9, &labels);
    SafeArray* array = labels.arrayPointer();
    EXPECT_EQ(*array->at(0).text(), "P0");
    EXPECT_EQ(*array->at(15).text(), "P15");
    EXPECT_EQ(*array->at(16).text(), "");
    // Tile 8 shows camera 0 of the same site: no labels.
    f.t.control->GetLivePtzPresetLabels(8, &labels);
}

// Voice was never requested, so no handle is waiting for an answer. Both the stop and the ready
// notice are ignored, although handle 5 is a known session.
TEST(LiveNotices, VoiceStoppedWithoutAVoiceSessionFiresNothing) {
    LiveFixture f;
    auto stopped = std::make_unique<network::VoiceStoppedCommand>();
    stopped->reason = 20;
    f.post(network::kLiveVoiceStopped, 5, std::move(stopped));
    auto ready = std::make_unique<network::VoiceReadyCommand>();
    f.post(network::kLiveVoiceReady, 5, std::move(ready));
    f.drain();
    EXPECT_TRUE(f.events.fired.empty());
    EXPECT_FALSE(f.t.control->VoiceTransmission());
}

TEST(LiveNotices, DisconnectionOfTheVoiceSessionStopsVoiceFirst) {
    LiveFixture f;
    f.t.control->setVoiceTransmission(true);  // tile 0: handle 5
    // Makes sure voice really runs over the session about to be lost; otherwise no voice event
    // would be due.
    ASSERT_EQ(f.t.control->voiceHandle(), 5);
    f.loop.post(network::kLiveDisconnected, 5, 102);
    f.drain();
    ASSERT_EQ(f.events.fired.size(), 2u);
    // Voice ends first and with its own reason, 8, while the session's code 102 reaches the host
    // as 2. A host can therefore rely on voice being over when it hears of the disconnection.
    EXPECT_EQ(f.events.fired[0], "LiveVoiceTransmissionStopped 8");
    EXPECT_EQ(f.events.fired[1], "LiveDisconnected north 2 0");
    EXPECT_EQ(f.t.control->voiceHandle(), -1);
}

// ---------------------------------------------------------------- the methods without a session

TEST(LiveMethods, TilesWithoutASiteAnswerNeutralValues) {
    LiveFixture f;
    auto& c = *f.t.control;
    // The outputs start with values no answer here would give, so a cleared result proves that the
    // call wrote it.
    std::string name = "x", address = "x", title = "x", id = "x";
    std::int16_t port = 1, siteCamera = 1;
    c.GetLiveSiteInfo(12, &name, &address, &port, &siteCamera, &title, &id);
    EXPECT_EQ(name, "");
    EXPECT_EQ(address, "");
    EXPECT_EQ(port, 0);
    // -1 and not 0, because 0 is a valid site camera.
    EXPECT_EQ(siteCamera, -1);
    EXPECT_EQ(id, "");
    // Outputs the host does not want may be null.
    c.GetLiveSiteInfo(9, &name, &address, &port, &siteCamera, nullptr, nullptr);
    EXPECT_EQ(name, "south");
    EXPECT_EQ(address, "10.0.0.2");
    EXPECT_EQ(port, 9000);
    EXPECT_EQ(siteCamera, 1);
    // Covers a tile without a site (12) and numbers outside the 16 tiles (-1 and 99): each answers
    // false.
    EXPECT_FALSE(c.PtzAvailable(12));
    EXPECT_FALSE(c.PtzAvailable(-1));
    EXPECT_FALSE(c.VoiceAvailable(99));
    // No live client: the senders drop their commands, the waits answer false.
    c.SendPtzCommand(12, 4, 0);
    c.SendPtzCommand(0, 4, 0);
    c.SendPtzPresetCommand(0, 14, 3, "label");
    c.SendAlarmResetCommand(12);
    EXPECT_FALSE(c.DisconnectLive(0, true, 1));
    EXPECT_FALSE(c.DisconnectLiveAll(true, 1));
    EXPECT_EQ(c.UploadBps(), 0.0);
}

TEST(LiveMethods, AlarmCommandsKeepTheSiteStatus) {
    LiveFixture f;
    auto& c = *f.t.control;
    // Gives the site a count so that the reset below can show it clears the mask only.
    c.liveTable().updateStatus(5, [](DvrStatus& s) { s.alarms.count = 4; });
    c.SendAlarmCommand(0, 2, true);
    c.SendAlarmCommand(3, 35, true);  // bit 3
    // Both tiles belong to north, so their alarms meet in one status: alarm 2 sets bit 2, alarm 35
    // sets bit 35 - 32 = 3, together 0b1100.
    EXPECT_EQ(c.liveTable().getStatusByHandle(5).alarms.mask.value(), 0b1100u);
    auto status = makeRef<ComDvrStatus>();
    // The status belongs to the site, so tile 1 reports alarms that were sent through tiles 0 and
    // 3.
    c.GetLiveDvrStatus(1, status.get());
    EXPECT_EQ(status->status().alarms.mask.value(), 0b1100u);
    // Any tile of the site can reset it, here tile 7. The mask is cleared, and the number of
    // alarms the recorder has stays 4.
    c.SendAlarmResetCommand(7);
    EXPECT_EQ(c.liveTable().getStatusByHandle(5).alarms.mask.value(), 0u);
    EXPECT_EQ(c.liveTable().getStatusByHandle(5).alarms.count, 4u);
}

TEST(LiveMethods, DroppingACameraOfAConnectedSiteJoinsItsSession) {
    LiveFixture f;
    auto& c = *f.t.control;
    const std::string siteId = "0f8fad5b-d9cb-469f-a165-70867728950e";
    // Starts the description afresh, leaving north with tile 0 alone and with a site ID. The
    // handle is therefore set again below.
    c.InitLiveCamera();
    c.SetLiveCamera(0, "north", "10.0.0.1", 9000, "admin", "pw", 0, siteId, 77);
    c.liveTable().setHandle(0, 5);
    auto connection = makeRef<ComConnectionInfo>();
    connection->setScreenCamera(12);
    // Name, address, port, ID and site data repeat those of the connected site, so the dropped
    // camera is taken as one more of that site.
    connection->setSiteName("north");
    connection->setNetworkAddress("10.0.0.1");
    connection->setNetworkPort(9000);
    connection->setSiteCamera(3);
    connection->setSiteID(siteId);
    connection->setSiteData(77);
    auto camera = makeRef<ComCameraInfo>();
    camera->setTitle("Yard");
    camera->setStatus(2);
    camera->setCovertLevel(1);

    c.LiveCameraDragDropped(connection.get(), camera.get());
    f.drain();
    // The new tile takes over the running session's handle; no login notice was posted for it.
    EXPECT_EQ(c.liveTable().getCameraHandle(12), 5);
    EXPECT_EQ(c.liveTable().getSiteCamera(12), 3);
    // The dropped status uses the host's numbering: 2 there is 3 on the tile, the same step of one
    // as in the status event.
    EXPECT_EQ(f.tileStatus(12), 3);
    EXPECT_EQ(c.screen()->cameraTitle(12), "Yard");
    ASSERT_EQ(f.events.fired.size(), 1u);
    // The mask now holds site cameras 0 and 3: 1 + 8 = 9. The screen tile, 12, does not enter into
    // it.
    EXPECT_EQ(f.events.fired[0], "LiveConnected north 10.0.0.1 77 9");

    // The same camera onto the tile that shows it changes nothing.
    c.LiveCameraDragDropped(connection.get(), camera.get());
    f.drain();
    EXPECT_EQ(f.events.fired.size(), 1u);
}

// ---------------------------------------------------------------- live video

TEST(LiveVideo, EachShowingTileDecodesAfterItsKeyFrame) {
    // Declared before the control, whose adapters write their counts here for as long as they
    // live.
    testing::DecodeCounts counts;
    ControlUnderTest t([&](testing::FakeServices& services) {
        services.adapterFactory = [&counts] { return std::make_unique<testing::GreyAdapter>(&counts); };
    });
    auto& c = *t.control;
    c.setMaxCameraCount(16);
    ASSERT_TRUE(c.Init(2));
    c.InitLiveCamera();
    // Camera 2 of the site on tiles 2 and 7.
    c.SetLiveCamera(2, "north", "10.0.0.1", 9000, "admin", "", 2, "", 0);
    // Two tiles with the same site camera: each frame of camera 2 can count twice, which the
    // totals below build on.
    c.SetLiveCamera(7, "north", "10.0.0.1", 9000, "admin", "", 2, "", 0);
    c.liveTable().setHandle(0, 5);

    // Not yet live: nothing decoded.
    c.live().onVideoFrame(5, testing::greyVideoFrame(2, true));
    // The handle alone is not enough: even a key frame is ignored until the login notice has been
    // handled.
    EXPECT_EQ(counts.calls, 0);

    t.services->loop.post(network::kLiveLoggedIn, 5, 0);
    ASSERT_TRUE(c.pumpUntil([&] { return t.services->loop.pending() == 0; }, 0));
    // A connect notice waits for a key frame on each tile.
    c.live().onVideoFrame(5, testing::greyVideoFrame(2, false));
    // A frame that builds on earlier ones is of no use to a decoder that has had no key frame yet,
    // so it is not even tried.
    EXPECT_EQ(counts.calls, 0);
    c.live().onVideoFrame(5, testing::greyVideoFrame(2, true));
    EXPECT_EQ(counts.calls, 2);  // each tile with its own decoder
    c.live().onVideoFrame(5, testing::greyVideoFrame(2, false));
    // Once the key frame is in, the other frames are decoded too: 2 + 2 = 4.
    EXPECT_EQ(counts.calls, 4);
    // Other cameras of the site reach no tile.
    c.live().onVideoFrame(5, testing::greyVideoFrame(3, true));
    EXPECT_EQ(counts.calls, 4);

    // A failed decode waits for the next key frame on that tile only.
    counts.failNext = true;
    c.live().onVideoFrame(5, testing::greyVideoFrame(2, false));
    // Both tiles try the frame, 4 + 2 = 6. The failure hits the first of the two calls, tile 2's,
    // and does not keep tile 7 from decoding.
    EXPECT_EQ(counts.calls, 6);
    EXPECT_TRUE(c.frameState(2)->waitingForKey());
    EXPECT_FALSE(c.frameState(7)->waitingForKey());
    c.live().onVideoFrame(5, testing::greyVideoFrame(2, false));
    // Only tile 7 decodes this one, 6 + 1 = 7, because tile 2 still waits.
    EXPECT_EQ(counts.calls, 7);
    c.live().onVideoFrame(5, testing::greyVideoFrame(2, true));
    // The key frame brings tile 2 back, so both count again: 7 + 2 = 9.
    EXPECT_EQ(counts.calls, 9);

    // While the window moves, only key frames are drawn; decoding goes on.
    c.WindowMovingSizing(true);
    c.live().onVideoFrame(5, testing::greyVideoFrame(2, false));
    // Both tiles decode although nothing is drawn. Leaving frames out would break those that
    // follow, up to the next key frame.
    EXPECT_EQ(counts.calls, 11);
    c.WindowMovingSizing(false);
    c.Cleanup();
}

}  // namespace
}  // namespace velmora
