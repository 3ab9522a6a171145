/*
 * Checks on two simulated screens how MultiMonitor centres a window and decides which screen it
 * belongs to. The platform is chosen during static initialisation, as Qt reads it when the
 * application object is made. The tests then show real widgets and compare the screen entries by
 * address.
 */
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>

#include "app/ui/DisplayServices.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

// Two offscreen screens before the application is made: 1920 × 1080 primary at (0, 0) and
// 1280 × 1024 at (1920, 0).
const bool twoScreens = [] {
    setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + TORVO_TWO_SCREENS).c_str(), 1);
    return true;
}();

struct MonitorsTest : ::testing::Test {
    // Without both screens the expected coordinates below would mean nothing, so the test stops
    // here.
    void SetUp() override { ASSERT_EQ(QGuiApplication::screens().size(), 2); }

    // A top-level window at the rectangle, shown.
    std::unique_ptr<QWidget> windowAt(const QRect& frame) {
        auto window = std::make_unique<QWidget>();
        window->setGeometry(frame);
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    MultiMonitor monitors{std::make_unique<QtScreenProvider>()};
};

TEST_F(MonitorsTest, WindowMovedToTheRightScreenIsCentredThere) {
    ASSERT_EQ(monitors.monitors().size(), 2u);
    const ScreenEntry* primary = monitors.getPrimary();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(MultiMonitor::getBounds(*primary), QRect(0, 0, 1920, 1080));
    const ScreenEntry& right = monitors.monitors()[1];
    EXPECT_FALSE(right.primary);
    auto window = windowAt(QRect(100, 100, 400, 300));
    monitors.moveTo(*window, right);
    // Centred on the right screen: x = 1920 + (1280 - 400) / 2 = 2360 and y = (1024 - 300) / 2 =
    // 362.
    EXPECT_EQ(window->frameGeometry(), QRect(2360, 362, 400, 300));
    EXPECT_EQ(monitors.getMonitorOf(window.get()), &right);
}

TEST_F(MonitorsTest, StraddlingAndStrayWindowsBelongToTheLargerShareOrTheNearest) {
    const ScreenEntry* left = &monitors.monitors()[0];
    const ScreenEntry* right = &monitors.monitors()[1];
    struct Case {
        QRect frame;
        const ScreenEntry* expected;
    };
    // The screens meet at x = 1920. From 1800 a window of 400 has 120 pixels on the left and 280
    // on the right; from 1700 it has 220 and 180. The last two touch no screen: one lies beyond
    // the right edge at 3200, the other below the left screen's 1080, so the nearest counts.
    const Case cases[] = {
        {QRect(1800, 100, 400, 300), right},
        {QRect(1700, 100, 400, 300), left},
        {QRect(3600, 100, 200, 200), right},
        {QRect(500, 1300, 200, 200), left},
    };
    for (const Case& each : cases) {
        auto window = windowAt(each.frame);
        EXPECT_EQ(monitors.getMonitorOf(window.get()), each.expected)
            << each.frame.x() << "," << each.frame.y();
    }
}

}  // namespace
}  // namespace app
