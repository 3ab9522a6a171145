/*
 * Drives the level bar and the scroll bars with synthetic mouse and key events and checks the
 * pixels drawn, the values reached and the requests sent. Fakes stand at the edges: a recording
 * parent counts notifications, a recording tooltip keeps its texts, a fake scroll target logs
 * actions and fake timers tick by hand. The last test replaces the fake target with an adapter
 * over a real Qt list. Expected positions are worked out from bars of fixed size, so changing a
 * size in a fixture changes the numbers in its tests.
 */
#include <QListWidget>
#include <QScrollBar>

#include "app/ui/LevelBar.h"
#include "app/ui/ScrollBar.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

using testing::FakeTimers;
using testing::inWindow;
using testing::RecordingParent;
using testing::solidImage;

// Both differ from the black background, so one pixel tells lit, unlit and gap apart.
constexpr QRgb unlitColour = 0xFF203040;
constexpr QRgb litColour = 0xFF40F060;

class RecordingTooltip final : public ILevelTooltip {
public:
    void setText(const QString& text) override { texts.push_back(text); }
    // Turns visible as a real tooltip would, so the number of calls shows whether a drag pops it
    // up again.
    void popUp() override {
        ++popUps;
        visible = true;
    }
    bool isVisible() const override { return visible; }

    std::vector<QString> texts;
    int popUps = 0;
    bool visible = false;
};

// The bar is 100 pixels high with a range of 0 to 100, so one pixel stands for one value. The
// parent is declared before the bar and is therefore destroyed after it; the other way round it
// would delete the bar as its child.
struct LevelBarTest : ::testing::Test {
    void SetUp() override {
        style.color(0) = 0xFF000000;
        style.color(1) = unlitColour;
        style.color(2) = litColour;
        bar.create(10, 10, 24, 100, &parent, 5, 0, 100, 2, 5, style, &tooltip);
        parent.showAndWait();
    }
    // Rows are counted from the top of the bar, not of the window.
    QRgb at(int y) { return bar.grab().toImage().pixel(10, y); }

    LnfStyle style;
    RecordingTooltip tooltip;
    RecordingParent parent;
    VerticalLevelBar bar;
};

TEST_F(LevelBarTest, SegmentsLightFromTheBottomUpToThePosition) {
    // At half the range the lower half is lit: row 55 is lit, while row 50, on the boundary, stays
    // dark. Row 57 already belongs to the gap after the segment at 55.
    bar.setPosition(50);
    EXPECT_EQ(at(55), litColour);
    EXPECT_EQ(at(95), litColour);
    EXPECT_EQ(at(50), unlitColour);
    EXPECT_EQ(at(0), unlitColour);
    EXPECT_EQ(at(57), 0xFF000000u) << "between segments: the background";
    bar.setPosition(100);
    EXPECT_EQ(at(0), litColour);
    bar.setPosition(0);
    EXPECT_EQ(at(95), unlitColour);
    // Values outside the range are clamped to the nearer end.
    bar.setPosition(250);
    EXPECT_EQ(bar.position(), 100);
    bar.setPosition(-3);
    EXPECT_EQ(bar.position(), 0);
    // The tooltip text follows setPosition() too, without a drag.
    EXPECT_EQ(tooltip.texts.back(), QStringLiteral("0"));
}

TEST_F(LevelBarTest, KeysMoveTheValueAndNotifyEvenAtAnEnd) {
    bar.setFocus();
    struct Case {
        int start;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int expected;
        bool notifies;
    };
    // Up at 100 and Down at 0 notify although the value cannot move, while Home at 0 stays silent.
    // The page keys move by 10, the arrows and the keypad signs by 1.
    const Case cases[] = {
        {100, Qt::Key_Up, {}, 100, true},
        {50, Qt::Key_PageUp, {}, 60, true},
        {50, Qt::Key_PageDown, {}, 40, true},
        {50, Qt::Key_Home, {}, 0, true},
        {50, Qt::Key_End, {}, 100, true},
        {0, Qt::Key_Home, {}, 0, false},
        {50, Qt::Key_Left, {}, 49, true},
        {50, Qt::Key_Right, {}, 51, true},
        {50, Qt::Key_Minus, Qt::KeypadModifier, 49, true},
        {50, Qt::Key_Plus, Qt::KeypadModifier, 51, true},
        {50, Qt::Key_A, {}, 50, false},
        {0, Qt::Key_Down, {}, 0, true},
    };
    for (const Case& each : cases) {
        bar.setPosition(each.start);
        // Cleared after the start value is set, so that only the key press is counted.
        parent.delivered.clear();
        QTest::keyClick(parent.windowHandle(), each.key, each.modifiers);
        EXPECT_EQ(bar.position(), each.expected) << each.key;
        EXPECT_EQ(parent.notifications(), each.notifies ? 1 : 0) << each.key;
        if (!parent.delivered.empty()) {
            EXPECT_EQ(parent.delivered[0].code, 256);
            EXPECT_EQ(parent.delivered[0].id, 5);
            // The notice arrives while the key event is still being handled, so it was not queued
            // for later.
            EXPECT_TRUE(parent.delivered[0].duringInput) << "sent";
        }
    }
}

TEST_F(LevelBarTest, DragNotifiesOnEachChangeAndOnceMoreOnRelease) {
    QWindow* window = parent.windowHandle();
    // The press starts the drag but sends no notice.
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow(bar, {12, 50}));
    EXPECT_TRUE(bar.isDragging());
    EXPECT_EQ(parent.notifications(), 0);
    QTest::mouseMove(window, inWindow(bar, {12, 40}));
    // Values count from the bottom: row 40 of 100 gives 60.
    EXPECT_EQ(bar.position(), 60);
    // Only the column changes here, so the value stays 60 and no notice follows.
    QTest::mouseMove(window, inWindow(bar, {13, 40}));
    QTest::mouseMove(window, inWindow(bar, {12, 150}));
    EXPECT_EQ(bar.position(), 0) << "below the bar clamps";
    EXPECT_EQ(parent.notifications(), 2) << "same value, no notice";
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(bar, {12, 150}));
    EXPECT_EQ(parent.notifications(), 3) << "the release notifies although nothing changed";
    EXPECT_FALSE(bar.isDragging());
    // One popup serves the whole drag, though the value changed twice.
    EXPECT_EQ(tooltip.popUps, 1);
    ASSERT_FALSE(tooltip.texts.empty());
    EXPECT_EQ(tooltip.texts.front(), QStringLiteral("60"));
}

TEST(LevelBarEdges, EmptyRangeAndZeroHeightNeitherCrashNorLight) {
    RecordingParent parent;
    LnfStyle style;
    style.color(1) = unlitColour;
    style.color(2) = litColour;
    VerticalLevelBar flat;
    // With minimum and maximum both 7 there is no span to divide by; the position and the value at
    // a point are both 7, and no segment lights.
    flat.create(0, 0, 10, 40, &parent, 1, 7, 7, 2, 5, style, nullptr);
    flat.setPosition(9);
    EXPECT_EQ(flat.position(), 7);
    EXPECT_EQ(flat.grab().toImage().pixel(5, 35), unlitColour);
    EXPECT_EQ(flat.valueAt({5, 10}), 7);

    VerticalLevelBar none;
    // A height of 0 leaves no rows to divide by, and valueAt() answers the minimum.
    none.create(0, 0, 10, 0, &parent, 2, 0, 100, 2, 5, style, nullptr);
    EXPECT_EQ(none.valueAt({0, 0}), 0);
    QImage canvas(10, 10, QImage::Format_RGB32);
    QPainter painter(&canvas);
    // Drawn directly on a canvas, so the drawing code runs although the bar has no visible area.
    none.draw(painter, QRect(0, 0, 10, 0));

    VerticalLevelBar offset;
    // With a range of 50 to 150, position 50 is a share of 0. Counted from zero it would be a
    // third and light the bottom row checked below.
    offset.create(0, 0, 10, 100, &parent, 3, 50, 150, 2, 5, style, nullptr);
    offset.setPosition(150);
    EXPECT_EQ(offset.grab().toImage().pixel(5, 0), litColour) << "the share counts from the minimum";
    offset.setPosition(50);
    EXPECT_EQ(offset.grab().toImage().pixel(5, 95), unlitColour);
}

// A target with the scroll arithmetic of the original window system, recording every request.
class FakeTarget final : public QWidget, public IScrollTarget {
public:
    ScrollInfo scrollInfo(Qt::Orientation) const override { return info; }
    // With the default info this is 99 - 10 + 1 = 90, the last position at which a full page still
    // fits.
    int scrollLimit(Qt::Orientation) const override { return info.max - info.page + 1; }
    void scroll(Qt::Orientation, ScrollAction action, int position) override {
        actions.push_back(action);
        // Only a thumb drag moves the position; line and page requests are just logged, so the
        // thumb stays in place between clicks.
        if (action == ScrollAction::thumbTrack) {
            tracked.push_back(position);
            info.position = position;
        }
    }

    ScrollInfo info{0, 99, 10, 0};
    std::vector<ScrollAction> actions;
    std::vector<int> tracked;
};

// The style holds pointers to these images, so this object has to outlive the bars that use it.
struct ScrollImages {
    QImage track = solidImage(16, 16, 0xFF303030);
    QImage arrow = solidImage(16, 16, 0xFF808080);
    QImage thumb = solidImage(16, 16, 0xFFC0C0C0);

    LnfStyle style() const {
        LnfStyle style;
        style.image(0) = &track;
        // The arrow images share one picture, as the tests look at geometry and actions and not at
        // arrow states.
        for (int key = 1; key <= 8; ++key) {
            style.image(key) = &arrow;
        }
        style.image(9) = &thumb;
        return style;
    }
};

struct ScrollBarTest : ::testing::Test {
    void SetUp() override {
        target.resize(400, 300);
        vertical.create(0, 0, 232, &target, 1, images.style());
        horizontal.create(20, 260, 232, &target, 2, images.style());
        target.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
    }

    // Members are destroyed in reverse order: the bars go first, then the target that is their
    // parent, then the images their style points to.
    FakeTimers timers;
    ScrollImages images;
    FakeTarget target;
    VerticalScrollBar vertical;
    HorizontalScrollBar horizontal;
};

TEST_F(ScrollBarTest, ThumbSizeFollowsThePage) {
    struct Case {
        int page;
        int position;
        QRect vertical;
        QRect horizontal;
    };
    // The track is 232 - 2 × 16 = 200 pixels.
    const Case cases[] = {
        {10, 0, QRect(0, 16, 16, 20), QRect(16, 0, 20, 16)},
        {1, 0, QRect(0, 16, 16, 10), QRect(16, 0, 10, 16)},
        {10, 50, QRect(0, 16 + 101, 16, 20), QRect(16 + 102, 0, 20, 16)},
        {99, 0, QRect(0, 16, 16, 200), QRect(16, 0, 199, 16)},
        {100, 0, QRect(0, 16, 16, 200), QRect(16, 0, 200, 16)},
    };
    for (const Case& each : cases) {
        target.info.page = each.page;
        target.info.position = each.position;
        vertical.update(false);
        horizontal.update(false);
        EXPECT_EQ(vertical.thumb(), each.vertical) << "page " << each.page;
        EXPECT_EQ(horizontal.thumb(), each.horizontal) << "page " << each.page;
        // Page 99 still leaves one step to scroll (99 - 99 + 1); page 100 leaves none, which
        // disables the bar.
        EXPECT_EQ(horizontal.firstArrow()->isEnabled(), each.page < 100);
        EXPECT_EQ(horizontal.isScrollable(), each.page < 100);
    }
}

TEST_F(ScrollBarTest, PressesOnTheTrackPageAndAFullThumbIgnoresThem) {
    // The thumb then starts at 16 + 200 × 40 / 99 = 96 and is 20 high. The clicks at 91 and 210
    // fall on the track on either side of it, as the second arrow begins at 216.
    target.info.position = 40;
    vertical.update(false);
    const int thumbY = vertical.thumb().y();
    QTest::mouseClick(target.windowHandle(), Qt::LeftButton, {}, inWindow(vertical, {8, thumbY - 5}));
    QTest::mouseClick(target.windowHandle(), Qt::LeftButton, {}, inWindow(vertical, {8, 210}));
    const std::vector<ScrollAction> paged{ScrollAction::pageUp, ScrollAction::pageDown};
    EXPECT_EQ(target.actions, paged);

    // The thumb now fills the track from 16 to 216, so the click at 100 meets the thumb and asks
    // for no page.
    target.info.page = 100;
    vertical.update(false);
    target.actions.clear();
    QTest::mouseClick(target.windowHandle(), Qt::LeftButton, {}, inWindow(vertical, {8, 100}));
    EXPECT_TRUE(target.actions.empty());
}

TEST_F(ScrollBarTest, DraggingAboveTheFirstArrowTracksToZeroOnlyFromAbove) {
    // From 30 the drag to row 3, inside the first arrow, tracks to 0. From 0 the position would
    // not change, so no request is expected.
    for (const int start : {30, 0}) {
        target.info.position = start;
        target.tracked.clear();
        vertical.update(false);
        // Two pixels into the thumb, so that the press starts a drag and not a page request.
        const QPoint grab = inWindow(vertical, {8, vertical.thumb().y() + 2});
        QTest::mousePress(target.windowHandle(), Qt::LeftButton, {}, grab);
        EXPECT_TRUE(vertical.isDragging());
        QTest::mouseMove(target.windowHandle(), inWindow(vertical, {8, 3}));
        QTest::mouseRelease(target.windowHandle(), Qt::LeftButton, {}, inWindow(vertical, {8, 3}));
        EXPECT_FALSE(vertical.isDragging());
        if (start > 0) {
            EXPECT_EQ(target.tracked, std::vector<int>{0});
        } else {
            EXPECT_TRUE(target.tracked.empty());
        }
    }
}

TEST_F(ScrollBarTest, HeldArrowSendsOneLinePerTick) {
    target.info.position = 50;
    vertical.update(false);
    QTest::mousePress(target.windowHandle(), Qt::LeftButton, {}, inWindow(*vertical.secondArrow(), {8, 8}));
    ASSERT_FALSE(timers.made.empty());
    // The timer made last belongs to the press just sent.
    testing::FakeTimer* timer = timers.made.back();
    EXPECT_EQ(timer->interval, 50);
    for (int tick = 0; tick < 5; ++tick) {
        ASSERT_TRUE(timer->tick());
    }
    QCoreApplication::processEvents();
    QTest::mouseRelease(target.windowHandle(), Qt::LeftButton, {}, inWindow(*vertical.secondArrow(), {8, 8}));
    // Five ticks give exactly five lines: neither the press nor the release adds one.
    EXPECT_EQ(target.actions, std::vector<ScrollAction>(5, ScrollAction::lineDown));
}

TEST(ScrollBarOverQt, ThumbDragSetsTheListPosition) {
    QListWidget list;
    list.resize(200, 232);
    for (int row = 0; row < 200; ++row) {
        list.addItem(QStringLiteral("row %1").arg(row));
    }
    // The list's own bar is hidden but still keeps the range and value that the adapter reads.
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QtScrollTarget adapter(list);
    ScrollImages images;
    VerticalScrollBar bar;
    // The list is the parent widget but no scroll target itself, so the adapter is named as owner
    // before create() needs one.
    bar.setOwner(&adapter);
    bar.create(0, 0, 232, &list, 1, images.style());
    QScrollBar* qt = list.verticalScrollBar();
    ASSERT_GT(qt->maximum(), 0);
    const ScrollInfo info = adapter.scrollInfo(Qt::Vertical);
    // Qt's maximum is the last position, while this one is the last line shown there: with a Qt
    // maximum of 190 and a page of 10 it is 199, and 199 - 10 + 1 leads back to 190.
    EXPECT_EQ(info.max, qt->maximum() + qt->pageStep() - 1);
    EXPECT_EQ(adapter.scrollLimit(Qt::Vertical), qt->maximum());

    const QRect thumb = bar.thumb();
    QWindow* window = list.windowHandle();
    QTest::mousePress(window, Qt::LeftButton, {}, inWindow(bar, {8, thumb.y() + 3}));
    const int wantedEdge = thumb.y() + 60;
    // The same 3 pixels as at the press, so the thumb's edge itself lands on wantedEdge.
    QTest::mouseMove(window, inWindow(bar, {8, wantedEdge + 3}));
    // The room the thumb can travel: the bar without both arrows and the thumb. With a thumb of 20
    // it is 180, and an edge 60 below the first arrow gives a third of the maximum.
    const int movable = 232 - (16 + thumb.height() + 16);
    const int expected = (wantedEdge - 16) * qt->maximum() / movable;
    EXPECT_EQ(qt->value(), expected);
    QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(bar, {8, wantedEdge + 3}));
    bar.update(false);
    // Drawing scales by the whole track of 200 and by info.max, not by the room used while
    // dragging, so the edge need not return exactly to wantedEdge.
    EXPECT_EQ(bar.thumb().y(), 16 + 200 * expected / info.max);
}

}  // namespace
}  // namespace app
