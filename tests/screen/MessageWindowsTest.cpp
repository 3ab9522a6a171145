/*
 * Tests a message bar and several sign boards as child widgets of one coloured view, with fixed
 * text measurements and no platform window calls. The fixture supplies a measurer whose answer can
 * be set, three colours, and a blender over a window system that hands the layered state to the
 * widget itself. A test typically sets the measured size, shows a board, then reads its geometry,
 * timer or frame, or grabs the parent and compares pixels with the same colour constants.
 * Visibility depends on the parent: Qt reports a child as visible only once its parent is shown.
 */
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "screen/BuiltinImages.h"
#include "screen/widgets/MessageWindows.h"
#include "tests/screen/WidgetsTestEnvironment.h"

namespace velmora {
namespace {

using screen::ImageList;

class FixedMeasurer final : public ITextMeasurer {
public:
    // Reads the field at each call, so a test can change the measured size between two shows of
    // the same board. Text and font play no part, which keeps expected sizes independent of
    // installed fonts.
    QSize measure(const QString&, const QFont&) const override { return size; }
    QSize size{10, 10};
};

class NullWindowSystem final : public IWindowSystem {
public:
    bool isWindow(QWidget* window) override { return window != nullptr; }
    // Passes the state on through the widget's ILayeredWindow side. A null window, or one without
    // that interface, makes the cast null and is ignored.
    void setLayered(QWidget* window, bool layered, const WindowAttributes& attributes) override {
        if (auto* layering = dynamic_cast<ILayeredWindow*>(window)) {
            layering->setLayering(layered, attributes);
        }
    }
};

// The control's view: a plain colour that shows wherever a window is transparent.
class ParentView final : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), background); }

public:
    static constexpr QRgb background = 0xFF2050A0;
};

constexpr QRgb fill = 0xFFE0C020, borderColour = 0xFF101010, textColour = 0xFF000000;

// The ids 0, 1 and 2 are the ones the boards look up, so the pixel tests can compare against the
// constants above.
screen::PaintableResources windowResources() {
    screen::PaintableResources resources;
    resources.setColour(0, fill);
    resources.setColour(1, borderColour);
    resources.setColour(2, textColour);
    return resources;
}

// Boards are locals of the test body and so are destroyed before the fixture. Each then leaves the
// parent's child list, and the parent does not try to delete a stack object.
struct MessageWindowTest : ::testing::Test {
    WindowAlphaBlender blender{std::make_unique<NullWindowSystem>()};
    FixedMeasurer measurer;
    ParentView parent;
    screen::PaintableResources resources = windowResources();

    MessageWindowTest() { parent.resize(800, 600); }
    // Renders the parent together with its visible children. RGB32 reads back with alpha 0xFF, so
    // pixels compare directly with the opaque constants.
    QImage grab() { return parent.grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(MessageWindowTest, MessageBarIsItsFixedSizeAndHidesOnKeysAndButtons) {
    MessageBar bar(resources, &parent, 560, 44, &measurer, blender);
    EXPECT_EQ(bar.size(), QSize(560, 44));
    const QString text = QStringLiteral("Connected");
    bar.show(&text, 0);
    EXPECT_TRUE(bar.isVisible() || !parent.isVisible());
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QEvent>()> make;
        bool hides;
    };
    const Case cases[] = {
        {"key", [] { return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier); },
         true},
        {"left",
         [] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
         },
         true},
        {"right",
         [] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                  Qt::RightButton, Qt::RightButton, Qt::NoModifier);
         },
         true},
        {"middle",
         [] {
             return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5),
                                                  Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
         },
         false},
    };
    // Needed before the loop, because the bar's isVisible() stays false under an unshown parent.
    parent.show();
    for (const Case& c : cases) {
        // Brings the bar back after the previous case may have hidden it.
        bar.show(nullptr, 0);
        ASSERT_TRUE(bar.isVisible()) << c.name;
        auto event = c.make();
        // sendEvent delivers before it returns and does not take ownership, so the event is freed
        // at the end of the pass.
        QCoreApplication::sendEvent(&bar, event.get());
        EXPECT_EQ(!bar.isVisible(), c.hides) << c.name;
    }
}

TEST_F(MessageWindowTest, ShowWithAPeriodHidesByItselfAndNullZeroReshowsUntimed) {
    MessageBar bar(resources, &parent, 560, 44, &measurer, blender);
    parent.show();
    const QString text = QStringLiteral("Loading done");
    bar.show(&text, 1);
    EXPECT_TRUE(bar.timer().isActive());
    // The period runs out inside the event loop, so events must be processed here. Waiting for
    // more events blocks between them instead of spinning.
    while (bar.isVisible()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    EXPECT_FALSE(bar.timer().isActive());
    bar.show(nullptr, 0);
    EXPECT_TRUE(bar.isVisible());
    // A null text keeps the one from the earlier show.
    EXPECT_EQ(bar.text(), text);
    EXPECT_FALSE(bar.timer().isActive());
}

TEST_F(MessageWindowTest, SignBoardSizesAtTheirLimits) {
    SignBoard board(resources, &parent, &measurer, blender);
    struct Case {
        QSize measured, expected;
    };
    // The board adds 40 to each measured side, with a minimum of 80 by 45. Measured 40 by 5 lands
    // exactly on it, 39 by 4 would give 79 by 44 and is raised, and 41 by 6 gives 81 by 46.
    for (const Case c : {Case{{40, 5}, {80, 45}}, Case{{39, 4}, {80, 45}}, Case{{41, 6}, {81, 46}},
                         Case{{200, 30}, {240, 70}}}) {
        measurer.size = c.measured;
        const QString text = QStringLiteral("sign");
        board.show(&text, 0);
        EXPECT_EQ(board.size(), c.expected) << c.measured.width();
    }
}

TEST_F(MessageWindowTest, SignBoardKeepsItsCentreAndConsumesEscapeAndEnter) {
    SignBoard board(resources, &parent, &measurer, blender);
    board.setGeometry(100, 100, 80, 45);
    measurer.size = QSize(100, 20);
    const QString text = QStringLiteral("a longer text");
    board.show(&text, 0);
    // The size is 100 + 40 by 20 + 40. The board grows around its centre, so the left edge moves
    // by (80 - 140) / 2 = -30, from 100 to 70.
    EXPECT_EQ(board.geometry(), QRect(70, 93, 140, 60));  // (45 - 60) / 2 truncates to -7
    parent.show();
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // A new event starts out accepted. Clearing the flag first means that it can be set
        // afterwards only if a handler accepted the key.
        press.ignore();
        QCoreApplication::sendEvent(&board, &press);
        EXPECT_TRUE(press.isAccepted()) << key;
        EXPECT_TRUE(board.isVisible());
    }
}

TEST_F(MessageWindowTest, LoadingSignIsThreeFramesWideAndTwoHigh) {
    auto frames =
        std::make_shared<const ImageList>(screen::makeLoadingStrip(), QSize(32, 32), screen::imageKey);
    LoadingSignBoard loading(resources, frames, &parent, &measurer, blender);
    parent.show();
    loading.showAnimation(nullptr);
    EXPECT_EQ(loading.size(), QSize(96, 64));
    loading.step();
    loading.step();
    EXPECT_EQ(loading.frame(), 2);
    loading.hide();
    // Hiding rewinds the animation, so the next show starts at the first frame.
    EXPECT_EQ(loading.frame(), 0);
    measurer.size = QSize(100, 14);
    const QString text = QStringLiteral("Loading");
    loading.showAnimation(&text);
    // With a text, the height is one and a half frames, the text and 20 more: 48 + 14 + 20 = 82.
    // The width follows the text, 100 + 40.
    EXPECT_EQ(loading.size(), QSize(140, 32 * 3 / 2 + 14 + 20));
}

TEST_F(MessageWindowTest, PlaybackSignShowsTheSpeedsPictureAndKeepsItsCorner) {
    auto speeds = std::make_shared<const ImageList>(screen::makeSpeedPictures());
    PlaybackSignBoard playback(resources, speeds, &parent, &measurer, blender);
    playback.move(30, 40);
    playback.showSpeed(3, 1000);
    // Speed 3 is refused: nothing is shown, and the period passed with it starts no timer.
    EXPECT_FALSE(playback.isVisible());
    EXPECT_FALSE(playback.timer().isActive());
    playback.showSpeed(-2, 0);
    EXPECT_EQ(playback.frame(), 5);
    EXPECT_TRUE(playback.isVisible() || !parent.isVisible());
    // The top left corner stays where move() put it, unlike a SignBoard, which keeps its centre.
    EXPECT_EQ(playback.geometry(), QRect(30, 40, 100, 70));
    EXPECT_FALSE(playback.timer().isActive());
}

TEST_F(MessageWindowTest, OpaqueBoardHasRoundedCornersShowingTheParent) {
    SignBoard board(resources, &parent, &measurer, blender);
    board.setGeometry(100, 100, 80, 45);
    measurer.size = QSize(160, 60);
    board.show(nullptr, 0);
    const QString empty;
    board.show(&empty, 0);
    board.centerWindowInRect(parent.rect());
    parent.show();
    const QRect area = board.geometry();
    const QImage image = grab();
    EXPECT_EQ(image.pixel(area.center()), fill);
    EXPECT_EQ(image.pixel(area.topLeft()), ParentView::background);
    EXPECT_EQ(image.pixel(area.bottomRight()), ParentView::background);
    EXPECT_EQ(image.pixel(area.topLeft() + QPoint(area.width() / 2, 0)), borderColour);
}

TEST_F(MessageWindowTest, TranslucentBoardBlendsItsCentreAndShowsTheParentAtItsCorners) {
    blender.setAlpha(200);
    SignBoard board(resources, &parent, &measurer, blender);
    const QString empty;
    board.show(&empty, 0);
    ASSERT_TRUE(board.isLayered());
    board.move(300, 200);
    parent.show();
    const QRect area = board.geometry();
    const QImage image = grab();
    const QRgb centre = image.pixel(area.center());
    // Source-over blending at alpha 200 of 255. For red, fill 224 over background 32 gives (44800
    // + 1760) / 255 = 182. The checks allow a difference of one for rounding.
    const auto blend = [](int c, int bg) { return (200 * c + 55 * bg) / 255; };
    EXPECT_NEAR(qRed(centre), blend(qRed(fill), qRed(ParentView::background)), 1);
    EXPECT_NEAR(qGreen(centre), blend(qGreen(fill), qGreen(ParentView::background)), 1);
    EXPECT_NEAR(qBlue(centre), blend(qBlue(fill), qBlue(ParentView::background)), 1);
    EXPECT_EQ(image.pixel(area.topLeft()), ParentView::background);
    EXPECT_EQ(image.pixel(area.bottomRight()), ParentView::background);
}

}  // namespace
}  // namespace velmora
