// The monitoring program watching the simulator live: the real main window offscreen over the
// kit, the real screen control of libvelmora.so, and the recorder simulator in this process on
// 127.0.0.1. A stored site's connect request reaches LiveConnected, the simulator's cameras
// arrive decoded on the screen's first four tiles, and the bandwidth display reads the control's
// rates. Every wait is on an event: the window's state, the simulator's frame counts, the
// picture itself; the hang guard only bounds them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include "app/ConnectionItem.h"
#include "app/LanguageIdentifier.h"
#include "app/Setup.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/ui/Buttons.h"
#include "app/ui/DisplayServices.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/LiveNotices.h"
#include "monitor/SettingsNotice.h"
#include "monitor/qt/DvrPanel.h"
#include "monitor/qt/DvrStatusIndicator.h"
#include "monitor/qt/PtzPanel.h"
#include "monitor/qt/SiteTreeBox.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "platform/qt/QtUiLoop.h"
#include "seams/MainMessages.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestTier.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/PassThroughVelmora.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/ServeUntil.h"
#include "tests/support/monitor/WindowSeams.h"
#include "tools/recsim/Simulator.h"

namespace monitor::live_journey_test {

using namespace std::chrono_literals;

const std::filesystem::path kJourneyKit = std::filesystem::path(TORVO_FIXTURES_DIR) / "kit";
const std::string kJourneyStream = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
constexpr int kSimulatedCameras = 4;
constexpr std::int64_t kFramesPerCamera = 30;
// A decoded picture's grey-level variance is in the thousands; an empty tile's number and mark
// stay far below this.
constexpr double kPictureVariance = 500.0;

using testing::serveUntil;

// The calls one to a line, for a failure's message.
std::string joined(const std::vector<std::string>& calls) {
    std::string text;
    for (const std::string& call : calls) {
        text += call + "\n";
    }
    return text;
}

// The grey-level variance of a rectangle: a decoded picture varies, an empty tile does not.
double variance(const QImage& image, const QRect& area) {
    double sum = 0;
    double squares = 0;
    std::int64_t count = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            const double grey = qGray(image.pixel(x, y));
            sum += grey;
            squares += grey * grey;
            ++count;
        }
    }
    if (count == 0) {
        return 0;
    }
    const double mean = sum / static_cast<double>(count);
    return squares / static_cast<double>(count) - mean * mean;
}

class LiveJourneyTest : public ::testing::Test, protected testing::WindowSeams {
protected:
    LiveJourneyTest() : testing::WindowSeams({QRect(0, 0, 1920, 1200)}) {
        setenv("ALSOFT_DRIVERS", "null", 1);
        recsim::SimulatorOptions options;
        options.recorders = 2;
        options.password = "journey-secret";
        options.live.emplace();
        options.live->cameras = kSimulatedCameras;
        options.live->streamPath = kJourneyStream;
        simulator = std::make_unique<recsim::Simulator>(options);
        simulator->start();
    }

    // The window, the administrator logged in from a password file; more: further switches.
    Torvo2Dlg& make(const std::vector<std::string>& more = {}) {
        testing::parseAdministratorLogin(commandLine, folder.path(), more);
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
        window->makeControl = [this](velmora::VelmoraHostEnv& env) -> velmora::IVelmora* {
            velmora::IVelmora* made = VelmoraCreateControl(&env);
            if (made == nullptr) {
                return nullptr;
            }
            control = new velmora::testing::PassThroughVelmora(*made);
            return control;
        };
        EXPECT_TRUE(window->initDialog());
        EXPECT_TRUE(loop.pumpOne(0ms));
        return *window;
    }

    app::testing::FakeTimer* timer(MainTimer id) const {
        for (app::testing::FakeTimer* made : timers.made) {
            if (made->id() == static_cast<int>(id)) {
                return made;
            }
        }
        return nullptr;
    }

    // The simulator's recorder as a stored site named name, its login the recorder's.
    app::Site storeSite(const std::string& name, int recorder) const {
        app::Site site;
        site.setName(name);
        site.setAddress("127.0.0.1");
        site.setPorts(simulator->port(recorder, recsim::PortKind::kLive),
                      simulator->port(recorder, recsim::PortKind::kPlayback),
                      simulator->port(recorder, recsim::PortKind::kSetup));
        site.setAccount("admin", "journey-secret", true);
        EXPECT_TRUE(app::SiteContainer::getInstance().add(std::make_unique<app::Site>(site)));
        return site;
    }

    // The site's cached record.
    static app::Site cached(const app::Site& site) {
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        foundation::MutexLock lock(sites._cacheMutex);
        return *sites.find(site.getId());
    }

    // The logged calls whose text begins with prefix.
    std::vector<std::string> calls(std::string_view prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : control->calls) {
            if (call.starts_with(prefix)) {
                found.push_back(call);
            }
        }
        return found;
    }

    // The timers of the id a widget of type Owner started.
    template <class Owner>
    app::testing::FakeTimer* timerOf(int id) const {
        for (app::testing::FakeTimer* made : timers.made) {
            if (made->id() == id && dynamic_cast<Owner*>(made->window()) != nullptr) {
                return made;
            }
        }
        return nullptr;
    }

    app::testing::FakeTimers timers;
    std::unique_ptr<recsim::Simulator> simulator;
    velmora::testing::PassThroughVelmora* control = nullptr;  // the window's, released by it
    testing::AppFolder folder{kJourneyKit};
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
};

TEST_F(LiveJourneyTest, AStoredSiteConnectsAndItsCamerasArriveDecodedOnTheScreen) {
    Torvo2Dlg& dlg = make();
    ASSERT_NE(dlg.controlView(), nullptr);
    app::Site site;
    site.setName("Sim");
    site.setAddress("127.0.0.1");
    const int livePort = simulator->port(0, recsim::PortKind::kLive);
    site.setPorts(livePort, simulator->port(0, recsim::PortKind::kPlayback),
                  simulator->port(0, recsim::PortKind::kSetup));
    site.setAccount("admin", "journey-secret", true);
    ASSERT_TRUE(app::SiteContainer::getInstance().add(std::make_unique<app::Site>(site)));

    app::ConnectionSiteItem item;
    item._site = site;
    platform::UiMessage request{messageId(MainMessage::connectSite), reinterpret_cast<std::intptr_t>(&item),
                                static_cast<std::intptr_t>(ConnectPurpose::live), nullptr};
    dlg.handleMessage(request);
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connecting);

    // LiveConnected: the state, and the site's camera mask in the cache.
    ASSERT_TRUE(serveUntil([&dlg] { return dlg.connectionState() == ConnectionState::connected; }, 30s));
    {
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        foundation::MutexLock lock(sites._cacheMutex);
        EXPECT_NE(sites.find(site.getId())->_cameraMask.value(), 0u);
    }
    // The site tree shows the recorder live (icon 2).
    auto* siteTree = dynamic_cast<SiteTreeBox*>(dlg.tree(0));
    ASSERT_NE(siteTree, nullptr);
    const QTreeWidgetItem* siteItem = siteTree->findItem(site.getId());
    ASSERT_NE(siteItem, nullptr);
    EXPECT_EQ(siteTree->itemImage(siteItem), 2);
    // The recorder's system information reaches the stored row: its MAC address and counts.
    const auto stored = [&site] {
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        foundation::MutexLock lock(sites._cacheMutex);
        return *sites.find(site.getId());
    };
    ASSERT_TRUE(serveUntil([&stored] { return !stored().getMac().empty(); }, 30s));
    EXPECT_EQ(stored().getMac(), "02:52:53:00:00:00");
    // The recorder's cameras, as many as its camera list names.
    EXPECT_EQ(stored().getCameraCount(), kSimulatedCameras);
    EXPECT_EQ(stored().getSensorCount(), 16);
    EXPECT_EQ(stored().getAlarmCount(), 4);

    // 30 frames a camera sent, then the four tiles showing pictures.
    ASSERT_TRUE(serveUntil(
        [this] {
            for (int camera = 0; camera < kSimulatedCameras; ++camera) {
                if (simulator->liveChannel(0, camera).videoFrames < kFramesPerCamera) {
                    return false;
                }
            }
            return true;
        },
        60s));
    QImage picture;
    const auto tile = [&picture](int index) {
        const int width = picture.width() / 4;
        const int height = picture.height() / 4;
        return QRect((index % 4) * width + 4, (index / 4) * height + 4, width - 8, height - 8);
    };
    const bool decoded = serveUntil(
        [&] {
            picture = dlg.controlView()->grab().toImage();
            for (int index = 0; index < kSimulatedCameras; ++index) {
                if (variance(picture, tile(index)) < kPictureVariance) {
                    return false;
                }
            }
            return true;
        },
        30s);
    const char* shot = std::getenv("TORVO_LIVE_SHOT");
    // Unset: build/artifacts, beside the fixtures.
    const std::filesystem::path path =
        shot != nullptr
            ? std::filesystem::path(shot)
            : std::filesystem::path(TORVO_FIXTURES_DIR).parent_path() / "artifacts" / "torvo2-live.png";
    std::filesystem::create_directories(path.parent_path());
    EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG")) << path;
    ASSERT_TRUE(decoded) << "variances " << variance(picture, tile(0)) << " " << variance(picture, tile(1))
                         << " " << variance(picture, tile(2)) << " " << variance(picture, tile(3));
    // A tile of no camera shows no picture.
    EXPECT_LT(variance(picture, tile(kSimulatedCameras)), kPictureVariance);

    // One tick of the bandwidth timer reads the control's rates.
    app::testing::FakeTimer* bandwidth = timer(MainTimer::bandwidth);
    ASSERT_NE(bandwidth, nullptr);
    ASSERT_TRUE(bandwidth->tick());
    EXPECT_GT(dlg.bandwidth(), 0.0);
    EXPECT_TRUE(boxes.shown().empty());
}

// The bandwidth display reads what the sessions carry, through the real control: live pictures
// give a figure; once no session carries data it reads 0, both when every connection is closed
// and when playback is chosen with nothing playing (it never keeps the last live figure).
TEST_F(LiveJourneyTest, TheBandwidthFallsToZeroOnceNoSessionCarriesData) {
    Torvo2Dlg& dlg = make();
    const app::Site site = storeSite("Sim", 0);
    app::testing::FakeTimer* bandwidth = timer(MainTimer::bandwidth);
    ASSERT_NE(bandwidth, nullptr);
    const auto connectLive = [&] {
        app::ConnectionSiteItem item;
        item._site = site;
        platform::UiMessage request{messageId(MainMessage::connectSite),
                                    reinterpret_cast<std::intptr_t>(&item),
                                    static_cast<std::intptr_t>(ConnectPurpose::live), nullptr};
        dlg.handleMessage(request);
        ASSERT_TRUE(serveUntil([&dlg] { return dlg.connectionState() == ConnectionState::connected; }, 30s));
        // The pictures flowing: a tick of the display's timer reads a figure.
        ASSERT_TRUE(serveUntil([&] { return bandwidth->tick() && dlg.bandwidth() > 0.0; }, 30s));
    };
    // Ticks while the display goes on reading; done when it reads 0 and has stopped.
    const auto fallsToZero = [&] {
        return serveUntil(
            [&] {
                if (dlg.connectionState() != ConnectionState::disconnected) {
                    return false;
                }
                bandwidth->tick();
                return dlg.bandwidth() == 0.0 && !bandwidth->isActive();
            },
            30s);
    };
    const auto rates = [this] { return control->UploadBps() + control->DownloadBps(); };

    connectLive();
    dlg.disconnectAll(kDisconnectLive | kDisconnectPlayback, kDisconnectWaitMs);
    ASSERT_TRUE(fallsToZero()) << dlg.bandwidth();
    EXPECT_EQ(bandwidthText(dlg.bandwidth()), "BANDWIDTH:0.0bps");
    EXPECT_EQ(rates(), 0.0);

    connectLive();
    dlg.onCommand(static_cast<int>(commandId(Command::remotePlayback)));
    ASSERT_TRUE(fallsToZero()) << dlg.bandwidth();
    EXPECT_EQ(bandwidthText(dlg.bandwidth()), "BANDWIDTH:0.0bps");
    EXPECT_EQ(rates(), 0.0);
    EXPECT_TRUE(boxes.shown().empty());
}

// The full tier's: a site named on the command line, with its user and a 0600 password file,
// connects once the user is in, without a dialog.
TEST_F(LiveJourneyTest, TheCommandLinesSiteConnectsWithoutADialog) {
    if (!testing_tier::fullTier()) {
        GTEST_SKIP() << "journey-full";
    }
    const std::filesystem::path file = folder.path() / "site-password";
    std::ofstream(file) << "journey-secret\n";
    std::filesystem::permissions(file,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string port = std::to_string(simulator->port(0, recsim::PortKind::kLive));
    Torvo2Dlg& dlg = make({"/service:live", "/sitename:Sim", "/siteaddr:127.0.0.1", "/siteport:" + port,
                           "/siteuser:admin", "/sitepasswd-file:" + file.string()});
    ASSERT_TRUE(serveUntil([&dlg] { return dlg.connectionState() == ConnectionState::connected; }, 30s));
    ASSERT_TRUE(
        serveUntil([this] { return simulator->liveChannel(0, 0).videoFrames >= kFramesPerCamera; }, 60s));
    EXPECT_TRUE(login.requests().empty());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(dialogs.runs().empty());
}

// The full tier's journeys: the DVR status panel, the event pop-up and a favorite over two
// recorders, each on its own window and simulator.
class FullLiveJourneyTest : public LiveJourneyTest {
protected:
    void SetUp() override {
        if (!testing_tier::fullTier()) {
            GTEST_SKIP() << "journey-full";
        }
    }

    // Asks for the site's live view as the site tree's Connect does, and waits until it is
    // connected and the recorder's information is in its row.
    void connect(Torvo2Dlg& dlg, const app::Site& site) {
        app::ConnectionSiteItem item;
        item._site = site;
        platform::UiMessage request{messageId(MainMessage::connectSite),
                                    reinterpret_cast<std::intptr_t>(&item),
                                    static_cast<std::intptr_t>(ConnectPurpose::live), nullptr};
        dlg.handleMessage(request);
        ASSERT_TRUE(serveUntil([&dlg] { return dlg.connectionState() == ConnectionState::connected; }, 30s));
        ASSERT_TRUE(serveUntil([&site] { return !cached(site).getMac().empty(); }, 30s));
    }

    // The DVR panel's tab shown, and the panel once the connected camera enabled it.
    DvrPanel& showDvrPanel(Torvo2Dlg& dlg) {
        dlg.setToolPanelVisible(true);
        dlg.onCommand(commandId(Command::dvrStatusTab));
        auto* dvr = dlg.findChild<DvrPanel*>(QStringLiteral("dvrPanel"));
        EXPECT_NE(dvr, nullptr);
        EXPECT_TRUE(serveUntil([dvr] { return dvr->isEnabled(); }, 30s));
        return *dvr;
    }

    // The rows of a column the panel shows as present.
    static int presentRows(const DvrPanel& dvr, DvrPanel::Column column) {
        int rows = 0;
        for (int row = 0; row < 16; ++row) {
            const DvrStatusIndicator* cell = dvr.indicator(column, row);
            rows += cell != nullptr && cell->state() != IndicatorState::notPresent ? 1 : 0;
        }
        return rows;
    }

    bool transcriptHas(int recorder, std::string_view line) const {
        return simulator->transcriptText(recorder).find(line) != std::string::npos;
    }
};

// Journey 2: the panel's columns follow the recorder's counts after one poll, and a click on
// alarm output 1 and a press of the PTZ panel's up button reach the recorder.
TEST_F(FullLiveJourneyTest, TheDvrPanelShowsTheRecordersCountsAndItsCommandsReachTheRecorder) {
    Torvo2Dlg& dlg = make();
    const app::Site site = storeSite("Sim", 0);
    connect(dlg, site);
    DvrPanel& dvr = showDvrPanel(dlg);
    app::testing::FakeTimer* poll = timerOf<DvrPanel>(DvrPanel::kPollTimerId);
    ASSERT_NE(poll, nullptr);
    ASSERT_TRUE(poll->tick());
    ASSERT_TRUE(serveUntil([&dvr] { return dvr.alarmCount() > 0; }, 30s)) << joined(control->calls);
    // The recorder's cameras from its camera list, no sensor row (it reports no sensor), and the
    // outputs of its alarm list.
    EXPECT_EQ(presentRows(dvr, DvrPanel::Column::videoLoss), kSimulatedCameras);
    EXPECT_EQ(presentRows(dvr, DvrPanel::Column::sensor), 0);
    EXPECT_EQ(dvr.alarmCount(), cached(site).getAlarmCount());
    EXPECT_EQ(presentRows(dvr, DvrPanel::Column::alarm), cached(site).getAlarmCount());
    EXPECT_EQ(calls("GetLiveDvrStatus"), std::vector<std::string>{"GetLiveDvrStatus(0, ComDvrStatus)"});

    // Alarm output 1: the administrator holds the remote-alarm right, so it is a button.
    app::ImageCheckButton* output = dvr.alarmOutput(0);
    ASSERT_NE(output, nullptr);
    ASSERT_TRUE(output->isVisible());
    QTest::mouseClick(output, Qt::LeftButton, {}, QPoint(output->width() / 2, output->height() / 2));
    EXPECT_TRUE(serveUntil([this] { return transcriptHas(0, "alarm 0 on"); }, 30s))
        << simulator->transcriptText(0);

    // The PTZ panel of camera 0, which the recorder gives PTZ: a click on up.
    dlg.onCommand(commandId(Command::ptzTab));
    auto* ptz = dlg.findChild<PtzPanel*>(QStringLiteral("ptzPanel"));
    ASSERT_NE(ptz, nullptr);
    ASSERT_TRUE(serveUntil([ptz] { return ptz->isEnabled(); }, 30s));
    QWidget* up = ptz->button(290);
    ASSERT_NE(up, nullptr);
    QTest::mouseClick(up, Qt::LeftButton, {}, QPoint(up->width() / 2, up->height() / 2));
    EXPECT_TRUE(serveUntil([this] { return transcriptHas(0, "PTZ camera 0 command"); }, 30s))
        << simulator->transcriptText(0);
    EXPECT_TRUE(boxes.shown().empty());
}

// Journey 3: a recorder reporting motion each second, the pop-up box checked: the next poll
// that sees the motion switches the screen to one tile of the moving camera, and the pop-up
// timer's tick brings the 16 tiles back.
TEST_F(FullLiveJourneyTest, MotionPopsTheMovingCameraUpAndThePopupTimerRestoresTheLayout) {
    simulator->setScenario(0, "motion-every=1");
    Torvo2Dlg& dlg = make();
    const app::Site site = storeSite("Sim", 0);
    connect(dlg, site);
    const int before = dlg.layoutIndex();
    ASSERT_EQ(before, 3);  // 16 tiles
    DvrPanel& dvr = showDvrPanel(dlg);
    app::ImageCheckBox* box = dvr.popupBox();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    ASSERT_TRUE(box->isChecked());
    app::testing::FakeTimer* poll = timerOf<DvrPanel>(DvrPanel::kPollTimerId);
    ASSERT_NE(poll, nullptr);
    // Each look polls once more, until a poll has seen the recorder's motion.
    ASSERT_TRUE(serveUntil(
        [&] {
            poll->tick();
            return dlg.layoutIndex() == 0;
        },
        30s))
        << simulator->transcriptText(0);
    // Polls asked before the pop-up may still be queued: each would pop the camera up again.
    while (loop.pumpOne(0ms)) {
    }
    const int moving = dvr.popupCamera();
    ASSERT_GE(moving, 0);
    // The tile shown is the one of the moving camera: tile n shows site camera n here.
    EXPECT_EQ(control->Camera(), moving);
    std::string name;
    std::string address;
    std::int16_t port = 0;
    std::int16_t siteCamera = -1;
    std::string title;
    std::string id;
    control->GetLiveSiteInfo(control->Camera(), &name, &address, &port, &siteCamera, &title, &id);
    EXPECT_EQ(siteCamera, moving);
    EXPECT_EQ(name, "Sim");

    app::testing::FakeTimer* popup = timer(MainTimer::eventPopup);
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(popup->tick());
    EXPECT_TRUE(serveUntil([&dlg, before] { return dlg.layoutIndex() == before; }, 30s))
        << joined(control->calls);
}

// Journey 4: a favorite over two recorders connects both; one recorder closing its session
// (an orderly close, its FIN) tells why on the screen and leaves the window connected to the
// other. Lost sessions are not connected again here: with "system/LiveReconnectable" set (its
// default) the control would reconnect the closed session without a word.
TEST_F(FullLiveJourneyTest, AFavoriteOverTwoRecordersConnectsBothAndOneClosingKeepsTheOther) {
    Torvo2Dlg& dlg = make();
    {
        app::Setup& setup = app::Setup::getInstance();
        app::SetupTransaction write = setup.begin();
        setup.table().setInt("system/LiveReconnectable", 0);
        write.commit();
    }
    app::Setup::getInstance().notifyListeners(app::Setup::kSystem);
    ASSERT_FALSE(control->Reconnectable());
    const app::Site gate = storeSite("Gate", 0);
    const app::Site yard = storeSite("Yard", 1);
    app::ConnectionFavoriteItem item;
    for (int camera = 0; camera < kSimulatedCameras; ++camera) {
        item._favorite.setTile(camera, gate.getId(), camera);
        item._favorite.setTile(kSimulatedCameras + camera, yard.getId(), camera);
    }
    platform::UiMessage request{messageId(MainMessage::connectFavorite),
                                reinterpret_cast<std::intptr_t>(&item), 0, nullptr};
    dlg.handleMessage(request);
    ASSERT_TRUE(serveUntil(
        [&] { return cached(gate)._cameraMask.value() != 0 && cached(yard)._cameraMask.value() != 0; }, 30s));
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connected);
    EXPECT_EQ(simulator->sessions(0, recsim::PortKind::kLive).open, 1);
    EXPECT_EQ(simulator->sessions(1, recsim::PortKind::kLive).open, 1);

    simulator->setScenario(1, "close-after=0");
    ASSERT_TRUE(serveUntil([&] { return cached(yard)._cameraMask.value() == 0; }, 30s))
        << joined(control->calls);
    const std::string reason = disconnectionReasonText(
        velmora::vlmDisconnectNetworkChannelClosed, app::LanguageIdentifier::getInstance().getStringTable());
    const std::vector<std::string> shown = calls("ShowMessage");
    ASSERT_EQ(shown.size(), 1u) << joined(control->calls);
    EXPECT_EQ(shown[0], "ShowMessage(\"Yard: " + reason + "\", " +
                            std::to_string(messageDurationMs("Yard: " + reason)) + ")");
    EXPECT_EQ(dlg.connectionState(), ConnectionState::connected);
    EXPECT_NE(cached(gate)._cameraMask.value(), 0u);
    EXPECT_EQ(calls("InitLiveCamera").size(), 1u);
}

}  // namespace monitor::live_journey_test
