/*
 * Drives a popup menu through real Qt events on two offscreen screens and checks its layout,
 * placement and answers. A fake measurer makes the text sizes exact, and the fixture fills one
 * menu with three items. Because track blocks until the menu closes, trackWith queues the test's
 * action first and lets it run inside track's own event loop. The answer is the index of the
 * chosen item, or -1 for none.
 */
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "app/ui/PopupMenu.h"
#include "tests/app/ControlsTestSupport.h"

namespace app {
namespace {

// Two offscreen screens before the application is made: 1920 × 1080 at (0, 0) and 1280 × 1024 at
// (1920, 0).
const bool menuTwoScreens = [] {
    // The last argument replaces a platform already set in the environment, so the tests see these
    // two screens wherever they run.
    setenv("QT_QPA_PLATFORM", (std::string("offscreen:configfile=") + TORVO_TWO_SCREENS).c_str(), 1);
    return true;
}();

// Every text is as wide as its length × 10 and 15 high, so a layout's numbers are exact.
class FakeMeasurer final : public ITextMeasurer {
public:
    // The fractions show that the layout truncates: "sixsix" measures 60.7 × 15.4 and counts as 60
    // × 15, where rounding up would give 61 × 16.
    QSizeF boundingBox(const QString& text, const QFont&) const override {
        return {text.size() * 10.0 + 0.7, 15.4};
    }
};

LnfStyle menuStyle() {
    LnfStyle style;
    for (int key = 0; key < 9; ++key) {
        // The product is taken before the OR and wraps at 32 bits: key 1 gives 0xFE202020, and the
        // OR restores the alpha to 0xFF202020. The nine colours are thus distinct and opaque.
        style.color(key) = 0xFF101010u * static_cast<std::uint32_t>(key + 1) | 0xFF000000u;
    }
    return style;
}

struct PopupMenuTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::screens().size(), 2);
        menu.addItem(QStringLiteral("four"), 10);    // 40 wide
        menu.addItem(QStringLiteral("sixsix"), 11);  // 60 wide
        menu.addItem(QStringLiteral("fivey"), 12);   // 50 wide
    }
    // Runs the step from the event loop once track has shown the menu, then tracks.
    int trackWith(int x, int y, int alignment, std::function<void(QWidget&)> step) {
        // The timer cannot fire before track runs an event loop, so it has to be queued before the
        // call. The geometry is copied here because window() is null again once track returns.
        QTimer::singleShot(0, [this, step] {
            QWidget* shown = menu.window();
            ASSERT_NE(shown, nullptr);
            geometry = shown->geometry();
            step(*shown);
        });
        return menu.track(x, y, alignment);
    }
    // Points are in the window's own coordinates. The move comes first so that the menu sees the
    // pointer over the item before the press, as with a real mouse.
    static void clickAt(QWidget& window, QPoint point, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseMove(window.windowHandle(), point);
        QTest::mouseClick(window.windowHandle(), button, {}, point);
    }

    PopupMenu menu{menuStyle(), std::make_unique<FakeMeasurer>()};
    QRect geometry;
};

TEST_F(PopupMenuTest, LayoutFromMeasuredTexts) {
    // The width is the widest text, 60, plus 10. An item is 15 + 4 = 19 high with a gap of 1, so
    // the tops are 20 apart, and 3 × 19 + 2 gaps + 2 for the border is 61.
    EXPECT_EQ(menu.layout(), QSize(70, 61));
    const int tops[] = {1, 21, 41};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(menu.getItem(i, true)->rect, QRect(1, tops[i], 68, 19)) << i;
    }
    menu.addItem(QString(), 13);
    // With false getItem looks up the id given to addItem, with true the position. The unknown
    // position 7 and the unknown id 99 below both give null.
    menu.getItem(13, false)->flags = PopupMenuItem::separator;
    menu.addItem(QStringLiteral("x"), 14);
    // Rectangles are set by layout, so it runs again after items were added. The separator starts
    // at 41 + 20 = 61, and the next item at 61 + 5 = 66.
    menu.layout();
    EXPECT_EQ(menu.getItem(3, true)->rect, QRect(1, 61, 68, 5));
    EXPECT_EQ(menu.getItem(4, true)->rect.y(), 66) << "a separator adds 5 and no gap";
    EXPECT_EQ(menu.hitTest({5, 22}), 1);
    EXPECT_EQ(menu.hitTest({5, 20}), -1) << "the gap between items";
    EXPECT_EQ(menu.getItem(7, true), nullptr);
    EXPECT_EQ(menu.getItem(99, false), nullptr);
}

TEST_F(PopupMenuTest, PlacementFollowsAlignmentAndKeepsRightAndBottomOnTheScreen) {
    struct Case {
        QPoint at;
        int alignment;
        QPoint expected;
    };
    // The menu is 70 × 61. The first case is 500 - 70 and 400 - 61; the second 500 - 35 and 400 -
    // 30. The right screen ends at x = 3200 and y = 1024, so the third is pushed back to 3200 - 70
    // = 3130 and 1024 - 61 = 963.
    const Case cases[] = {
        {{500, 400}, 0x22, {430, 339}},  // bottom-right corner at the point
        {{500, 400}, 0x33, {465, 370}},  // centred, halves truncated
        {{3180, 1000}, 0, {3130, 963}},  // right screen's right and bottom edges
        {{-30, 100}, 0, {-30, 100}},     // no left correction
    };
    for (const Case& one : cases) {
        const int answer = trackWith(one.at.x(), one.at.y(), one.alignment, [](QWidget& window) {
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        });
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(geometry, QRect(one.expected, QSize(70, 61))) << one.at.x() << "," << one.at.y();
        EXPECT_EQ(menu.window(), nullptr);
    }
}

TEST_F(PopupMenuTest, ClicksAnswerTheItemOrNothing) {
    // Row 25 lies in the second item, which covers 21 to 39. The answer is its position 1 and not
    // its id 11.
    EXPECT_EQ(trackWith(100, 100, 0, [](QWidget& window) { clickAt(window, {10, 25}); }), 1);
    EXPECT_EQ(trackWith(100, 100, 0,
                        [](QWidget& window) {
                            clickAt(window, {10, 20});
                        }),
              -1)
        << "between items";
    EXPECT_EQ(trackWith(100, 100, 0, [](QWidget& window) { clickAt(window, {200, 25}); }), -1) << "outside";
    EXPECT_EQ(trackWith(100, 100, 0,
                        [](QWidget& window) {
                            clickAt(window, {10, 25}, Qt::RightButton);
                        }),
              -1);
    EXPECT_EQ(trackWith(100, 100, 0,
                        [](QWidget& window) {
                            clickAt(window, {10, 25}, Qt::MiddleButton);
                        }),
              -1);
}

TEST_F(PopupMenuTest, ItemsThatCannotBeChosenKeepTheMenuOpen) {
    for (const int flags : {PopupMenuItem::notChoosable, PopupMenuItem::disabled}) {
        // The first item, at rows 1 to 19, takes the flag of this pass. The click at row 45 then
        // picks the third item, so track ends and the answer 2 shows the menu still worked.
        menu.getItem(0, true)->flags = flags;
        bool stillOpen = false;
        const int answer = trackWith(100, 100, 0, [&](QWidget& window) {
            clickAt(window, {10, 5});
            stillOpen = menu.window() != nullptr && window.isVisible();
            clickAt(window, {10, 45});
        });
        EXPECT_TRUE(stillOpen) << flags;
        EXPECT_EQ(answer, 2);
    }
}

TEST_F(PopupMenuTest, AnotherWindowTakingFocusAnswersNothing) {
    QWidget other;
    other.setGeometry(600, 600, 100, 100);
    const int answer = trackWith(100, 100, 0, [&](QWidget& window) {
        // The pointer rests on an item first, so the answer -1 also shows that a highlighted item
        // is not taken as chosen.
        QTest::mouseMove(window.windowHandle(), {10, 25});
        other.show();
        other.activateWindow();
        other.windowHandle()->requestActivate();
    });
    EXPECT_EQ(answer, -1);
}

TEST_F(PopupMenuTest, ReentryTimersAndEmptyMenus) {
    int nested = 0;
    int ticks = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++ticks; });
    ticking.start(1);
    const int answer = trackWith(100, 100, 0, [&](QWidget& window) {
        // This call is made from inside the first track's event loop and must return without
        // waiting, or the steps after it would not run.
        nested = menu.track(300, 300, 0);
        QTimer* later = new QTimer(&window);
        QObject::connect(later, &QTimer::timeout, [&, later] {
            // The click waits for three ticks of the other timer, which proves that track's loop
            // serves it. The polling timer stops before the click because the click closes the
            // menu.
            if (ticks >= 3) {
                later->stop();
                clickAt(window, {10, 5});
            }
        });
        later->start(1);
    });
    EXPECT_EQ(nested, -1) << "a second track while open";
    EXPECT_EQ(answer, 0);
    EXPECT_GE(ticks, 3) << "other timers keep firing during track";

    PopupMenu empty{menuStyle(), std::make_unique<FakeMeasurer>()};
    EXPECT_EQ(empty.track(10, 10, 0), -1);
    EXPECT_EQ(empty.window(), nullptr);
}

TEST_F(PopupMenuTest, ApplicationQuitEndsTrackAndIsNotLost) {
    int answer = 0;
    QTimer::singleShot(0, [&] {
        // The inner timer is queued before track starts, so the quit arrives while track's loop
        // runs inside exec. Were it used up there, exec below would not return and the test would
        // hang.
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        answer = menu.track(100, 100, 0);
    });
    QCoreApplication::exec();  // returns only when the quit reached this loop as well
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(menu.window(), nullptr);
}

}  // namespace
}  // namespace app
