// The map panel with a recording browser frame: the page it chooses by the configured service
// and a real loopback probe (none, a closed port, an open listener), the scripts a sentence
// gives once the page is there and none before, the info box's texts, and the sentences it drops.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>
#include <vector>

#include "app/StringTable.h"
#include "app/lnf/Lnf.h"
#include "app/lnf/LnfIds.h"
#include "monitor/MapPage.h"
#include "monitor/qt/BrowserFrame.h"
#include "monitor/qt/GpsPanel.h"
#include "monitor/qt/QtText.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using Scripts = std::vector<std::string>;

// A fix with values that can be worked out by hand: 48 degrees 7.038 minutes is 48 + 7.038 / 60 =
// 48.1173, 11 degrees 31 minutes is 11.516667, and 22.4 knots times 1.852 is 41.4848 km/h. The
// expected scripts and texts below rest on these numbers.
constexpr std::string_view kRmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";

// Keeps what the panel loads and runs; the test says when the page has loaded.
class RecordingFrame final : public QWidget, public IBrowserFrame {
public:
    using QWidget::QWidget;
    QWidget* widget() override { return this; }
    void loadHtml(const QString& page, const QUrl& baseUrl) override {
        html = page.toStdString();
        base = baseUrl.toString().toStdString();
    }
    void runScript(const QString& script) override { scripts.push_back(script.toStdString()); }
    // Only stored: nothing is really loaded here, so a test calls loaded() itself at the moment it
    // wants the page to be ready.
    void setLoadedHandler(std::function<void()> handler) override { loaded = std::move(handler); }

    bool scripted = false;
    std::string html;
    std::string base;
    Scripts scripts;
    std::function<void()> loaded;
};

// A loopback socket bound to an ephemeral port, listening or not.
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening) {
        // The zeroed address leaves the port at 0, which makes the kernel pick a free one at bind.
        // getsockname then reads back which port it was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(_fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
        // Without listen the port stays bound to this socket but refuses connections, which makes
        // it a dependable closed port: no other program can start listening on it in the meantime.
        if (listening) {
            ::listen(_fd.get(), 1);
        }
    }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(_port); }
    int fd() const { return _fd.get(); }

private:
    foundation::UniqueFd _fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    int _port = 0;
};

template <class Condition>
bool waitFor(Condition condition) {
    QElapsedTimer guard;
    guard.start();
    // Runs the Qt event loop in slices of at most 50 ms, since the awaited change comes through
    // events on this same thread. The condition is read once more after the loop, so a change in
    // the last slice still counts.
    while (!condition() && guard.elapsed() < 30000) {  // a hang guard
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return condition();
}

class GpsPanelTest : public ::testing::Test {
protected:
    GpsPanelTest() {
        owner.resize(420, 620);
        owner.show();
    }

    void make(MapSettings settings) {
        panel = std::make_unique<GpsPanel>(GpsPanel::Parts{&lnf,
                                                           tables.texts(),
                                                           tables.folder.path(),
                                                           std::move(settings),
                                                           [this](QWidget* parent, bool scripted) {
                                                               // The raw pointer is for looking only; the frame
                                                               // belongs to its Qt parent. A second make() replaces
                                                               // the panel, and this pointer then names the new
                                                               // frame.
                                                               frame = new RecordingFrame(parent);
                                                               frame->scripted = scripted;
                                                               return frame;
                                                           },
                                                           {}});
        panel->create(0, 310, 0, 512, &owner);
        // The page is not relied on to be chosen when create returns, so events are pumped until
        // it is. Only after that may a test read the frame.
        ASSERT_TRUE(waitFor([this] { return panel->page() != GpsPanel::Page::none; }));
    }

    // A panel whose page has loaded, and no scripts so far.
    void makeLoaded() {
        make({});
        frame->loaded();
        // Drops whatever the panel ran when the page loaded, so that the expected lists hold only
        // what the test itself caused.
        frame->scripts.clear();
    }

    void post(std::string_view sentence) {
        panel->postSentence(sentence);
        // Delivers the queued events at once, so a test can check the scripts and texts right
        // after post() without waiting.
        QCoreApplication::sendPostedEvents();
    }

    testing::TestTables tables{testing::kitFolder(), false};
    app::Lnf lnf{tables.folder.path() / "lnf" / "default"};
    QWidget owner;
    RecordingFrame* frame = nullptr;  // the panel's child
    // Declared last and so destroyed first, while the owner window, the look and the texts it was
    // given still exist.
    std::unique_ptr<GpsPanel> panel;
};

// A loopback address, so no test depends on an outside server. The braces are part of the text and
// are expected to reach the page unchanged.
constexpr const char* kTiles = "http://127.0.0.1:9/{z}/{x}/{y}.png";

TEST_F(GpsPanelTest, WithoutATileServerNamedThePageSaysSoAndNothingIsContacted) {
    // Really listening, so that a probe made by mistake would succeed and leave a connection
    // behind for the check at the end.
    LoopbackPort open(true);
    make({"file:///stub.js", open.hostPort(), ""});
    EXPECT_EQ(panel->page(), GpsPanel::Page::unset);
    EXPECT_FALSE(frame->scripted);
    EXPECT_NE(frame->html.find(htmlEscape(tables.texts().getString("IDS_NO_MAP_SERVER"))), std::string::npos);
    EXPECT_NE(frame->html.find(htmlEscape(tables.texts().getString("IDS_NAME_MAP_SERVER"))),
              std::string::npos);
    // The listener saw no connection: nothing waits to be accepted.
    pollfd watched{open.fd(), POLLIN, 0};
    // A listening socket becomes readable when a connection waits. Zero means the 200 ms passed
    // without one.
    EXPECT_EQ(::poll(&watched, 1, 200), 0);
}

TEST_F(GpsPanelTest, WithoutAReachableServiceTheFailurePageShowsTheEscapedTexts) {
    LoopbackPort closed(false);
    // Three ways to fail with a tile server named each time: no script address, no probe address,
    // and a probe to a port that refuses. The trace prints the probe, which differs in each case.
    const std::vector<MapSettings> cases{{"", "127.0.0.1:9", kTiles},
                                         {"file:///stub.js", "", kTiles},
                                         {"file:///stub.js", closed.hostPort(), kTiles}};
    for (const MapSettings& settings : cases) {
        SCOPED_TRACE(settings.probe);
        make(settings);
        EXPECT_EQ(panel->page(), GpsPanel::Page::failure);
        EXPECT_FALSE(frame->scripted);
        EXPECT_NE(frame->html.find(htmlEscape(tables.texts().getString("IDS_LOAD_FAIL"))), std::string::npos);
        EXPECT_NE(frame->html.find(htmlEscape(tables.texts().getString("IDS_CHECK_INTERNET"))),
                  std::string::npos);
        EXPECT_EQ(frame->base, folderUrl(tables.folder.path()));
    }
}

TEST_F(GpsPanelTest, AnAnsweringProbeLoadsTheMapPageWithTheColourScriptAndBase) {
    LoopbackPort open(true);
    // The ampersand in the query is there to show the escaping: the meta tag below must hold it as
    // "&amp;".
    make({"file:///stub/map-api.js", open.hostPort(), "http://127.0.0.1:9/t/{z}/{x}/{y}.png?a=1&b=2"});
    EXPECT_EQ(panel->page(), GpsPanel::Page::map);
    EXPECT_TRUE(frame->scripted);
    const std::string colour = htmlColor(lnf.getColor(app::lnf_ids::colors::kPanelBackground));
    EXPECT_NE(frame->html.find(colour), std::string::npos) << colour;
    EXPECT_NE(frame->html.find("<script src=\"file:///stub/map-api.js\"></script>"), std::string::npos);
    EXPECT_NE(frame->html.find("<script src=\"file:///usr/share/javascript/leaflet/leaflet.js\"></script>"),
              std::string::npos);
    EXPECT_NE(frame->html.find(
                  "<meta name=\"tile-server\" content=\"http://127.0.0.1:9/t/{z}/{x}/{y}.png?a=1&amp;b=2\">"),
              std::string::npos);
    EXPECT_NE(frame->html.find("content=\"" + htmlEscape(mapPagePolicy("http://127.0.0.1:9/t/")) + "\""),
              std::string::npos);
    // No template marker may be left unfilled. The tile address has single braces only, so it does
    // not trip this check.
    EXPECT_EQ(frame->html.find("{{"), std::string::npos);
    EXPECT_EQ(frame->base, folderUrl(tables.folder.path()));
}

TEST_F(GpsPanelTest, ScriptsBeforeThePageLoadedAreDropped) {
    make({});
    // Dropped, not kept for later: after loaded() the list starts with setToDirection(2), and
    // neither this call nor the sentence posted next appears in it.
    panel->setToDirection(1);
    post(kRmc);
    EXPECT_TRUE(frame->scripts.empty());
    frame->loaded();
    panel->setToDirection(2);
    panel->fastPlay(8);
    panel->removePolyline();
    EXPECT_EQ(frame->scripts, (Scripts{"setToDirection(2)", "fastPlay(8)", "removePolyline()"}));
}

TEST_F(GpsPanelTest, TheFirstFixAfterANewDayOnlyCentresAndFillsTheTexts) {
    makeLoaded();
    panel->initMap();
    // Makes the first fix centre the map without a moveTo. The next test posts the same sentence
    // without this flag and gets both scripts.
    panel->setSkipNextMove(true);
    EXPECT_EQ(frame->scripts, Scripts{"initMap()"});
    frame->scripts.clear();
    post(kRmc);
    EXPECT_EQ(frame->scripts, Scripts{"setCenter(48.117300, 11.516667)"});
    const auto texts = panel->infoTexts();
    // Only the end is compared, as the label before it comes from the string table. The fraction
    // of the minutes becomes seconds: 0.038 * 60 = 2.28.
    EXPECT_TRUE(texts[0].endsWith(QString::fromUtf8(" : 48\u00B007'2.28\" N"))) << texts[0].toStdString();
    EXPECT_TRUE(texts[1].endsWith(QString::fromUtf8(" : 011\u00B031'0.00\" E"))) << texts[1].toStdString();
    // 41.4848 km/h divided by 1.609344 gives 25.78 mph.
    EXPECT_TRUE(texts[2].endsWith(QStringLiteral(" : 41.48 km/h (25.78 mph)"))) << texts[2].toStdString();
    EXPECT_TRUE(texts[3].endsWith(QString::fromUtf8(" : 84.40\u00B0"))) << texts[3].toStdString();
}

TEST_F(GpsPanelTest, AFreshPanelCentresThenMovesAndRepeatsNothing) {
    makeLoaded();
    post(kRmc);
    // The arguments of moveTo are latitude, longitude, speed in km/h, then hour, minute and second
    // from 123519, and last the bearing.
    EXPECT_EQ(frame->scripts, (Scripts{"setCenter(48.117300, 11.516667)",
                                       "moveTo(48.117300, 11.516667, 41.484800, 12, 35, 19, 84.400000)"}));
    frame->scripts.clear();
    post(kRmc);
    EXPECT_TRUE(frame->scripts.empty());
    // One second later and with an empty course field: the time makes it a new fix, and moveTo
    // loses its last argument instead of getting a zero. The info box keeps the earlier bearing.
    post("$GPRMC,123520,A,4807.038,N,01131.000,E,022.4,,230394,003.1,W*6A");
    EXPECT_EQ(frame->scripts, Scripts{"moveTo(48.117300, 11.516667, 41.484800, 12, 35, 20)"});
    EXPECT_TRUE(panel->infoTexts()[3].endsWith(QString::fromUtf8(" : 84.40\u00B0"))) << "the bearing stays";
}

TEST_F(GpsPanelTest, LongAndShortSentencesChangeNothing) {
    makeLoaded();
    std::string padded(kRmc);
    // The sentence has 68 characters, so 60 commas bring it to 128, a length the panel drops
    // although the fields in front are good. The subtraction is unsigned and needs kRmc to stay
    // shorter than 128.
    padded.append(128 - padded.size(), ',');
    post(padded);
    // Ends after the speed, without course and date.
    post("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4");
    EXPECT_TRUE(frame->scripts.empty());
    EXPECT_TRUE(panel->infoTexts()[0].endsWith(QStringLiteral(" : ")));
    panel->clearTexts();
}

TEST_F(GpsPanelTest, ACentreRequestCentresTheNextFixAgain) {
    makeLoaded();
    post(kRmc);
    frame->scripts.clear();
    // The same sentence posted twice gives no script the second time, so the setCenter below is
    // owed to this request alone. It brings no moveTo, since the fix itself is unchanged.
    panel->setCentreOnNextFix();
    post(kRmc);
    EXPECT_EQ(frame->scripts, Scripts{"setCenter(48.117300, 11.516667)"});
}

TEST_F(GpsPanelTest, TheBrowserFillsThePanelBelowTheInfoBox) {
    makeLoaded();
    // One pixel stays free at the left, right and bottom: 310 - 2 = 308 wide, and 116 + 395 = 511
    // of 512 high. The second check shows that a resize keeps the same margins.
    EXPECT_EQ(frame->geometry(), QRect(1, 116, 308, 512 - 117));
    panel->resize(400, 600);
    EXPECT_EQ(frame->geometry(), QRect(1, 116, 398, 600 - 117));
}

// The variable belongs to the whole process, so it is cleared before and after; otherwise the
// result would depend on which tests ran earlier.
TEST(BrowserSandbox, OnlyRootWithoutTheVariableSetsIt) {
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    std::vector<std::string> log;
    const auto record = [&log](std::string_view line) { log.emplace_back(line); };
    // An ordinary user id changes nothing and logs nothing. Id 0 then sets the variable with one
    // log line, and a repeat returns false because the variable is already there.
    EXPECT_FALSE(prepareBrowserSandbox(1000, record));
    EXPECT_EQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), nullptr);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(prepareBrowserSandbox(0, record));
    EXPECT_STREQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    EXPECT_EQ(log.size(), 1u);
    EXPECT_FALSE(prepareBrowserSandbox(0, record)) << "an existing setting stays";
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

// The sandbox setting is made, and said, only where a browser with a script engine is about to
// start: never for the failure page's frame, nor for the map page in a build without QtWebEngine
// (a build with it starts the browser in its own test, monitor_webengine_tests).
TEST(BrowserSandbox, IsLeftAloneWhereNoBrowserStarts) {
    ::unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    QWidget parent;
    // The cast tells which kind of frame was made: a null result would mean something other than
    // the plain text frame. The parent widget owns the frame, so nothing is deleted here.
    EXPECT_NE(dynamic_cast<TextBrowserFrame*>(makeBrowserFrame(&parent, false)), nullptr);
    EXPECT_EQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), nullptr);
    if (!TORVO_TEST_WEBENGINE_BUILT) {
        EXPECT_NE(dynamic_cast<TextBrowserFrame*>(makeBrowserFrame(&parent, true)), nullptr);
        EXPECT_EQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), nullptr);
    }
}

}  // namespace
}  // namespace monitor
