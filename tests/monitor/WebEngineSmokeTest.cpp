// The map panel with the real QtWebEngine browser, offscreen: the map page loads over the local
// stub of the map service's script API (MapScript is the stub's file in a temporary application
// folder, MapProbe a loopback listener), sentences run setCenter and two moveTo, and the page
// reports its marker and trail back through runJavaScript.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtWebEngineCore/QWebEnginePage>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/StringTable.h"
#include "foundation/UniqueFd.h"
#include "monitor/MapPage.h"
#include "monitor/qt/GpsPanel.h"
#include "monitor/qt/WebEngineBrowserFrame.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

// The browser's start-up needs its attribute and switches before the application exists.
class WebEngineApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
        ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        _application = std::make_unique<QApplication>(_argc, _argv);
    }
    void TearDown() override { _application.reset(); }

private:
    int _argc = 1;
    char _name[16] = "webengine_test";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _application;
};

::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new WebEngineApplication);

template <class Condition>
bool waitFor(Condition condition) {
    QElapsedTimer guard;
    guard.start();
    while (!condition() && guard.elapsed() < 120000) {  // a hang guard
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return condition();
}

TEST(WebEngineSmoke, TheRealPanelMovesThePageOverTheStub) {
    foundation::testing::TemporaryFolder folder("torvo-map");
    std::filesystem::copy_file(std::filesystem::path(TORVO_MAP_STUB), folder.path() / "stub-map-api.js");
    foundation::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length);

    app::StringTable texts;
    QWidget owner;
    owner.resize(420, 640);
    owner.show();
    GpsPanel panel(
        {nullptr,
         texts,
         folder.path(),
         MapSettings{folderUrl(folder.path()) + "stub-map-api.js",
                     "127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                     "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/{z}/{x}/{y}.png"},
         {},
         {}});
    panel.create(0, 310, 0, 600, &owner);
    ASSERT_TRUE(waitFor([&] { return panel.pageLoaded(); })) << "the map page did not load";
    ASSERT_EQ(panel.page(), GpsPanel::Page::map);
    auto* browser = dynamic_cast<WebEngineBrowserFrame*>(panel.browser());
    ASSERT_NE(browser, nullptr);

    panel.setToDirection(1);
    panel.fastPlay(1);
    panel.postSentence("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
    panel.postSentence("$GPRMC,123520,A,4807.050,N,01131.000,E,022.4,084.4,230394,003.1,W*6A");
    QString answer;
    // Scripts run in order, so the answer comes after the page ran both sentences' scripts.
    const auto ask = [&] {
        browser->page()->runJavaScript(
            QStringLiteral("JSON.stringify([global.overlay.position.lat(), global.overlay.position.lng(), "
                           "poly.getPath().getLength()])"),
            [&answer](const QVariant& result) { answer = result.toString(); });
    };
    // The second sentence's latitude text: both reached the panel's UI thread and ran.
    ASSERT_TRUE(waitFor([&] { return panel.infoTexts()[0].contains(QStringLiteral("3.00")); }))
        << panel.infoTexts()[0].toStdString();
    ask();
    ASSERT_TRUE(waitFor([&] { return !answer.isEmpty(); }));
    const QJsonArray reported = QJsonDocument::fromJson(answer.toUtf8()).array();
    ASSERT_EQ(reported.size(), 3) << answer.toStdString();
    EXPECT_NEAR(reported[0].toDouble(), 48.1175, 1e-6);
    EXPECT_NEAR(reported[1].toDouble(), 11.516667, 1e-6);
    // The first fix is over five minutes from the page's start time (midnight), so the trail
    // starts again there: the two fixes.
    EXPECT_EQ(reported[2].toInt(), 2) << answer.toStdString();
}

}  // namespace
}  // namespace monitor
