// The map panel as the operator sees it during playback, on the real QtWebEngine browser under an
// X server: the main window with the real screen control plays back the recorder simulator, a
// vehicle recorder (play-gps) in this process on 127.0.0.1, whose frames carry the vehicle's fix;
// the control hands the sentences to the window's map panel, whose page runs our map script over
// Debian's Leaflet with the tiles from a tile server on 127.0.0.1 named in app.ini
// (tests/monitor/map/tile_server.py, whose tiles' colours encode their z/x/y). The grab of the
// panel shows the tiles Web Mercator puts around the vehicle and the marker at its pixel; the
// track is the recorder's fixes second by second; the pan rule follows the vehicle and a zoom the
// operator chose is kept; nothing but our files, Leaflet's and the tile server is asked for.
// Without a tile server named, the page says so and nothing is contacted.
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
#include <QLineF>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTime>
#include <QtWebEngineCore/QWebEnginePage>
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <regex>
#include <set>
#include <sstream>

#include "app/Authorizer.h"
#include "app/PasswordHash.h"
#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/ui/Buttons.h"
#include "foundation/UniqueFd.h"
#include "monitor/MapPage.h"
#include "monitor/qt/BrowserFrame.h"
#include "monitor/qt/GpsPanel.h"
#include "monitor/qt/WebEngineBrowserFrame.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/monitor/PlaybackJourney.h"
#include "tools/recsim/VehicleTrack.h"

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
        // The authorizer leaves the user table's listeners when it goes, and the process's
        // objects go in the order they were made: made before the user table, it goes while the
        // table still lives. The window's login needs no real password cost.
        app::PasswordCost::setProcessDefault(app::PasswordCost::minimum());
        app::Authorizer::getInstance();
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

// The page's answer to an expression, through JSON.
QJsonValue ask(GpsPanel& panel, const QString& expression) {
    auto* browser = dynamic_cast<WebEngineBrowserFrame*>(panel.browser());
    EXPECT_NE(browser, nullptr);
    if (browser == nullptr) {
        return {};
    }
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
QImage grabBrowser(QWidget& window, GpsPanel& panel) {
    QWidget* view = panel.browser()->widget();
    const QPoint origin = view->mapTo(&window, QPoint(0, 0));
    const QPixmap shown = window.screen()->grabWindow(window.winId());
    return shown.copy(QRect(origin, view->size())).toImage().convertToFormat(QImage::Format_RGB32);
}

bool isMarker(const QColor& c) {
    return c.red() > 200 && c.green() < 60 && c.blue() > 200;
}

// What the page shows, read in one go so that no move comes between its parts.
struct PageState {
    int zoom = 0;
    QPointF centre;  // latitude, longitude
    QPointF marker;
    QPointF panPoint;  // the page's last pan point
    QTime told;        // the time of the last fix the page was told
    std::vector<QPointF> track;
    bool operator==(const PageState&) const = default;
};

PageState readPage(GpsPanel& panel) {
    const QJsonArray values =
        ask(panel,
            QStringLiteral("[global.gmap.getZoom(), global.gmap.getCenter().lat(), "
                           "global.gmap.getCenter().lng(), global.overlay.position.lat(), "
                           "global.overlay.position.lng(), global.boundPre.lat(), global.boundPre.lng(), "
                           "global.timeLast.getHours(), global.timeLast.getMinutes(), "
                           "global.timeLast.getSeconds(), poly.getPath()._points.map(function (p) { "
                           "return [p.lat(), p.lng()]; })]"))
            .toArray();
    PageState state;
    if (values.size() != 11) {
        ADD_FAILURE() << "the page's state: " << QJsonDocument(values).toJson().toStdString();
        return state;
    }
    state.zoom = values[0].toInt();
    state.centre = {values[1].toDouble(), values[2].toDouble()};
    state.marker = {values[3].toDouble(), values[4].toDouble()};
    state.panPoint = {values[5].toDouble(), values[6].toDouble()};
    state.told = QTime(values[7].toInt(), values[8].toInt(), values[9].toInt());
    for (const auto& point : values[10].toArray()) {
        state.track.emplace_back(point.toArray()[0].toDouble(), point.toArray()[1].toDouble());
    }
    return state;
}

double metres(const QPointF& a, const QPointF& b) {
    return metres(a.x(), a.y(), b.x(), b.y());
}

QPointF trackPoint(recsim::MicroTime time) {
    const recsim::TrackFix fix = recsim::trackFix(time);
    return {fix.latitude, fix.longitude};
}

// The second of 2013-05-01 whose fix lies nearest the point, of those the recorder holds around
// 10:00, and how far it lies from it.
std::pair<int, double> nearestSecond(const QPointF& point) {
    std::pair<int, double> best{-1, 1e9};
    for (int second = 0; second <= 120; ++second) {
        const double away = metres(
            point, trackPoint(recsim::microTime(2013, 5, 1, 10, 0, 0) + second * recsim::kMicrosPerSecond));
        if (away < best.second) {
            best = {second, away};
        }
    }
    return best;
}

// The main window playing back a vehicle recorder, its map panel in view.
class MapPlaybackJourney : public testing::PlaybackJourney {
protected:
    void SetUp() override {
        if (std::getenv("TORVO_TEST_QT_PLATFORM") == nullptr) {
            GTEST_SKIP() << "needs an X server: ctest's monitor.map_journey runs it under xvfb-run";
        }
    }

    // The kit's app.ini with the tile server named in the window's section, our map script and
    // the marker beside it.
    void nameTileServer(const std::string& tiles) {
        std::ifstream kept(folder.path() / "app.ini");
        std::stringstream ini;
        ini << kept.rdbuf();
        kept.close();
        std::string text = ini.str();
        const std::string section = "[TORVO2]\n";
        const std::size_t at = text.find(section);
        ASSERT_NE(at, std::string::npos) << text;
        text.insert(at + section.size(), "MapTiles=" + tiles + "\n");
        std::ofstream(folder.path() / "app.ini") << text;
        std::filesystem::copy_file(TORVO_MAP_SCRIPT, folder.path() / "map-api.js",
                                   std::filesystem::copy_options::overwrite_existing);
        writeMarker(folder.path() / "point.png");
    }

    GpsPanel* mapPanel(Torvo2Dlg& dlg) {
        for (QWidget* child : dlg.findChildren<QWidget*>()) {
            if (auto* found = dynamic_cast<GpsPanel*>(child)) {
                return found;
            }
        }
        return nullptr;
    }

    // Presses a playback button once the recorder has answered the one before, and waits for
    // the request it makes.
    void press(Torvo2Dlg& dlg, Command command, const std::string& note) {
        const std::size_t seen = notes().size();
        dlg.onCommand(static_cast<int>(commandId(command)));
        const bool arrived = testing::serveUntil(
            [&] {
                const std::vector<std::string> all = notes();
                for (std::size_t i = seen; i < all.size(); ++i) {
                    if (all[i].rfind(note, 0) == 0) {
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(60));
        EXPECT_TRUE(arrived) << note << " after " << ::testing::PrintToString(notes());
    }

    // The page once nothing moves on it and the compositor has drawn it: the state, and the grab
    // that shows it.
    std::pair<PageState, QImage> settledPage(Torvo2Dlg& dlg, GpsPanel& panel) {
        PageState state;
        QImage shot;
        const bool settled = waitFor([&] {
            state = readPage(panel);
            QImage previous;
            // Two grabs alike: the compositor has finished its frame.
            const bool drawn = waitFor(
                [&] {
                    const QImage next = grabBrowser(dlg, panel);
                    const bool same = next == previous;
                    previous = next;
                    return same;
                },
                20000);
            shot = previous;
            return drawn && readPage(panel) == state;
        });
        EXPECT_TRUE(settled) << "the page kept moving";
        return {state, shot};
    }
};

TEST_F(MapPlaybackJourney, PlaybackFromTheSimulatorOverALocalTileServerShowsTilesMarkerAndTrack) {
    foundation::testing::TemporaryFolder scratch{"torvo-map-journey"};
    const std::filesystem::path log = scratch.path() / "tiles.log";
    recsim::testing::ChildProcess server({PYTHON3_EXECUTABLE, TORVO_TILE_SERVER, "--log", log.string()});
    const auto listening = server.readLine(30000);
    ASSERT_TRUE(listening && listening->rfind("listening ", 0) == 0) << listening.value_or("<none>");
    const std::string origin = "http://127.0.0.1:" + listening->substr(10) + "/";
    ASSERT_NO_FATAL_FAILURE(nameTileServer(origin + "{z}/{x}/{y}.png"));
    simulator->setScenario(0, "play-gps");

    Torvo2Dlg& dlg = make();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.setToolPanelVisible(true);
    dlg.onCommand(static_cast<int>(commandId(Command::mapTab)));
    GpsPanel* found = mapPanel(dlg);
    ASSERT_NE(found, nullptr);
    GpsPanel& panel = *found;
    ASSERT_TRUE(waitFor([&] { return panel.pageLoaded(); })) << "the page did not load";
    ASSERT_EQ(panel.page(), GpsPanel::Page::map);
    ASSERT_TRUE(panel.isVisible());
    // The page draws its marker image from the fixes on, once the image has arrived; the operator
    // connects after that.
    ASSERT_TRUE(waitFor([&] {
        return ask(panel,
                   QStringLiteral("global.overlay.image.complete && global.overlay.image.naturalWidth > 0"))
            .toBool();
    }));

    // The operator opens the recorder's first day of 2013-05 (initMap, the next move skipped),
    // jumps to 10:00:00 in its time table, and plays forward at speed 1: the page is centred on
    // the first fix and then told every second's fix of the recorder.
    connectForPlayback(dlg);
    panels.calendar.table.slices.clear();
    panels.calendar.selectedDate = foundation::Date(2013, 5, 1);
    panels.calendar.currentDateTime = foundation::DateTime(2013, 5, 1, 0, 0, 0);
    panels.calendar.notify(static_cast<int>(SearchNotifyCode::calendarDayChosen));
    ASSERT_TRUE(testing::serveUntil([this] { return !panels.calendar.table.slices.empty(); },
                                    std::chrono::seconds(60)));
    panels.calendar.table.selectTime(foundation::DateTime(2013, 5, 1, 10, 0, 0));
    ASSERT_TRUE(testing::serveUntil([this] { return !simulator->playbackStreams(0).empty(); },
                                    std::chrono::seconds(60)))
        << ::testing::PrintToString(notes());
    ASSERT_TRUE(testing::serveUntil(
        [&dlg] { return dlg.button(static_cast<int>(commandId(Command::play)))->isEnabled(); },
        std::chrono::seconds(60)));
    press(dlg, Command::play, "play type 1");
    // Thirty seconds of driving: over 600 m round the circle, more than the 500 m (areaD at zoom
    // 15) after which the page pans.
    ASSERT_TRUE(waitFor([&] { return readPage(panel).track.size() >= 30; }))
        << "the track so far: " << readPage(panel).track.size();
    press(dlg, Command::pause, "pause");

    auto [state, shot] = settledPage(dlg, panel);
    EXPECT_EQ(state.zoom, kZoom);
    // The marker stands on the recorder's fix of the time the page was last told.
    const QPointF told = trackPoint(
        recsim::microTime(2013, 5, 1, state.told.hour(), state.told.minute(), state.told.second()));
    EXPECT_LT(metres(state.marker, told), 0.5) << state.told.toString().toStdString();
    // The track: the fixes of successive seconds, after the point the play was centred on.
    ASSERT_GE(state.track.size(), 30u);
    std::vector<int> seconds;
    for (const QPointF& point : state.track) {
        const auto [second, away] = nearestSecond(point);
        // The centred point is where Leaflet put the centre, on a whole pixel.
        EXPECT_LT(away, seconds.empty() ? 3.0 : 0.5) << "track point " << seconds.size();
        seconds.push_back(second);
    }
    for (std::size_t i = 2; i < seconds.size(); ++i) {
        EXPECT_EQ(seconds[i], seconds[i - 1] + 1) << "track point " << i;
    }
    EXPECT_LE(seconds[1] - seconds[0], 1);
    EXPECT_LT(metres(state.track.back(), state.marker), 0.01);
    // The pan rule: the map is centred on its last pan point, a point of the track far from where
    // the play began, and the vehicle has not gone areaD from it since.
    const QPointF centre = worldPixel(state.centre.x(), state.centre.y(), kZoom);
    EXPECT_LE((centre - worldPixel(state.panPoint.x(), state.panPoint.y(), kZoom)).manhattanLength(), 1.5);
    const auto panned = std::find_if(state.track.begin() + 1, state.track.end(),
                                     [&](const QPointF& p) { return metres(p, state.panPoint) < 0.01; });
    ASSERT_NE(panned, state.track.end()) << "the last pan point is no point of the track";
    EXPECT_GT(metres(state.track.front(), state.panPoint), 450);
    for (auto after = panned; after != state.track.end(); ++after) {
        EXPECT_LE(metres(*after, state.panPoint), 500);
    }
    // The info box: the vehicle's speed and course as the recorder gave them.
    const std::array<QString, 4> info = panel.infoTexts();
    EXPECT_TRUE(info[2].contains(QStringLiteral(" 75.38 km/h"))) << info[2].toStdString();
    EXPECT_FALSE(info[3].isEmpty());

    std::filesystem::create_directories(TORVO_ARTIFACTS_DIR);
    ASSERT_TRUE(panel.grab().save(
        QString::fromStdString((std::filesystem::path(TORVO_ARTIFACTS_DIR) / "torvo2-map.png").string())));

    // The marker's centre: the middle of its magenta pixels.
    double sumX = 0;
    double sumY = 0;
    int count = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (isMarker(shot.pixelColor(x, y))) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    ASSERT_GT(count, 50) << (shot.save(QStringLiteral("/tmp/map-journey-grab.png"))
                                 ? "/tmp/map-journey-grab.png"
                                 : "");
    const QPointF marker(sumX / count, sumY / count);
    // Anchored at the marker, every tile pixel of the grab must be the tile Web Mercator puts
    // there: the tiles around the position, and the marker at the position's pixel among them.
    const QPointF vehicle = worldPixel(state.marker.x(), state.marker.y(), kZoom);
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
    // The track drawn behind the marker: the trail's translucent red over the tiles, away from the
    // marker.
    int trail = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // #FF5D5D at 0.6 over a tile's blue of 150: a blue of 116 and a red above 153.
            trail += c.red() > 145 && c.blue() >= 106 && c.blue() <= 126 &&
                     QLineF(QPointF(x, y), marker).length() > 20;
        }
    }
    EXPECT_GT(trail, 100) << "no trail in the grab";

    // Nothing but our files, Leaflet's and the tile server: the page's own record of what it
    // loaded, and the server's log.
    const QJsonArray loaded =
        ask(panel, QStringLiteral(
                       "performance.getEntriesByType('resource').map(function (e) { return e.name; }).concat("
                       "Array.from(document.querySelectorAll('[src], link[href]')).map(function (e) { return "
                       "e.src || e.href; }))"))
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

    // Once the operator changed the zoom, the next play centres on its first fix and keeps it.
    ask(panel, QStringLiteral("global.gmap.setZoom(13)"));
    const QPointF paused = state.marker;
    press(dlg, Command::play, "play type 1");
    ASSERT_TRUE(waitFor([&] {
        const PageState now = readPage(panel);
        return metres(now.marker, paused) > 1 && (worldPixel(now.centre.x(), now.centre.y(), 13) -
                                                  worldPixel(now.marker.x(), now.marker.y(), 13))
                                                         .manhattanLength() <= 1.5;
    })) << "no new fix centred";
    press(dlg, Command::pause, "pause");
    EXPECT_EQ(readPage(panel).zoom, 13);
    EXPECT_TRUE(boxes.shown().empty());
    server.signal(SIGTERM);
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

    foundation::testing::TemporaryFolder folder{"torvo-map-journey"};
    app::StringTable texts;
    app::Lnf lnf{testing::kitFolder() / "lnf" / "default"};
    QWidget owner;
    std::unique_ptr<GpsPanel> panel;
};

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
