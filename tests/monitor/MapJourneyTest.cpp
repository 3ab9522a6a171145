// The map panel as the operator sees it during playback, on the real QtWebEngine browser under an
// X server: the map page with our map script over Debian's Leaflet, the tiles from a tile server
// on 127.0.0.1 named in app.ini (tests/monitor/map/tile_server.py, whose tiles' colours encode
// their z/x/y), and a vehicle's RMC sentences handed to the panel as the control's playback event
// hands them. The grab of the panel shows the tiles Web Mercator puts around each point and the
// marker at the point's pixel; the pan rule follows the vehicle; nothing but our files, Leaflet's
// and the tile server is asked for. Without a tile server named, the page says so and nothing is
// contacted.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QPainter>
#include <QScreen>
#include <QtWebEngineCore/QWebEnginePage>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>

#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "foundation/UniqueFd.h"
#include "monitor/MapPage.h"
#include "monitor/qt/BrowserFrame.h"
#include "monitor/qt/GpsPanel.h"
#include "monitor/qt/WebEngineBrowserFrame.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

constexpr int kZoom = 15;              // the page's zoom for a first fix
constexpr int kTileBlue = 10 * kZoom;  // the tile server's blue at that zoom
constexpr double kEarthRadius = 6378137.0;

// The browser's start-up needs its attribute before the application exists; the sandbox is
// settled as the program settles it.
class MapJourneyApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        const char* platform = std::getenv("TORVO_TEST_QT_PLATFORM");
        ::setenv("QT_QPA_PLATFORM", platform != nullptr ? platform : "offscreen", 1);
        // Colours as the tiles hold them, so that a pixel tells its tile.
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS",
                 "--disable-gpu --disable-accelerated-2d-canvas --force-color-profile=srgb", 0);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        _application = std::make_unique<QApplication>(_argc, _argv);
    }
    void TearDown() override { _application.reset(); }

private:
    int _argc = 1;
    char _name[16] = "map_journey";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _application;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new MapJourneyApplication);

template <class Condition>
bool waitFor(Condition condition, int guardMs = 120000) {
    QElapsedTimer guard;
    guard.start();
    while (!condition() && guard.elapsed() < guardMs) {  // a hang guard
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return condition();
}

// A fix of the vehicle: where, and the RMC sentence the recorder stores for it.
struct Fix {
    double latitude;
    double longitude;
    std::string sentence;
};

// An RMC sentence at the time, place (degrees, north and east), speed (knots) and course.
std::string rmc(int hour, int minute, int second, double latitude, double longitude, double knots,
                double course) {
    const auto degreesMinutes = [](double value, int width) {
        const double whole = std::floor(value);
        char text[32];
        std::snprintf(text, sizeof text, "%0*d%07.4f", width, static_cast<int>(whole), (value - whole) * 60);
        return std::string(text);
    };
    char body[128];
    std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d,A,%s,N,%s,E,%05.1f,%05.1f,010513,,", hour, minute,
                  second, degreesMinutes(latitude, 2).c_str(), degreesMinutes(longitude, 3).c_str(), knots,
                  course);
    unsigned checksum = 0;
    for (const char* c = body; *c != '\0'; ++c) {
        checksum ^= static_cast<unsigned char>(*c);
    }
    char sentence[160];
    std::snprintf(sentence, sizeof sentence, "$%s*%02X", body, checksum);
    return sentence;
}

// Metres between two points on the page's sphere (haversine).
double metres(double lat1, double lng1, double lat2, double lng2) {
    const auto radians = [](double degrees) { return degrees * std::numbers::pi / 180; };
    const double a =
        std::pow(std::sin(radians(lat2 - lat1) / 2), 2) +
        std::cos(radians(lat1)) * std::cos(radians(lat2)) * std::pow(std::sin(radians(lng2 - lng1) / 2), 2);
    return 2 * kEarthRadius * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

// Web Mercator: the point's pixel in the whole world's picture at the zoom.
QPointF worldPixel(double latitude, double longitude, int zoom) {
    const double size = 256.0 * std::pow(2.0, zoom);
    const double sine = std::sin(latitude * std::numbers::pi / 180);
    return {(longitude + 180) / 360 * size,
            (0.5 - std::log((1 + sine) / (1 - sine)) / (4 * std::numbers::pi)) * size};
}

// The marker the page draws at the position: a magenta disc, a colour no tile has.
void writeMarker(const std::filesystem::path& path) {
    QImage marker(24, 24, QImage::Format_ARGB32);
    marker.fill(Qt::transparent);
    QPainter painter(&marker);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 0, 255));
    painter.drawEllipse(QPointF(12, 12), 7, 7);
    painter.end();
    ASSERT_TRUE(marker.save(QString::fromStdString(path.string())));
}

class MapJourney : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("TORVO_TEST_QT_PLATFORM") == nullptr) {
            GTEST_SKIP() << "needs an X server: ctest's monitor.map_journey runs it under xvfb-run";
        }
        writeMarker(folder.path() / "point.png");
        std::filesystem::copy_file(TORVO_MAP_SCRIPT, folder.path() / "map-api.js");
        ASSERT_TRUE(texts.load((testing::kitFolder() / "lang" / "English.lng").string()));
        owner.resize(420, 640);
        owner.show();
    }

    void startPanel(const std::string& ini) {
        std::ofstream(folder.path() / "app.ini") << ini;
        panel = std::make_unique<GpsPanel>(
            GpsPanel::Parts{&lnf, texts, folder.path(), MapSettings::read(folder.path()), {}, {}});
        panel->create(0, 310, 0, 600, &owner);
        ASSERT_TRUE(waitFor([&] { return panel->pageLoaded(); })) << "the page did not load";
    }

    // The page's answer to an expression, through JSON.
    QJsonValue ask(const QString& expression) {
        auto* browser = dynamic_cast<WebEngineBrowserFrame*>(panel->browser());
        EXPECT_NE(browser, nullptr);
        QString answer;
        bool answered = false;
        browser->page()->runJavaScript(QStringLiteral("JSON.stringify([") + expression + QStringLiteral("])"),
                                       [&](const QVariant& result) {
                                           answer = result.toString();
                                           answered = true;
                                       });
        EXPECT_TRUE(waitFor([&] { return answered; }));
        return QJsonDocument::fromJson(answer.toUtf8()).array().at(0);
    }

    // The panel's browser as the X server shows it.
    QImage grabBrowser() {
        QWidget* view = panel->browser()->widget();
        const QPoint origin = view->mapTo(&owner, QPoint(0, 0));
        const QPixmap window = owner.screen()->grabWindow(owner.winId());
        return window.copy(QRect(origin, view->size())).toImage().convertToFormat(QImage::Format_RGB32);
    }

    foundation::testing::TemporaryFolder folder{"torvo-map-journey"};
    app::StringTable texts;
    app::Lnf lnf{testing::kitFolder() / "lnf" / "default"};
    QWidget owner;
    std::unique_ptr<GpsPanel> panel;
};

TEST_F(MapJourney, PlaybackOverALocalTileServerShowsTilesMarkerAndTrack) {
    const std::filesystem::path log = folder.path() / "tiles.log";
    recsim::testing::ChildProcess server({PYTHON3_EXECUTABLE, TORVO_TILE_SERVER, "--log", log.string()});
    const auto listening = server.readLine(30000);
    ASSERT_TRUE(listening && listening->rfind("listening ", 0) == 0) << listening.value_or("<none>");
    const std::string port = listening->substr(10);
    const std::string origin = "http://127.0.0.1:" + port + "/";
    startPanel("[TORVO2]\nMapTiles=" + origin + "{z}/{x}/{y}.png\n");
    ASSERT_EQ(panel->page(), GpsPanel::Page::map);

    // A day opened as the main window opens it (initMap, then the first fix only centres), then
    // nine fixes a second apart, 100 m further north each, at 36 km/h on a course of 10 degrees:
    // the page pans at the first move (far from its start point) and again once the vehicle is
    // more than 500 m (areaD at zoom 15) from that pan point.
    std::vector<Fix> fixes;
    const double step = 100.0 / kEarthRadius * 180 / std::numbers::pi;
    for (int i = 0; i < 9; ++i) {
        const double latitude = 48.1173 + i * step;
        fixes.push_back({latitude, 11.516667, rmc(10, 0, i, latitude, 11.516667, 19.44, 10.0)});
    }
    // The page draws its marker image from the fixes on, once the image has arrived; the operator
    // opens a day after that.
    ASSERT_TRUE(waitFor([&] {
        return ask(QStringLiteral("global.overlay.image.complete && global.overlay.image.naturalWidth > 0"))
            .toBool();
    }));
    panel->initMap();
    panel->setSkipNextMove(true);
    panel->setToDirection(1);
    panel->fastPlay(1);
    for (const Fix& fix : fixes) {
        panel->postSentence(fix.sentence);
    }
    // The last fix has reached the page once the marker stands on it.
    ASSERT_TRUE(waitFor([&] {
        return std::abs(ask(QStringLiteral("global.overlay.position.lat()")).toDouble() -
                        fixes.back().latitude) < 1e-6;
    }));
    const QJsonArray state =
        ask(QStringLiteral(
                "[global.gmap.getZoom(), global.gmap.getCenter().lat(), global.gmap.getCenter().lng(), "
                "global.overlay.position.lat(), global.overlay.position.lng(), poly.getPath().getLength()]"))
            .toArray();
    ASSERT_EQ(state.size(), 6);
    EXPECT_EQ(state[0].toInt(), kZoom);
    // The last pan point: the first fix more than 500 m from the first move's.
    std::size_t panned = 2;
    while (panned < fixes.size() && metres(fixes[1].latitude, fixes[1].longitude, fixes[panned].latitude,
                                           fixes[panned].longitude) <= 500) {
        ++panned;
    }
    ASSERT_LT(panned, fixes.size() - 1);
    // Leaflet centres on whole pixels.
    const QPointF centre = worldPixel(state[1].toDouble(), state[2].toDouble(), kZoom);
    const QPointF panPoint = worldPixel(fixes[panned].latitude, fixes[panned].longitude, kZoom);
    EXPECT_LE((centre - panPoint).manhattanLength(), 1.5) << "the last pan point is fix " << panned;
    EXPECT_NEAR(state[3].toDouble(), fixes.back().latitude, 1e-6);
    // The new day's first move starts the track again (over five minutes after the page's
    // midnight): every move since.
    EXPECT_EQ(state[5].toInt(), static_cast<int>(fixes.size()) - 1) << "the track so far";

    // Every tile in view has arrived.
    ASSERT_TRUE(waitFor([&] {
        return ask(QStringLiteral("Array.from(document.querySelectorAll('img.leaflet-tile')).every("
                                  "function (t) { return t.complete && t.naturalWidth > 0; }) && "
                                  "document.querySelectorAll('img.leaflet-tile-loaded').length > 0"))
            .toBool();
    }));
    QImage shot;
    QImage previous;
    // A tile shows once Leaflet has placed and the compositor has drawn it.
    ASSERT_TRUE(waitFor([&] {
        shot = grabBrowser();
        int marker = 0;
        int tiles = 0;
        for (int y = 0; y < shot.height(); y += 8) {
            for (int x = 0; x < shot.width(); x += 8) {
                const QColor c = shot.pixelColor(x, y);
                marker += c.red() > 200 && c.green() < 60 && c.blue() > 200;
                tiles += c.blue() == kTileBlue;
            }
        }
        // Two grabs alike: the compositor has finished its frame.
        const bool settled = marker > 0 && tiles > 100 && shot == previous;
        previous = shot;
        return settled;
    })) << "no marker and tiles in the grab: "
        << (shot.save(QStringLiteral("/tmp/map-journey-grab.png")) ? "/tmp/map-journey-grab.png" : "");
    const std::filesystem::path artifacts(TORVO_ARTIFACTS_DIR);
    std::filesystem::create_directories(artifacts);
    ASSERT_TRUE(panel->grab().save(QString::fromStdString((artifacts / "torvo2-map.png").string())));

    // The marker's centre: the middle of its magenta pixels.
    double sumX = 0;
    double sumY = 0;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 200 && c.green() < 60 && c.blue() > 200) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    ASSERT_GT(count, 50);
    const QPointF marker(sumX / count, sumY / count);
    // Anchored at the marker, every tile pixel of the grab must be the tile Web Mercator puts
    // there: the tiles around the position, and the marker at the position's pixel among them.
    const QPointF vehicle = worldPixel(fixes.back().latitude, fixes.back().longitude, kZoom);
    int checked = 0;
    int wrong = 0;
    std::set<std::pair<int, int>> seen;
    std::ostringstream faults;
    for (int y = 2; y < shot.height(); y += 6) {
        for (int x = 2; x < shot.width(); x += 6) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() != kTileBlue) {
                continue;  // the marker, the track, Leaflet's controls
            }
            const QPointF world = vehicle + (QPointF(x, y) - marker);
            const double inTileX = std::fmod(world.x(), 256);
            const double inTileY = std::fmod(world.y(), 256);
            if (inTileX < 3 || inTileX > 253 || inTileY < 3 || inTileY > 253) {
                continue;  // a tile's edge: within the centroid's rounding
            }
            const int tileX = static_cast<int>(world.x() / 256);
            const int tileY = static_cast<int>(world.y() / 256);
            ++checked;
            seen.insert({tileX, tileY});
            if (c.red() != tileX % 256 || c.green() != tileY % 256) {
                if (++wrong <= 5) {
                    faults << " (" << x << "," << y << ") shows tile " << c.red() << "/" << c.green()
                           << ", not " << tileX % 256 << "/" << tileY % 256 << ";";
                }
            }
        }
    }
    EXPECT_GT(checked, 500);
    EXPECT_GE(seen.size(), 2u);
    EXPECT_EQ(wrong, 0) << faults.str() << " marker at " << marker.x() << "," << marker.y()
                        << (shot.save(QStringLiteral("/tmp/map-journey-grab.png"))
                                ? " (/tmp/map-journey-grab.png)"
                                : "");

    // Nothing but our files, Leaflet's and the tile server: the page's own record of what it
    // loaded, and the server's log.
    const QJsonArray loaded =
        ask(QStringLiteral(
                "performance.getEntriesByType('resource').map(function (e) { return e.name; }).concat("
                "Array.from(document.querySelectorAll('[src], link[href]')).map(function (e) { return e.src "
                "|| e.href; }))"))
            .toArray();
    ASSERT_FALSE(loaded.isEmpty());
    std::set<std::string> local;
    int fromServer = 0;
    for (const auto& entry : loaded) {
        const std::string url = entry.toString().toStdString();
        fromServer += url.rfind(origin, 0) == 0;
        if (url.rfind("file:///", 0) == 0) {
            local.insert(url);
        } else {
            EXPECT_EQ(url.rfind(origin, 0), 0u) << "asked for " << url;
        }
    }
    EXPECT_EQ(local.count(std::string(kLeafletFolderUrl) + "leaflet.js"), 1u);
    EXPECT_EQ(local.count(std::string(kLeafletFolderUrl) + "leaflet.css"), 1u);
    EXPECT_EQ(local.count(folderUrl(folder.path()) + "map-api.js"), 1u);
    EXPECT_GT(fromServer, 0);
    std::ifstream requests(log);
    int logged = 0;
    for (std::string line; std::getline(requests, line); ++logged) {
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(GET /\d+/\d+/\d+\.png)"))) << line;
    }
    EXPECT_GT(logged, 0);

    // Once the operator changed the zoom, a new first fix keeps it.
    ask(QStringLiteral("global.gmap.setZoom(13)"));
    panel->setCentreOnNextFix();
    panel->postSentence(rmc(10, 0, 30, fixes[0].latitude, fixes[0].longitude, 19.44, 10.0));
    ASSERT_TRUE(waitFor([&] {
        return std::abs(ask(QStringLiteral("global.overlay.position.lat()")).toDouble() - fixes[0].latitude) <
               1e-6;
    }));
    EXPECT_EQ(ask(QStringLiteral("global.gmap.getZoom()")).toInt(), 13);
    const QJsonArray recentred =
        ask(QStringLiteral("[global.gmap.getCenter().lat(), global.gmap.getCenter().lng()]")).toArray();
    EXPECT_LE((worldPixel(recentred[0].toDouble(), recentred[1].toDouble(), 13) -
               worldPixel(fixes[0].latitude, fixes[0].longitude, 13))
                  .manhattanLength(),
              1.5);
    server.signal(SIGTERM);
}

TEST_F(MapJourney, WithoutATileServerThePageSaysSoAndContactsNobody) {
    // A listener named as the probe, which nothing may contact while no tile server is named.
    foundation::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    startPanel("[TORVO2]\nMapProbe=127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "\n");
    EXPECT_EQ(panel->page(), GpsPanel::Page::unset);
    EXPECT_EQ(dynamic_cast<WebEngineBrowserFrame*>(panel->browser()), nullptr) << "no browser engine starts";
    const auto* page = dynamic_cast<QTextBrowser*>(panel->browser()->widget());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->toPlainText().contains(QString::fromStdString(texts.getString("IDS_NO_MAP_SERVER"))))
        << page->toPlainText().toStdString();
    pollfd watched{listener.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&watched, 1, 500), 0) << "a connection was attempted";
}

}  // namespace
}  // namespace monitor
