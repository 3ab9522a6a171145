/*
 * Drives the full-screen window against real Qt widgets on an offscreen platform laid out as two
 * monitors. A global environment sets up that layout and the application before the first test
 * runs. The fixture then builds a small view and the screen drawn in it, and each window test
 * places the view on a monitor, opens the window and compares geometry, pixels and owner calls.
 * The screen is lent to the window and must come back to the view at its old size, so the
 * recording owner does the handing back and counts how often it is asked.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "control/qt/FullScreenWindow.h"
#include "screen/BuiltinImages.h"
#include "screen/Screen.h"
#include "screen/widgets/ScreenView.h"

namespace velmora {
namespace {

// Two monitors side by side on the offscreen platform: 1280 x 1024 on the left, 1920 x 1080 on
// the right, so the window must pick the control's own monitor.
const QRect leftMonitor(0, 0, 1280, 1024);
const QRect rightMonitor(1280, 0, 1920, 1080);

// googletest calls SetUp after static initialisation and before the first test, and it owns the
// registered object. The monitor layout has to be on disk before the application is constructed,
// because the platform plugin reads it while starting.
class TwoMonitorEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(_folder.isValid());
        const QString path = _folder.filePath(QStringLiteral("screens.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"screens": [
            {"name": "left", "x": 0, "y": 0, "width": 1280, "height": 1024,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "right", "x": 1280, "y": 0, "width": 1920, "height": 1080,
             "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
        file.close();
        const QByteArray platform = "offscreen:configfile=" + QFile::encodeName(path);
        // Must precede the QApplication constructor, which picks the platform from this variable.
        // The last argument overwrites a value already set in the caller's environment.
        setenv("QT_QPA_PLATFORM", platform.constData(), 1);
        _application = std::make_unique<QApplication>(_argc, _argv);
    }
    void TearDown() override { _application.reset(); }

private:
    QTemporaryDir _folder;
    // QApplication keeps references to argc and argv, so they are members that live as long as it
    // does, not locals of SetUp.
    int _argc = 1;
    char _name[24] = "control_fullscreen_test";
    char* _argv[2] = {_name, nullptr};
    std::unique_ptr<QApplication> _application;
};

::testing::Environment* const twoMonitorEnvironment =
    ::testing::AddGlobalTestEnvironment(new TwoMonitorEnvironment);

// With the flag set, the largest 4:3 rectangle is centred. For 1920 x 1080 the width is 1080 * 4 /
// 3 = 1440 and the left edge (1920 - 1440) / 2 = 240. For 1281 x 1024 the height is 1281 * 3 / 4 =
// 960.75, cut to 960, leaving 32 above.
TEST(FullScreenVideoArea, FollowsTheMonitorAndTheAspectFlag) {
    struct Case {
        QSize monitor;
        bool keepAspect;
        QRect expected;
    };
    const Case cases[] = {
        {{1920, 1080}, true, {240, 0, 1440, 1080}},  // wider than 4:3: bars left and right
        {{1920, 1080}, false, {0, 0, 1920, 1080}},
        {{1280, 1024}, true, {0, 32, 1280, 960}},  // narrower: bars above and below
        {{1280, 1024}, false, {0, 0, 1280, 1024}},
        {{1024, 768}, true, {0, 0, 1024, 768}},  // exactly 4:3
        {{1366, 768}, true, {171, 0, 1024, 768}},
        {{1281, 1024}, true, {0, 32, 1281, 960}},  // the odd pixel goes with the truncation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fullScreenVideoArea(c.monitor, c.keepAspect), c.expected)
            << c.monitor.width() << "x" << c.monitor.height() << " aspect " << c.keepAspect;
    }
}

// The control's side: gives the screen its view back, counting the calls.
class RecordingOwner final : public IFullScreenOwner {
public:
    RecordingOwner(screen::Screen* screen, screen::ScreenView& view) : _screen(screen), _view(view) {}
    void onFullScreenClosed() override {
        ++calls;
        // Null in the test that opens a window without a screen; the call is still counted.
        if (_screen != nullptr) {
            _screen->resize(_view.size(), &_view);
        }
    }
    int calls = 0;

private:
    screen::Screen* _screen;
    screen::ScreenView& _view;
};

// The alpha byte is FF because pixels read from an RGB32 image report full alpha, so the two
// compare equal directly.
constexpr screen::Argb fullScreenBackground = 0xFF3060A0;

class FullScreenWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body but not TearDown, which copes with a screen
        // that was never created.
        ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the offscreen platform took no monitor layout";
        const screen::Argb colours[7] = {0xFF101010, 0xFF202060, 0xFF602020, 0xFFFFFFFF,
                                         0xFF404040, 0xFF00C000, 0xFFC0C000};
        view.resize(viewSize);
        screen = std::make_unique<screen::Screen>(&view, viewSize, screen::makeScreenResources(colours), 16,
                                                  0, 3, 2, animator);
        view.setContext(&screen->context());
    }
    void TearDown() override {
        // The view was given a pointer to the screen's context, so it is cleared before the screen
        // that owns the context goes.
        view.setContext(nullptr);
        screen.reset();
    }

    void placeViewOn(const QRect& monitor) {
        // The offset keeps the whole 640 x 480 view inside one monitor, so which monitor it
        // belongs to is unambiguous.
        view.move(monitor.topLeft() + QPoint(100, 100));
        view.show();
    }

    const QSize viewSize{640, 480};
    screen::ScreenView view;
    screen::OsdAnimator animator{"fullscreen test animator"};
    std::unique_ptr<screen::Screen> screen;
};

TEST_F(FullScreenWindowTest, CoversTheControlsMonitorAndDrawsTheScreenInTheVideoArea) {
    struct Case {
        QRect monitor;
        bool keepAspect;
        QRect videoArea;
    };
    const Case cases[] = {
        {rightMonitor, true, {240, 0, 1440, 1080}},
        {rightMonitor, false, {0, 0, 1920, 1080}},
        {leftMonitor, true, {0, 32, 1280, 960}},
        {leftMonitor, false, {0, 0, 1280, 1024}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "monitor x " << c.monitor.x() << " aspect " << c.keepAspect);
        placeViewOn(c.monitor);
        // Declared before the window so that it outlives it: the window may still call its owner
        // while being destroyed.
        RecordingOwner owner(screen.get(), view);
        FullScreenWindow window(screen.get(), owner, fullScreenBackground, c.keepAspect, &view);
        window.show();
        EXPECT_EQ(window.monitorRect(), c.monitor);
        EXPECT_EQ(window.geometry(), c.monitor);
        EXPECT_EQ(window.videoArea(), c.videoArea);
        // Relative to the window, not the desktop: on the right monitor the left edge is 240, not
        // 1520.
        EXPECT_EQ(window.video().geometry(), c.videoArea);
        EXPECT_EQ(screen->rect().size(), c.videoArea.size());

        // Background around the video area, the screen's frame inside it.
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Fatal on mismatch, since the pixel positions below are only valid in an image of the
        // monitor's size.
        ASSERT_EQ(shot.size(), c.monitor.size());
        QImage frame;
        screen->context().readFrame(
            [&](const QImage& f) { frame = f.convertToFormat(QImage::Format_RGB32); });
        EXPECT_EQ(shot.copy(c.videoArea), frame);
        if (c.videoArea.top() > 0) {
            EXPECT_EQ(shot.pixel(c.monitor.width() / 2, c.videoArea.top() - 1), fullScreenBackground);
            // QRect::bottom() is the last row inside: 32 + 960 - 1 = 991, so row 992 is the first
            // of the lower bar. right() works the same way.
            EXPECT_EQ(shot.pixel(c.monitor.width() / 2, c.videoArea.bottom() + 1), fullScreenBackground);
        }
        if (c.videoArea.left() > 0) {
            EXPECT_EQ(shot.pixel(c.videoArea.left() - 1, c.monitor.height() / 2), fullScreenBackground);
            EXPECT_EQ(shot.pixel(c.videoArea.right() + 1, c.monitor.height() / 2), fullScreenBackground);
        }
        window.done(QDialog::Accepted);
        EXPECT_EQ(owner.calls, 1);
        // Back at the view's size, which also gives the next case the same starting state.
        EXPECT_EQ(screen->rect().size(), viewSize);
    }
}

TEST_F(FullScreenWindowTest, AKeyPressEndsTheModalRunAndTheOwnerIsToldOnce) {
    placeViewOn(rightMonitor);
    RecordingOwner owner(screen.get(), view);
    {
        FullScreenWindow window(screen.get(), owner, fullScreenBackground, true, &view);
        // Posted, not sent, so it waits in the queue until exec() runs the event loop. The queue
        // takes ownership, hence the heap allocation.
        QCoreApplication::postEvent(&window, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
        EXPECT_EQ(window.exec(), QDialog::Accepted);
        EXPECT_EQ(owner.calls, 1);
        EXPECT_EQ(screen->rect().size(), viewSize);
    }
    EXPECT_EQ(owner.calls, 1);  // not again when the window goes
}

TEST_F(FullScreenWindowTest, LeftAndRightClicksCloseItAnywhereButTheMiddleButtonDoesNot) {
    placeViewOn(leftMonitor);
    struct Case {
        Qt::MouseButton button;
        bool onVideo;
        bool closes;
    };
    const Case cases[] = {
        {Qt::LeftButton, true, true},   {Qt::RightButton, true, true},   {Qt::LeftButton, false, true},
        {Qt::RightButton, false, true}, {Qt::MiddleButton, true, false}, {Qt::MiddleButton, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "button " << c.button << " on video " << c.onVideo);
        RecordingOwner owner(screen.get(), view);
        FullScreenWindow window(screen.get(), owner, fullScreenBackground, true, &view);
        window.show();
        // The aspect leaves a band above the video on this monitor.
        QWidget* target = c.onVideo ? static_cast<QWidget*>(&window.video()) : &window;
        // Positions are local to the target. The video starts at row 32 here, so row 5 of the
        // window lies in the band above it.
        const QPointF at = c.onVideo ? QPointF(10, 10) : QPointF(10, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, target->mapToGlobal(at), c.button, c.button,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        EXPECT_EQ(window.isVisible(), !c.closes);
        // The owner is new in each case, so the count starts at zero. After a middle click the
        // window is still open and gives the screen back only when it is destroyed at the end of
        // the iteration.
        EXPECT_EQ(owner.calls, c.closes ? 1 : 0);
        if (c.closes) {
            EXPECT_EQ(window.result(), QDialog::Accepted);
        }
    }
}

TEST_F(FullScreenWindowTest, DestroyedWithoutInputItStillGivesTheScreenBackOnce) {
    placeViewOn(leftMonitor);
    RecordingOwner owner(screen.get(), view);
    {
        // Without the aspect flag the screen takes the full 1280 x 1024, clearly different from
        // the view's size restored later.
        FullScreenWindow window(screen.get(), owner, fullScreenBackground, false, &view);
        window.show();
        EXPECT_EQ(screen->rect().size(), leftMonitor.size());
        EXPECT_EQ(owner.calls, 0);
    }
    EXPECT_EQ(owner.calls, 1);
    EXPECT_EQ(screen->rect().size(), viewSize);
}

TEST_F(FullScreenWindowTest, WithoutAScreenTheWholeMonitorIsBackground) {
    placeViewOn(rightMonitor);
    RecordingOwner owner(nullptr, view);
    FullScreenWindow window(nullptr, owner, fullScreenBackground, true, &view);
    window.show();
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), rightMonitor.size());
    // The corners, the centre where the video would be, and a point inside what would be the 240
    // pixel left bar.
    for (const QPoint at : {QPoint(0, 0), QPoint(960, 540), QPoint(1919, 1079), QPoint(100, 540)}) {
        EXPECT_EQ(shot.pixel(at), fullScreenBackground) << at.x() << "," << at.y();
    }
    // Sent synchronously, so the event can live on the stack and the result is visible on the next
    // line.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&window, &key);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(owner.calls, 1);
}

}  // namespace
}  // namespace velmora
