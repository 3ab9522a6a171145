
/*
 * Tests the two services that place windows on screens and spread one opacity over the program's
 * windows. Both take their view of the system through an interface handed to the constructor, so
 * most tests pass in a fake with fixed screens or a recorder, and one uses the real Qt screens.
 * The expected positions are plain arithmetic on a 1920 × 1080 screen with a 1280 × 1024 one to
 * its right.
 */
#include "app/ui/DisplayServices.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

// Two screens side by side, the left one primary, unless told otherwise.
class FixedScreens final : public IScreenProvider {
public:
    // The counter stays the test's own and has to outlive this object; null means that nothing is
    // counted.
    explicit FixedScreens(std::vector<ScreenEntry> entries, int* builds = nullptr)
        : _entries(std::move(entries)), _builds(builds) {}
    std::vector<ScreenEntry> screens() const override {
        if (_builds != nullptr) {
            ++*_builds;
        }
        return _entries;
    }
    // The plain geometry stands for the frame, so no window decoration shifts the expected
    // numbers.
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
    // The middle of the right screen: 1920 + (1280 - 400) / 2 = 2360 and (1024 - 300) / 2 = 362.
    EXPECT_EQ(window.pos(), QPoint(2360, 362));
    EXPECT_EQ(window.size(), QSize(400, 300));
    EXPECT_EQ(MultiMonitor::getBounds(*monitors.getPrimary()), QRect(0, 0, 1920, 1080));
}

TEST(MultiMonitorTest, WindowBelongsToTheScreenHoldingMostOfItElseTheNearest) {
    MultiMonitor monitors(std::make_unique<FixedScreens>(twoScreens()));
    // The answers are compared by address, so getMonitorOf has to return an entry of this same
    // list and not a copy.
    const ScreenEntry* left = &monitors.monitors()[0];
    const ScreenEntry* right = &monitors.monitors()[1];
    struct Case {
        QRect frame;
        const ScreenEntry* expected;
    };
    // The first frame spans 1800 to 2200 and crosses the border at 1920, so 120 are on the left
    // and 280 on the right. The last one touches neither screen: it starts 76 below the right one,
    // but 80 to the right of the left one and 20 below it.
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
    // No window at all falls back to the primary screen.
    EXPECT_EQ(monitors.getMonitorOf(nullptr), left);
}

TEST(MultiMonitorTest, WithoutAPrimaryTheListIsBuiltOnceMoreThenNull) {
    int builds = 0;
    MultiMonitor monitors(std::make_unique<FixedScreens>(
        std::vector<ScreenEntry>{ScreenEntry{QRect(0, 0, 800, 600), false}}, &builds));
    // The constructor has already built the list once. getPrimary finds no primary in it, asks the
    // provider a single time more and then gives up with null.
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

// Records what the blender applies; a window it is told is gone is no window any more.
class RecordingWindows final : public platform::IWindowSystem {
public:
    // Only the pointer is compared, so asking about a destroyed window does not touch its memory.
    bool isWindow(QWidget* window) override { return window != nullptr && window != gone; }
    void setLayered(QWidget* window, bool layered, const platform::WindowAttributes& attributes) override {
        applied.push_back({window, layered, attributes.alpha});
    }
    struct Applied {
        QWidget* window;
        bool layered;
        int alpha;
    };
    std::vector<Applied> applied;
    QWidget* gone = nullptr;
};

TEST(ProgramBlender, AlphaReachesEveryRegisteredWindowOnceAndSkipsGoneOnes) {
    // The blender owns the recorder; this raw pointer is kept to read the records and is valid as
    // long as the blender lives.
    auto* windows = new RecordingWindows;
    platform::WindowAlphaBlender blender{std::unique_ptr<platform::IWindowSystem>(windows)};
    QWidget main;
    QWidget progress;
    blender.addWindow(&main);
    blender.addWindow(&progress);
    // addWindow applies the current alpha at once, which makes one record per window before
    // setAlpha is called.
    ASSERT_EQ(windows->applied.size(), 2u);
    for (const auto& applied : windows->applied) {
        EXPECT_FALSE(applied.layered) << "alpha 255: opaque";
    }
    windows->applied.clear();
    blender.setAlpha(200);
    ASSERT_EQ(windows->applied.size(), 2u);
    for (const auto& applied : windows->applied) {
        EXPECT_TRUE(applied.layered);
        EXPECT_EQ(applied.alpha, 200);
    }
    windows->applied.clear();
    blender.setAlpha(200);
    EXPECT_TRUE(windows->applied.empty()) << "the same alpha applies nothing";

    {
        // This widget is destroyed at the end of the block while still registered. The records are
        // cleared after adding it, so what follows counts the next change alone.
        QWidget closed;
        blender.addWindow(&closed);
        windows->applied.clear();
    }
    // The value must differ from 200, since an unchanged alpha applies nothing and would hide
    // whether the destroyed window is skipped.
    blender.setAlpha(204);
    EXPECT_EQ(windows->applied.size(), 2u) << "the destroyed window is skipped";
    blender.removeWindow(&progress);
    windows->applied.clear();
    blender.setAlpha(255);
    ASSERT_EQ(windows->applied.size(), 1u);
    EXPECT_EQ(windows->applied[0].window, &main);
}

}  // namespace
}  // namespace app
