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

#include "app/ConnectionItem.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/ui/DisplayServices.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/MainMessages.h"
#include "monitor/SettingsNotice.h"
#include "monitor/qt/SiteTreeBox.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "platform/qt/QtUiLoop.h"
#include "tests/support/FakeTimers.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TestTier.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/Scripted.h"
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

// Serves Qt's events until condition holds; false when the hang guard ran out first.
bool serveUntil(const std::function<bool()>& condition, std::chrono::milliseconds guard) {
    const auto deadline = std::chrono::steady_clock::now() + network::testing::hangGuard(guard);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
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
        options.password = "journey-secret";
        options.live.emplace();
        options.live->cameras = kSimulatedCameras;
        options.live->streamPath = kJourneyStream;
        simulator = std::make_unique<recsim::Simulator>(options);
        simulator->start();
    }

    // The window, the administrator logged in from a password file; more: further switches.
    Torvo2Dlg& make(const std::vector<std::string>& more = {}) {
        passwordSwitch = testing::passwordFileSwitch(folder.path(), "first-secret");
        std::vector<const char*> arguments{"torvo2", "/user:Administrator", passwordSwitch.c_str()};
        for (const std::string& argument : more) {
            arguments.push_back(argument.c_str());
        }
        commandLine.parse(arguments);
        window = std::make_unique<Torvo2Dlg>(commandLine, folder.path(), seams(), loop);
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

    app::testing::FakeTimers timers;
    std::unique_ptr<recsim::Simulator> simulator;
    testing::AppFolder folder{kJourneyKit};
    CommandLineInfo commandLine;
    std::unique_ptr<Torvo2Dlg> window;
    std::string passwordSwitch;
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
    EXPECT_EQ(stored().getCameraCount(), 16);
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

}  // namespace monitor::live_journey_test
