/*
 * Checks how an alpha blender hands opacity to the windows registered with it, and how a timer
 * tied to a QObject starts, fires and stops. The blender sits on a fake window system that logs
 * what it is asked to apply, so a test registers widgets, clears the log, changes the alpha and
 * reads back the calls. The timer tests run on Qt's real event dispatcher and ask it which timers
 * an object has, so a QCoreApplication has to exist before they start.
 */
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimerEvent>
#include <memory>
#include <vector>

#include "platform/qt/Timer.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "tests/screen/WidgetsTestEnvironment.h"

namespace platform {
namespace {

struct Applied {
    QWidget* window;
    bool layered;
    WindowAttributes attributes;
};

// Records every application; windows it was told are gone answer false to isWindow.
class RecordingWindowSystem final : public IWindowSystem {
public:
    // A null pointer fails first; after that `gone` is the one pointer refused, and it is compared
    // but not dereferenced.
    bool isWindow(QWidget* window) override { return window != nullptr && window != gone; }
    void setLayered(QWidget* window, bool layered, const WindowAttributes& attributes) override {
        applied.push_back(Applied{window, layered, attributes});
    }
    std::vector<Applied> applied;
    QWidget* gone = nullptr;
};

struct BlenderTest : ::testing::Test {
    // The blender's unique_ptr takes ownership of this object, so the raw pointer must not be
    // deleted here. It has to be declared before `blender`, whose initialiser reads it.
    RecordingWindowSystem* system = new RecordingWindowSystem;
    WindowAlphaBlender blender{std::unique_ptr<IWindowSystem>(system)};
    // Declared after the blender, so both widgets are destroyed while it still exists.
    QWidget messageWindow, setupDialog;
};

TEST_F(BlenderTest, AlphaTwoHundredLayersTheMessageWindowAndReappliesTheDialog) {
    blender.addWindow(&messageWindow,
                      WindowAttributes{WindowAttributes::usesColourKey, blender.alpha(), 0xFF00FF});
    // An explicit alpha of 229 differs from the global 255 and from the later 200, so the test can
    // tell which one was applied.
    blender.addWindow(&setupDialog, WindowAttributes{0x03, 229, 0x00F0F0F0});
    ASSERT_EQ(system->applied.size(), 2u);
    EXPECT_FALSE(system->applied[0].layered) << "alpha 255: opaque";
    system->applied.clear();

    blender.setAlpha(200);
    ASSERT_EQ(system->applied.size(), 2u);
    // Matching by window pointer keeps the test independent of the order in which the blender
    // visits its windows.
    for (const Applied& applied : system->applied) {
        EXPECT_TRUE(applied.layered);
        if (applied.window == &messageWindow) {
            EXPECT_EQ(applied.attributes.alpha, 200);
            EXPECT_EQ(applied.attributes.colourKey, 0xFF00FFu);
            EXPECT_EQ(applied.attributes.flags, WindowAttributes::usesColourKey);
        } else {
            EXPECT_EQ(applied.window, &setupDialog);
            EXPECT_EQ(applied.attributes.alpha, 229) << "keeps its own alpha";
        }
    }
}

TEST_F(BlenderTest, AlphaTwoHundredFiftyFiveTakesLayeringOffEverywhere) {
    blender.addWindow(&messageWindow);
    blender.addWindow(&setupDialog, WindowAttributes{0x03, 229, 0});
    blender.setAlpha(100);
    // Drops the calls made by the registrations and by alpha 100, so the two counted below come
    // from setAlpha(255) alone.
    system->applied.clear();
    blender.setAlpha(255);
    ASSERT_EQ(system->applied.size(), 2u);
    EXPECT_FALSE(system->applied[0].layered);
    // The dialog's own alpha of 229 does not keep it layered: the global value of 255 decides.
    EXPECT_FALSE(system->applied[1].layered);
}

TEST_F(BlenderTest, TheSameAlphaAppliesNothing) {
    blender.addWindow(&messageWindow);
    blender.setAlpha(180);
    system->applied.clear();
    blender.setAlpha(180);
    EXPECT_TRUE(system->applied.empty());
}

TEST_F(BlenderTest, NotAWindowIsNotStoredAndDestroyedOnesAreSkipped) {
    // Set before addWindow, so that the isWindow answer is already false when the blender asks.
    system->gone = &messageWindow;
    blender.addWindow(&messageWindow);
    EXPECT_FALSE(blender.isRegistered(&messageWindow));
    EXPECT_TRUE(system->applied.empty());
    {
        // The widget dies at the end of this block while still registered; setAlpha(90) must then
        // not pass its dangling pointer on.
        auto shortLived = std::make_unique<QWidget>();
        blender.addWindow(shortLived.get());
        EXPECT_TRUE(blender.isRegistered(shortLived.get()));
    }
    system->applied.clear();
    blender.setAlpha(90);
    EXPECT_TRUE(system->applied.empty()) << "the destroyed widget is skipped";
    blender.addWindow(&setupDialog);
    blender.removeWindow(&setupDialog);
    system->applied.clear();
    blender.applyTo(&setupDialog);
    EXPECT_TRUE(system->applied.empty());
}

TEST_F(BlenderTest, DefaultAttributesTakeTheGlobalAlphaAndMagenta) {
    blender.setAlpha(150);
    blender.addWindow(&messageWindow);
    ASSERT_EQ(system->applied.size(), 1u);
    EXPECT_EQ(system->applied[0].attributes.flags, 0);
    EXPECT_EQ(system->applied[0].attributes.alpha, 150);
    EXPECT_EQ(system->applied[0].attributes.colourKey, 0xFF00FFu);
    EXPECT_TRUE(system->applied[0].layered);
}

class TimedWindow final : public QObject {
public:
    // As a member, the timer is destroyed before the QObject base, so its destructor still finds a
    // living owner.
    Timer timer{256};
    std::vector<int> ids;

protected:
    // Qt reports its own timer number; idOf turns that into the 256 given to the constructor.
    void timerEvent(QTimerEvent* event) override { ids.push_back(timer.idOf(event->timerId())); }
};

bool hasTimers(QObject* object) {
    return !QAbstractEventDispatcher::instance()->registeredTimers(object).isEmpty();
}

TEST(TimerTest, StartDeliversTheOwnersIdAndStopEndsIt) {
    TimedWindow window;
    EXPECT_FALSE(window.timer.isActive());
    window.timer.stop();  // stopped: nothing
    ASSERT_TRUE(window.timer.start(&window, 1));
    EXPECT_TRUE(hasTimers(&window));
    // One pass may return after some unrelated event, so the loop goes on until an id has arrived.
    while (window.ids.empty()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_EQ(window.ids.front(), 256);
    window.timer.stop();
    EXPECT_FALSE(window.timer.isActive());
    EXPECT_FALSE(hasTimers(&window));
    // A number that is not the running timer's maps to 0.
    EXPECT_EQ(window.timer.idOf(12345), 0);
}

TEST(TimerTest, StartingAgainReplacesTheRunningTimer) {
    TimedWindow window;
    window.timer.start(&window, 1000);
    window.timer.start(&window, 2000);
    EXPECT_EQ(QAbstractEventDispatcher::instance()->registeredTimers(&window).size(), 1);
}

TEST(TimerTest, DestroyingARunningTimerStopsIt) {
    QObject window;
    {
        Timer timer(256);
        timer.start(&window, 1000);
        EXPECT_TRUE(hasTimers(&window));
    }
    EXPECT_FALSE(hasTimers(&window));
    // The reverse order of lifetimes: the window goes first and Qt drops its timers with it, so
    // stop() has to notice that the window no longer exists.
    Timer outliving(256);
    {
        QObject shortLived;
        outliving.start(&shortLived, 1000);
    }
    outliving.stop();  // the window is gone: nothing to kill
    EXPECT_FALSE(outliving.isActive());
}

}  // namespace
}  // namespace platform
