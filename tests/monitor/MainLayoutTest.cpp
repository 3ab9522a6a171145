// The main window's geometry without a window: buttons, panels and the screen control for a
// window size, the side panels' window rectangles, the screen layout index, and the button table
// checked against the look-and-feel ids the kit ships.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/lnf/LnfIds.h"
#include "monitor/MainButtons.h"
#include "monitor/MainLayout.h"

namespace monitor {

// Window geometry is computed from plain numbers and compared with rectangles worked out by hand.
// A LayoutFrame, holding window size, shown panel widths and the designed rectangle, goes through
// the functions that place the screen, buttons and panels; other tests resize a window on a
// monitor as panels come and go, fit a requested rectangle to the desktop, and step through screen
// layouts and camera pages. The last tests hold the button table against ids, kinds and radio
// rings. PrintTo has to stay in the namespace of Rect, outside the unnamed one, for GoogleTest to
// find it and print rectangles readably.
void PrintTo(const Rect& rect, std::ostream* out) {
    *out << "{" << rect.x << ", " << rect.y << ", " << rect.width << ", " << rect.height << "}";
}

namespace {

// Designed 1024 x 720; the window 1200 x 800 with both panels shown.
LayoutFrame grownFrame(int sitePanel = 200, int toolPanel = 220) {
    // The window is 1200 - 1024 = 176 wider and 800 - 720 = 80 higher than designed. Many expected
    // values below contain these two differences.
    return {1200, 800, sitePanel, toolPanel, {0, 0, 1024, 720}};
}

// The box is what remains of the window after the margins and the shown panels. With aspect ratio
// on, the largest 4:3 picture that fits is centred in it; otherwise the picture is the box.
TEST(Layout, ScreenKeepsAFourByThreePictureCentredInItsBox) {
    struct Case {
        const char* name;
        LayoutFrame frame;
        // The width is 0 in these cases because the box takes its width from the frame: window
        // width less twice x and less both panels, such as 1020 - 2 * 10 = 1000. The height does
        // count, and grows with the window.
        Rect layout;
        bool aspectRatio;
        Rect expected;
    };
    // A wide box is limited by its height, 600 * 4 / 3 = 800, and a tall one by its width, 800 * 3
    // / 4 = 600. The last row rounds twice: 764 * 3 / 4 = 573, then 107 / 2 = 53, which gives y =
    // 40 + 53 = 93.
    const Case cases[] = {
        // The box is 1000 x 600: the picture is 800 wide, moved right by 100.
        {"wide box", {1020, 700, 0, 0, {0, 0, 1020, 700}}, {10, 40, 0, 600}, true, {110, 40, 800, 600}},
        // The box is 800 x 900: the picture is 600 high, moved down by 150.
        {"tall box", {820, 940, 0, 0, {0, 0, 820, 940}}, {10, 40, 0, 900}, true, {10, 190, 800, 600}},
        {"exactly four by three",
         {820, 640, 0, 0, {0, 0, 820, 640}},
         {10, 40, 0, 600},
         true,
         {10, 40, 800, 600}},
        {"without aspect ratio the box is filled",
         {1020, 700, 0, 0, {0, 0, 1020, 700}},
         {10, 40, 0, 600},
         false,
         {10, 40, 1000, 600}},
        // x 8 + 200, width 1200 - 16 - 200 - 220, height 600 + 800 - 720.
        {"panels shown and the window grown", grownFrame(), {8, 40, 0, 600}, false, {208, 40, 764, 680}},
        // The box is 764 x 680: 4 * 680 / 3 = 906 > 764, so 573 high, moved down by (680 - 573) / 2.
        {"integer division toward zero", grownFrame(), {8, 40, 0, 600}, true, {208, 93, 764, 573}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect placed = layoutScreen(c.frame, c.layout, c.aspectRatio);
        EXPECT_EQ(placed, c.expected)
            << placed.x << "," << placed.y << " " << placed.width << "x" << placed.height;
    }
}

// The two axes are independent: the {2, 2} row adds 176 to x and 80 to y, giving 206 and 130.
TEST(Layout, EachAlignmentMovesTheChildItsWay) {
    const LayoutFrame frame = grownFrame();
    const Rect layout{30, 50, 24, 24};
    // The height differs from the layout's 24 on purpose, so that centring shows which one it
    // uses: (800 - 20) / 2 = 390, while the layout's height would give 388.
    const Size size{24, 20};
    struct Case {
        Alignment alignment;
        Point expected;
    };
    // The horizontal and vertical numbers do not mean the same thing: 1 follows the site panel
    // across but centres down. Numbers without a meaning, negative ones included, leave the
    // coordinate as the layout has it.
    const Case cases[] = {
        {{0, 0}, {30, 50}},
        {{1, 0}, {230, 50}},               // follows the site panel
        {{2, 0}, {30 + 1200 - 1024, 50}},  // keeps its distance to the right edge
        {{0, 1}, {30, (800 - 20) / 2}},    // centred by the child's own height
        {{0, 2}, {30, 50 + 800 - 720}},    // keeps its distance to the bottom edge
        {{2, 2}, {206, 130}},
        {{3, 7}, {30, 50}},  // any other value is fixed
        {{-1, -1}, {30, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.alignment.horizontal) + "/" + std::to_string(c.alignment.vertical));
        EXPECT_EQ(placeByAlignment(frame, layout, c.alignment, size), c.expected);
    }
    // Centring uses integer division toward zero, also for a child taller than the window.
    const LayoutFrame small{1024, 15, 0, 0, {0, 0, 1024, 720}};
    // The window is 15 high and the child 20, so the sum is -5 / 2 = -2. Rounding down would give
    // -3.
    EXPECT_EQ(placeByAlignment(small, layout, {0, 1}, {24, 20}).y, -2);
}

// Buttons with the two panel placements are set beside a panel's edge and centred vertically. The
// others follow their alignment or are left out of the result.
TEST(Layout, ThePanelTogglesHugThePanelsAndTheTreeTabsStay) {
    const LayoutFrame frame = grownFrame();
    // A toggle's y of 336 is the centre of the designed height, (720 - 48) / 2. The result must
    // not reuse it but centre again in the real height, which gives 376.
    const std::vector<ButtonGeometry> buttons = {
        {4118, ButtonPlacement::AfterSitePanel, {0, 336, 10, 48}, {}, {10, 48}},
        {4119, ButtonPlacement::AfterSitePanel, {2, 336, 10, 48}, {}, {10, 48}},
        {4120, ButtonPlacement::BeforeToolPanel, {2, 336, 10, 48}, {}, {10, 48}},
        {4121, ButtonPlacement::BeforeToolPanel, {0, 336, 10, 48}, {}, {10, 48}},
        {4136, ButtonPlacement::KeptWhereCreated, {8, 40, 60, 24}, {2, 2}, {60, 24}},
        {4096, ButtonPlacement::ByAlignment, {992, 8, 24, 24}, {2, 0}, {24, 24}},
    };
    // Six buttons go in and five positions come out. 4136 is kept where it was created, so it gets
    // no position at all, although its alignment {2, 2} would otherwise move it.
    const std::vector<ButtonPosition> expected = {
        {4118, {200, (800 - 48) / 2}},      {4119, {202, 376}}, {4120, {1200 - 220 - 10 - 2, 376}},
        {4121, {1200 - 220 - 10 - 0, 376}}, {4096, {1168, 8}},
    };
    // The vectors are compared in order, so the positions must come out in the order in which the
    // buttons went in.
    EXPECT_EQ(layoutButtons(frame, buttons), expected);
}

// Growth in height reaches the parts differently: the tree and the tool panel become 80 higher,
// while the search panels and the bandwidth parts keep their height and move down by 80.
TEST(Layout, PanelsGrowWithTheWindowAndSearchPanelsSpanTheScreen) {
    const std::vector<Rect> search = {{8, 500, 1008, 180}, {10, 510, 1004, 170}};
    // The tool panel's x of 8 counts from the panel's own left edge, not from the window's. The
    // width 220 is passed separately from the frame, so the panel can be placed even while the
    // frame says it takes no room.
    PanelLayouts layouts{{8, 68, 184, 612},  {8, 68, 204, 612},  220, search,
                         {640, 692, 16, 16}, {660, 690, 100, 20}};
    struct Case {
        const char* name;
        LayoutFrame frame;
        PanelPositions expected;
    };
    // In the first row the tool panel starts at 1200 - 220 + 8 = 988. The search panels take the
    // screen's span, 1200 - 16 - 200 - 220 = 764, and start 200 further right, as the bandwidth
    // image does at 640 + 200 = 840. In the second row both shown widths are 0, so the search
    // panels span 1024 - 16 = 1008.
    const Case cases[] = {
        {"both panels shown, window grown by 80",
         grownFrame(),
         {{8, 68, 184, 692},
          {1200 - 220 + 8, 68, 204, 692},
          {{208, 580, 1200 - 16 - 200 - 220, 180}, {210, 590, 1200 - 20 - 200 - 220, 170}},
          {840, 772},
          {860, 770, 100, 20}}},
        // The tool panels stay at the right edge when the tool panel is hidden.
        {"panels hidden, designed size",
         {1024, 720, 0, 0, {0, 0, 1024, 720}},
         {{8, 68, 184, 612},
          {1024 - 220 + 8, 68, 204, 612},
          {{8, 500, 1008, 180}, {10, 510, 1004, 170}},
          {640, 692},
          {660, 690, 100, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PanelPositions placed = layoutPanels(c.frame, layouts);
        // The parts are compared one by one so that a failure names the part that is misplaced.
        EXPECT_EQ(placed.tree, c.expected.tree);
        EXPECT_EQ(placed.toolPanel, c.expected.toolPanel);
        EXPECT_EQ(placed.searchPanels, c.expected.searchPanels);
        EXPECT_EQ(placed.bandwidthImage, c.expected.bandwidthImage);
        EXPECT_EQ(placed.bandwidthText, c.expected.bandwidthText);
    }
}

// Showing the site panel moves the left edge, showing the tool panel moves the right one, and the
// monitor's borders limit both. The four functions run through one table of cases.
TEST(PanelGeometry, ANormalWindowGrowsAndShrinksAtThePanelsEdge) {
    const Rect monitor{1920, 0, 1280, 1024};  // the second of two monitors
    // The rows here grow to at least 1000, so this minimum does not decide a result; the next test
    // is where it matters.
    constexpr int kMinimum = 800;
    struct Case {
        const char* name;
        // One plain function pointer type serves showing and hiding. The lambdas below must stay
        // free of captures to convert to it, which works because kMinimum is a compile-time
        // constant.
        Rect (*change)(const Rect&, const Rect&, int);
        Rect window;
        int panel;
        Rect expected;
    };
    const auto showSite = [](const Rect& w, const Rect& m, int p) {
        return showSitePanelWindow(w, m, p, kMinimum);
    };
    const auto showTool = [](const Rect& w, const Rect& m, int p) {
        return showToolPanelWindow(w, m, p, kMinimum);
    };
    // Hiding needs no monitor, since the window only gets smaller. Its last argument is the width
    // that showing added, not necessarily the panel's full width.
    const auto hideSite = [](const Rect& w, const Rect&, int p) { return hideSitePanelWindow(w, p); };
    const auto hideTool = [](const Rect& w, const Rect&, int p) { return hideToolPanelWindow(w, p); };
    // The monitor spans 1920 to 3200. A site panel of 200 at x = 2000 would put the left edge at
    // 1800; it stops at 1920, and the width still becomes 1000.
    const Case cases[] = {
        {"site panel: grows to the left", showSite, {2300, 50, 800, 600}, 200, {2100, 50, 1000, 600}},
        {"site panel: at the monitor's edge it stays there, wider",
         showSite,
         {1920, 50, 800, 600},
         200,
         {1920, 50, 1000, 600}},
        {"site panel: just inside the edge, the edge stops it",
         showSite,
         {2000, 50, 800, 600},
         200,
         {1920, 50, 1000, 600}},
        {"site panel: a window already past the edge comes onto the monitor",
         showSite,
         {1900, 50, 800, 600},
         200,
         {1920, 50, 1000, 600}},
        {"site panel: hidden, the left edge moves right by what it grew",
         hideSite,
         {2100, 50, 1000, 600},
         200,
         {2300, 50, 800, 600}},
        {"tool panel: grows to the right", showTool, {2000, 50, 800, 600}, 220, {2000, 50, 1020, 600}},
        // 2300 + 1020 - 3200 = 120 past the right edge.
        {"tool panel: near the right edge it moves left by the overflow",
         showTool,
         {2300, 50, 800, 600},
         220,
         {2180, 50, 1020, 600}},
        {"tool panel: ending exactly at the edge",
         showTool,
         {2180, 50, 800, 600},
         220,
         {2180, 50, 1020, 600}},
        {"tool panel: hidden, only the width changes by what it grew",
         hideTool,
         {2180, 50, 1020, 600},
         220,
         {2180, 50, 800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.change(c.window, monitor, c.panel), c.expected);
    }
}

// A window, normal or the restored rectangle of a maximised one, showing and hiding both panels
// in turn: after each step the whole window lies on its monitor (unless the monitor is narrower
// than the smallest window), and hiding gives back only what showing took, so a window that could
// not grow does not shrink either.
TEST(PanelGeometry, BothPanelsKeepTheWholeWindowOnItsMonitorAndHidingGivesBackWhatShowingTook) {
    // The smallest width without panels. Each shown panel adds its own width, so with both shown
    // the minimum passed on is 600 + 200 + 220 = 1020.
    constexpr int kDesigned = 600;
    constexpr int kSite = 200;
    constexpr int kTool = 220;
    enum class Step { showSite, showTool, hideSite, hideTool };
    struct Case {
        const char* name;
        Rect monitor;
        Rect window;
        std::vector<Step> steps;
        // Each step starts from the window the previous step left, so the rows have to be read
        // from left to right.
        std::vector<Rect> expected;  // after each step
    };
    using S = Step;
    // Near the left edge, showing the site panel asks for x = 100 - 200 and stops at 0, growing by
    // 200. The tool panel finds only 1920 - 1900 = 20. Hiding then takes off 200 at the left and
    // 20 at the right, which brings back the width of 1700 but at x = 200 instead of 100: the
    // width is restored, the place need not be.
    const std::vector<Case> cases = {
        {"screen-wide: the panels take the screen's room, the window never moves",
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1000},
         {S::showSite, S::showTool, S::hideSite, S::hideTool},
         {{0, 0, 1920, 1000}, {0, 0, 1920, 1000}, {0, 0, 1920, 1000}, {0, 0, 1920, 1000}}},
        {"screen-wide on the second monitor, hidden in the other order",
         {1920, 0, 1600, 1200},
         {1920, 10, 1600, 900},
         {S::showTool, S::showSite, S::hideTool, S::hideSite},
         {{1920, 10, 1600, 900}, {1920, 10, 1600, 900}, {1920, 10, 1600, 900}, {1920, 10, 1600, 900}}},
        // 100 from the left edge: the site panel takes 100 from the desktop and 100 by moving
        // the window; the tool panel then finds 20 left.
        {"near the left edge",
         {0, 0, 1920, 1080},
         {100, 0, 1700, 1000},
         {S::showSite, S::showTool, S::hideSite, S::hideTool},
         {{0, 0, 1900, 1000}, {0, 0, 1920, 1000}, {200, 0, 1720, 1000}, {200, 0, 1700, 1000}}},
        {"near the right edge",
         {0, 0, 1920, 1080},
         {1000, 0, 800, 1000},
         {S::showTool, S::showSite, S::hideTool, S::hideSite},
         {{900, 0, 1020, 1000}, {700, 0, 1220, 1000}, {700, 0, 1000, 1000}, {900, 0, 800, 1000}}},
        // Maximised on a 1920 monitor, the restored rectangle as wide as the monitor.
        {"a maximised window's restored rectangle, screen-wide",
         {0, 0, 1920, 1080},
         {0, 0, 1920, 1080},
         {S::showSite, S::showTool, S::hideTool, S::hideSite},
         {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {0, 0, 1920, 1080}}},
        {"a maximised window's restored rectangle, small, near the left edge",
         {0, 0, 1920, 1080},
         {50, 40, 1100, 700},
         {S::showSite, S::showTool, S::hideSite, S::hideTool},
         {{0, 40, 1300, 700}, {0, 40, 1520, 700}, {200, 40, 1320, 700}, {200, 40, 1100, 700}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected rectangles are read with the index of the steps, so unequal lengths would
        // read past the end.
        ASSERT_EQ(c.steps.size(), c.expected.size());
        Rect window = c.window;
        // What showing really added is remembered here for the matching hide step. For a window as
        // wide as its monitor this is 0, so hiding leaves the width alone, where taking off the
        // panel's full 200 would shrink it.
        int siteGrowth = 0;
        int toolGrowth = 0;
        // The flags matter only for the minimum width: a panel that is already shown must be
        // counted when the other one is added.
        bool siteShown = false;
        bool toolShown = false;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Rect before = window;
            switch (c.steps[i]) {
                case S::showSite:
                    siteShown = true;
                    window = showSitePanelWindow(window, c.monitor, kSite,
                                                 kDesigned + kSite + (toolShown ? kTool : 0));
                    // The growth is measured from the two widths because the monitor may have
                    // allowed less than the panel asked for, such as 20 instead of 220.
                    siteGrowth = window.width - before.width;
                    break;
                case S::showTool:
                    toolShown = true;
                    window = showToolPanelWindow(window, c.monitor, kTool,
                                                 kDesigned + kTool + (siteShown ? kSite : 0));
                    toolGrowth = window.width - before.width;
                    break;
                case S::hideSite:
                    siteShown = false;
                    window = hideSitePanelWindow(window, siteGrowth);
                    break;
                case S::hideTool:
                    toolShown = false;
                    window = hideToolPanelWindow(window, toolGrowth);
                    break;
            }
            EXPECT_EQ(window, c.expected[i]);
            // These limits hold after every step, also in the middle of a sequence. Only the
            // horizontal ones are needed, as the panels change x and width alone.
            EXPECT_GE(window.x, c.monitor.x);
            EXPECT_LE(window.right(), c.monitor.right());
        }
    }
    // A monitor narrower than the smallest window: the minimum wins, from the monitor's edge.
    EXPECT_EQ(showSitePanelWindow({0, 0, 1024, 720}, {0, 0, 1024, 768}, kSite, 1224),
              (Rect{0, 0, 1224, 720}));
    // No monitor known: the window grows as asked.
    EXPECT_EQ(showSitePanelWindow({0, 0, 1024, 720}, {}, kSite, 1224), (Rect{-200, 0, 1224, 720}));
}

// The limit lies at 1280, which itself still has room for both panels. When the second argument is
// false nothing has to be hidden, even at 1024.
TEST(PanelGeometry, NarrowMonitorsHoldOnePanelBesideAMaximisedScreen) {
    EXPECT_TRUE(mustHideOtherPanel(1279, true));
    EXPECT_FALSE(mustHideOtherPanel(1280, true));
    EXPECT_FALSE(mustHideOtherPanel(1024, false));
}

// The same limit of 1280 applies, but a single shown panel stays: at 1024 the site panel is hidden
// with both shown, and not when it is alone.
TEST(PanelGeometry, MaximisingOnANarrowMonitorHidesTheSitePanelOnlyWhenBothAreShown) {
    struct Case {
        int monitorWidth;
        bool siteShown;
        bool toolShown;
        bool hidesSite;
    };
    const std::vector<Case> cases = {
        {1279, true, true, true},    {1024, true, true, true},   {1280, true, true, false},
        {1920, true, true, false},   {1024, true, false, false}, {1024, false, true, false},
        {1024, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maximisingHidesSitePanel(c.monitorWidth, c.siteShown, c.toolShown), c.hidesSite)
            << c.monitorWidth << " site " << c.siteShown << " tool " << c.toolShown;
    }
}

// The size is settled first, between the minimum and the desktop, and the place afterwards for
// that size. With the order reversed, a place that suited the requested size could leave the final
// window partly outside.
TEST(PanelGeometry, ACommandLineRectangleIsFittedToTheDesktopAndNeverBelowTheMinimum) {
    // With these limits x + width no longer fits in an int, so the expected rectangles can only
    // come from arithmetic that avoids forming that sum in int.
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const Rect desktop{0, 0, 2560, 1024};  // two monitors of 1280 x 1024 side by side
    const Size minimum{1024, 720};
    struct Case {
        const char* name;
        Rect asked;
        Rect expected;
    };
    // At 2000 a width of 1200 would end at 3200, so x goes back to 2560 - 1200 = 1360, and y
    // likewise to 1024 - 800 = 224. An INT_MAX place ends at the same spot. Once the size is the
    // whole desktop, {0, 0} is the only place left.
    const Case cases[] = {
        {"inside, kept", {100, 50, 1200, 800}, {100, 50, 1200, 800}},
        {"zero size: the minimum", {0, 0, 0, 0}, {0, 0, 1024, 720}},
        {"negative size: the minimum", {10, 10, -5, -5}, {10, 10, 1024, 720}},
        {"negative place: on the desktop", {-500, -300, 1200, 800}, {0, 0, 1200, 800}},
        {"huge size: the desktop", {0, 0, 100000, 100000}, {0, 0, 2560, 1024}},
        {"past the right and bottom: moved back", {2000, 900, 1200, 800}, {1360, 224, 1200, 800}},
        {"INT_MAX everywhere", {kMax, kMax, kMax, kMax}, {0, 0, 2560, 1024}},
        {"INT_MIN place, INT_MAX size", {kMin, kMin, kMax, kMax}, {0, 0, 2560, 1024}},
        {"INT_MAX place", {kMax, kMax, 1200, 800}, {1360, 224, 1200, 800}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitToDesktop(c.asked, desktop, minimum), c.expected) << c.name;
    }
    // A desktop smaller than the minimum: the minimum, at the desktop's corner.
    EXPECT_EQ(fitToDesktop({300, 300, 800, 600}, {0, 0, 800, 600}, minimum), (Rect{0, 0, 1024, 720}));
    // A desktop that does not start at 0 (a monitor left of the primary).
    EXPECT_EQ(fitToDesktop({-3000, 0, 500, 500}, {-1280, 0, 2560, 1024}, {100, 100}),
              (Rect{-1280, 0, 500, 500}));
}

// Layout index n shows a square of n + 1 by n + 1 tiles, so index 3 has 16 tiles and index 7 has
// 64. Each index also needs a radio button of its own.
TEST(ScreenLayout, OnlyTheEightLayoutsAreTakenAndTheRestChangesNothing) {
    ScreenLayoutChoice choice;
    for (int index = 0; index < ScreenLayoutChoice::kCount; ++index) {
        EXPECT_TRUE(choice.select(index));
        EXPECT_EQ(choice.index(), index);
        EXPECT_EQ(choice.tiles(), (index + 1) * (index + 1));
        const MainButton* button = findMainButton(layoutButtonCommand(index));
        // The button is dereferenced on the next line, so a null result has to end the test here.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->kind, ButtonKind::Radio);
    }
    // A choice other than the first or last makes it visible if a refused index resets or clamps
    // the selection instead of leaving it.
    ASSERT_TRUE(choice.select(5));
    // 8 is the first index past the end, and 64 is the tile count of the last layout, which must
    // not pass for an index.
    for (const int refused : {8, -1, 64, 1 << 30}) {
        EXPECT_FALSE(choice.select(refused)) << refused;
        EXPECT_EQ(choice.index(), 5) << refused;
    }
}

// The page of camera starts at camera rounded down to the page size; a step moves a whole page
// and never leaves the cameras.
TEST(ScreenLayout, ASiteOrFavoriteLayoutFieldKeepsOrChoosesALayout) {
    // The field counts from 1: values 1 to 8 mean index 0 to 7, and 0 means that the current
    // layout stays. Values outside that range, -1 included, give the last layout, index 7.
    const std::vector<std::pair<int, std::optional<int>>> cases = {
        {0, std::nullopt}, {1, 0}, {3, 2}, {7, 6}, {8, 7}, {9, 7}, {-1, 7}, {1000, 7},
    };
    for (const auto& [field, expected] : cases) {
        EXPECT_EQ(layoutIndexForField(field), expected) << "field " << field;
    }
}

// The result is the first camera of the page reached, or nothing when the step would leave the
// cameras.
TEST(ScreenLayout, PageStepsMoveByWholePagesWithinTheCameras) {
    struct Case {
        const char* name;
        PageStep step;
        int tiles;
        int camera;
        int maxCameraCount;
        std::optional<int> expected;
    };
    // With 16 tiles camera 20 lies on the page starting at 16, so next gives 32 and previous 0.
    // Camera 60 lies on page 48, whose successor would start at 64, the count itself, and is
    // refused. A page only has to start below the count: with 9 tiles and 16 cameras page 9 is
    // accepted although just 7 cameras are left for it.
    const Case cases[] = {
        {"16 tiles, camera 20: next", PageStep::next, 16, 20, 64, 32},
        {"16 tiles, camera 20: previous", PageStep::previous, 16, 20, 64, 0},
        {"16 tiles, camera 60: no next page", PageStep::next, 16, 60, 64, std::nullopt},
        {"16 tiles, camera 60: previous", PageStep::previous, 16, 60, 64, 32},
        {"first page: no previous page", PageStep::previous, 16, 15, 64, std::nullopt},
        {"first camera of a page: previous", PageStep::previous, 4, 4, 16, 0},
        {"last camera of a page: next", PageStep::next, 4, 3, 16, 4},
        {"a page started below the count, cut short", PageStep::next, 9, 8, 16, 9},
        {"next page would start at the count", PageStep::next, 9, 9, 18, std::nullopt},
        {"one tile: next camera", PageStep::next, 1, 6, 16, 7},
        {"one tile, last camera", PageStep::next, 1, 15, 16, std::nullopt},
        {"64 tiles of 64 cameras: no next page", PageStep::next, 64, 0, 64, std::nullopt},
        {"64 tiles of 64 cameras: no previous page", PageStep::previous, 64, 63, 64, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageStepCamera(c.step, c.tiles, c.camera, c.maxCameraCount), c.expected) << c.name;
    }
}

// The numbers 4096 to 4151 are 56, less 4145 makes 55. Size, order, both ends and uniqueness
// together leave no other list possible.
TEST(MainButtons, FiftyFiveButtonsInCommandOrderWithoutCommand4145) {
    const std::span<const MainButton> buttons = mainButtons();
    // This has to stop the test on a mismatch, because front and back below are undefined for an
    // empty vector.
    ASSERT_EQ(buttons.size(), 55u);
    std::vector<int> commands;
    for (const MainButton& button : buttons) {
        commands.push_back(button.command);
    }
    EXPECT_TRUE(std::is_sorted(commands.begin(), commands.end()));
    EXPECT_EQ(commands.front(), 4096);
    EXPECT_EQ(commands.back(), 4151);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 4145), 0);
    EXPECT_EQ(findMainButton(4145), nullptr);
    // is_sorted also accepts equal neighbours, so only the size of the set shows that no command
    // appears twice.
    EXPECT_EQ(std::set<int>(commands.begin(), commands.end()).size(), 55u);
}

// A selection of buttons is compared field by field, chosen where the table departs from a regular
// pattern. The loop at the end then covers all buttons for ids that none may use.
TEST(MainButtons, KindsLayoutsImagesAndTooltipsAsTheWindowUsesThem) {
    namespace layouts = app::lnf_ids::layouts;
    namespace images = app::lnf_ids::images;
    struct Case {
        int command;
        ButtonKind kind;
        ButtonPlacement placement;
        int layout;
        // The first of kButtonStateImages consecutive images; the range check at the end of this
        // test relies on that.
        int firstImage;
        TooltipKind tip;
        std::string_view text;
    };
    // The toggles are mirrored: 4120, which shows the tool panel, uses the layout and images of
    // the site panel's hide button, and 4121, which hides it, those of the show button. Giving
    // each the ids that match its action would swap them.
    const Case cases[] = {
        {4096, ButtonKind::Plain, ButtonPlacement::ByAlignment, layouts::kButtonClose,
         images::kButtonCloseFirst, TooltipKind::Language, "IDS_CLOSE"},
        {4102, ButtonKind::Plain, ButtonPlacement::ByAlignment, layouts::kButtonVolumeMuted,
         images::kButtonVolumeMutedFirst, TooltipKind::Language, "IDS_VOLUME"},
        {4104, ButtonKind::Radio, ButtonPlacement::ByAlignment, layouts::kButtonLiveMode,
         images::kButtonLiveModeFirst, TooltipKind::Language, "IDS_REMOTE_LIVE"},
        {4111, ButtonKind::Radio, ButtonPlacement::ByAlignment, layouts::kButtonLayout16,
         images::kButtonLayout16First, TooltipKind::Fixed, "4x4"},
        {4118, ButtonKind::Plain, ButtonPlacement::AfterSitePanel, layouts::kButtonSitePanelShow,
         images::kButtonSitePanelShowFirst, TooltipKind::None, ""},
        {4119, ButtonKind::Plain, ButtonPlacement::AfterSitePanel, layouts::kButtonSitePanelHide,
         images::kButtonSitePanelHideFirst, TooltipKind::None, ""},
        {4120, ButtonKind::Plain, ButtonPlacement::BeforeToolPanel, layouts::kButtonSitePanelHide,
         images::kButtonSitePanelHideFirst, TooltipKind::None, ""},
        {4121, ButtonKind::Plain, ButtonPlacement::BeforeToolPanel, layouts::kButtonSitePanelShow,
         images::kButtonSitePanelShowFirst, TooltipKind::None, ""},
        // The second and third forms share one position with the first, at creation and after.
        {4124, ButtonKind::Plain, ButtonPlacement::ByAlignment, layouts::kButtonReversePlayOther,
         images::kButtonReversePlay2First, TooltipKind::Language, "IDS_REVERSE_PLAY"},
        {4131, ButtonKind::Plain, ButtonPlacement::ByAlignment, layouts::kButtonPlayOther,
         images::kButtonPlay3First, TooltipKind::Language, "IDS_PLAY"},
        {4137, ButtonKind::Radio, ButtonPlacement::KeptWhereCreated, layouts::kButtonFavoriteTreeTab,
         images::kButtonFavoriteTreeTabFirst, TooltipKind::None, ""},
        // Edit and Remove take each other's image order: Edit 260, Remove 256.
        {4140, ButtonKind::Plain, ButtonPlacement::ByAlignment, layouts::kButtonEdit, 260, TooltipKind::None,
         ""},
        {4141, ButtonKind::Plain, ButtonPlacement::ByAlignment, layouts::kButtonRemove, 256,
         TooltipKind::None, ""},
        {4142, ButtonKind::Check, ButtonPlacement::ByAlignment, layouts::kButtonVoice,
         images::kButtonVoiceFirst, TooltipKind::Language, "IDS_VOICE_TRANSMISSION"},
        // Sequence and Screenshot take each other's layout order: Sequence 145, Screenshot 144.
        {4143, ButtonKind::Check, ButtonPlacement::ByAlignment, 145, images::kButtonSequenceFirst,
         TooltipKind::Language, "IDS_SEQUENCE"},
        {4144, ButtonKind::Plain, ButtonPlacement::ByAlignment, 144, images::kButtonScreenshotFirst,
         TooltipKind::Language, "IDS_SCREENSHOT"},
        {4146, ButtonKind::Plain, ButtonPlacement::ByAlignment, layouts::kButtonStorage, 292,
         TooltipKind::Language, "IDS_STORAGE"},
        // The tool panel's tabs are named by their panels: an image alone does not say which is which.
        {4148, ButtonKind::Radio, ButtonPlacement::ByAlignment, 149, 300, TooltipKind::Language, "IDS_PTZ"},
        {4149, ButtonKind::Radio, ButtonPlacement::ByAlignment, 150, 304, TooltipKind::Language, "IDS_DVR"},
        {4150, ButtonKind::Radio, ButtonPlacement::ByAlignment, 151, 308, TooltipKind::Language,
         "IDS_TEXT_IN"},
        {4151, ButtonKind::Radio, ButtonPlacement::ByAlignment, layouts::kButtonMapTab,
         images::kButtonMapTabFirst, TooltipKind::Language, "IDS_GPS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const MainButton* button = findMainButton(c.command);
        // Without a button there is nothing to compare, and the checks below would go through a
        // null pointer.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->kind, c.kind);
        EXPECT_EQ(button->placement, c.placement);
        EXPECT_EQ(button->layout, c.layout);
        EXPECT_EQ(button->firstImage, c.firstImage);
        EXPECT_EQ(button->tooltip.kind, c.tip);
        EXPECT_EQ(button->tooltip.text, c.text);
    }
    // Layouts 108 and 146 and images 288-291 belong to no button.
    for (const MainButton& button : mainButtons()) {
        EXPECT_NE(button.layout, 108);
        EXPECT_NE(button.layout, 146);
        // A button's images run from firstImage up to, but not including, firstImage +
        // kButtonStateImages. That range meets 288 to 291 only if both conditions hold; Storage,
        // starting at 292, already fails the first.
        EXPECT_FALSE(button.firstImage <= 291 && button.firstImage + kButtonStateImages > 288)
            << button.command;
        EXPECT_GE(button.layout, 100);
        EXPECT_LE(button.layout, 152);
    }
}

// Both lists are compared including their order, and the rings are then checked against the kind
// of each button in the table.
TEST(MainButtons, KeepPressedSetAndTheFiveRadioRings) {
    const std::span<const int> keep = keepPressedButtons();
    // A span has no equality operator, so its elements are copied into a vector before comparing.
    EXPECT_EQ(std::vector<int>(keep.begin(), keep.end()),
              (std::vector<int>{4103, 4106, 4107, 4139, 4140, 4141, 4144, 4146, 4147}));
    // The last ring is not in number order: 4149 comes before 4148, matching the tab numbers their
    // commands carry, 0 for 4149 and 1 for 4148.
    const std::vector<std::vector<int>> expected = {{4104, 4105},
                                                    {4108, 4109, 4110, 4111, 4112, 4113, 4114, 4115},
                                                    {4133, 4134, 4135},
                                                    {4136, 4137, 4138},
                                                    {4149, 4148, 4150, 4151}};
    std::vector<std::vector<int>> rings;
    for (const std::span<const int> ring : radioRings()) {
        rings.emplace_back(ring.begin(), ring.end());
    }
    EXPECT_EQ(rings, expected);
    // Every radio button is in exactly one ring, and only radio buttons are.
    std::multiset<int> ringed;
    // A multiset keeps repeated entries, so a button listed in two rings counts 2. A plain set
    // would hide that.
    for (const auto& ring : rings) {
        ringed.insert(ring.begin(), ring.end());
    }
    for (const MainButton& button : mainButtons()) {
        // This ties the two tables together: a new radio button without a ring counts 0 instead of
        // 1, and a plain or check button placed in a ring counts 1 instead of 0.
        EXPECT_EQ(ringed.count(button.command), button.kind == ButtonKind::Radio ? 1u : 0u) << button.command;
    }
}

}  // namespace
}  // namespace monitor
