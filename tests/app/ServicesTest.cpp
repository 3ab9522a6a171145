
#include "app/ui/DisplayServices.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

// Two screens side by side, the left one primary, unless told otherwise.
class FixedScreens final : public IScreenProvider {
public:
    explicit FixedScreens(std::vector<ScreenEntry> entries, int* builds = nullptr)
        : _entries(std::move(entries)), _builds(builds) {}
    std::vector<ScreenEntry> screens() const override {
        if (_builds != nullptr) {
            ++*_builds;
        }
        return _entries;
    }
    QRect frameOf(const QWidget& window) const override { return window.geometry(); }
    void moveWindow(QWidget& window, QPoint topLeft) const override { window.move(topLeft); }

private:
    std::vector<ScreenEntry> _entries;
    int* _builds;
};

std::vector<ScreenEntry> twoScreens() {
    return {ScreenEntry{QRect(0, 0, 1920, 1080), true}, ScreenEntry{QRect(1920, 0, 1280, 1024), false}};
}

TEST(MultiMonitorTest, CentresOnTheChosenScreen) {
    MultiMonitor monitors(std::make_unique<FixedScreens>(twoScreens()));
    QWidget window;
    window.setGeometry(100, 100, 400, 300);
    monitors.moveTo(window, monitors.monitors()[1]);
    EXPECT_EQ(window.pos(), QPoint(2360, 362));
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_EQ(MultiMonitor::getBounds(*monitors.getPrimary()), QRect(0, 0, 1920, 1080));
}

TEST(MultiMonitorTest, WindowBelongsToTheScreenHoldingMostOfItElseTheNearest) {
    MultiMonitor monitors(std::make_unique<FixedScreens>(twoScreens()));
    const ScreenEntry* left = &monitors.monitors()[0];
    const ScreenEntry* right = &monitors.monitors()[1];
    struct Case {
        QRect frame;
        const ScreenEntry* expected;
    };
    const Case cases[] = {
        {QRect(1800, 100, 400, 300), right},   // 280 of 400 on the right
        {QRect(1700, 100, 400, 300), left},    // 220 on the left
        {QRect(3400, 100, 100, 100), right},   // off to the right
        {QRect(-500, 500, 100, 100), left},    // off to the left
        {QRect(2000, 1100, 100, 100), right},  // below the right one, nearer to it
    };
    for (const Case& each : cases) {
        QWidget window;
        window.setGeometry(each.frame);
        EXPECT_EQ(monitors.getMonitorOf(&window), each.expected) << each.frame.x() << "," << each.frame.y();
    }
    EXPECT_EQ(monitors.getMonitorOf(nullptr), left);
}

TEST(MultiMonitorTest, WithoutAPrimaryTheListIsBuiltOnceMoreThenNull) {
    int builds = 0;
    MultiMonitor monitors(std::make_unique<FixedScreens>(
        std::vector<ScreenEntry>{ScreenEntry{QRect(0, 0, 800, 600), false}}, &builds));
    EXPECT_EQ(builds, 1);
    EXPECT_EQ(monitors.getPrimary(), nullptr);
    EXPECT_EQ(builds, 2);
}

TEST(MultiMonitorTest, QtScreensListThePrimary) {
    MultiMonitor monitors(std::make_unique<QtScreenProvider>());
    ASSERT_FALSE(monitors.monitors().empty());
    ASSERT_NE(monitors.getPrimary(), nullptr);
    EXPECT_EQ(monitors.getPrimary()->geometry, QGuiApplication::primaryScreen()->geometry());
}

}  // namespace
}  // namespace app
