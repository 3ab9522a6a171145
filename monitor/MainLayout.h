#pragma once

#include <optional>
#include <span>
#include <vector>

// The main window's geometry as arithmetic over rectangles: where the buttons, the panels and the
// screen control go for a window size, and how the window's rectangle changes when a side panel
// is shown or hidden. The window applies the results in one batch; nothing here draws.
namespace monitor {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int right() const { return x + width; }
    bool operator==(const Rect&) const = default;
};

// A look-and-feel layout's alignment as the look-and-feel file gives it in numbers. Horizontal:
// 1 follows the site panel, 2 keeps the distance to the right edge; vertical: 1 centres the
// child, 2 keeps the distance to the bottom edge. Any other value keeps the designed position.
struct Alignment {
    enum Horizontal : int { kFixedX = 0, kAfterSitePanel = 1, kRightAnchored = 2 };
    enum Vertical : int { kFixedY = 0, kCentred = 1, kBottomAnchored = 2 };
    int horizontal = kFixedX;
    int vertical = kFixedY;
};

// What every placement is computed from: the window's outer size, the widths the two panels
// take while they are shown (0 while hidden) and the designed window (look-and-feel layout 1).
struct LayoutFrame {
    int width = 0;
    int height = 0;
    int sitePanel = 0;
    int toolPanel = 0;
    Rect designed;

    // How much taller the window is than designed.
    int extraHeight() const { return height - designed.height; }
};

// Where a child of size goes by its layout and the layout's alignment.
Point placeByAlignment(const LayoutFrame& frame, const Rect& layout, Alignment alignment, Size size);

// How a button follows the window when it is laid out again.
enum class ButtonPlacement {
    ByAlignment,       // its layout's alignment
    AfterSitePanel,    // x = layout x + site panel, vertically centred
    BeforeToolPanel,   // x = width - tool panel - button width - layout x, vertically centred
    KeptWhereCreated,  // never moved after creation
};

// One button as the layout sees it: its look-and-feel layout and the size of its first image.
struct ButtonGeometry {
    int command = 0;
    ButtonPlacement placement = ButtonPlacement::ByAlignment;
    Rect layout;
    Alignment alignment;
    Size size;
};

struct ButtonPosition {
    int command = 0;
    Point position;
    bool operator==(const ButtonPosition&) const = default;
};

// The new positions of the buttons that move; a button kept where it was created has none.
std::vector<ButtonPosition> layoutButtons(const LayoutFrame& frame, std::span<const ButtonGeometry> buttons);

// The look-and-feel rectangles the panels are laid out from.
struct PanelLayouts {
    Rect tree;                           // layout 3
    Rect toolPanel;                      // layout 4, x from the tool panel's left edge
    int toolPanelWidth = 0;              // constant 2
    std::span<const Rect> searchPanels;  // layouts 210, 211, 212
    Rect bandwidthImage;                 // layout 5
    Rect bandwidthText;                  // layout 6
};

struct PanelPositions {
    Rect tree;       // each of the three trees
    Rect toolPanel;  // each of the four tool panels
    std::vector<Rect> searchPanels;
    Point bandwidthImage;
    Rect bandwidthText;
};

// The trees keep their position and grow with the window; the tool panels stay at the right edge
// whether or not the tool panel is shown; the search panels span the screen's width.
PanelPositions layoutPanels(const LayoutFrame& frame, const PanelLayouts& layouts);

// The screen control's rectangle from layout 2. With aspectRatio the control keeps a 4:3 picture
// area, centred in the box it would otherwise fill.
Rect layoutScreen(const LayoutFrame& frame, const Rect& screenLayout, bool aspectRatio);

// ---- Showing and hiding the side panels

// A monitor narrower than this cannot hold both panels beside a maximised screen.
inline constexpr int kNarrowMonitorWidth = 1280;

// Whether the other panel must be hidden before one is shown on a maximised window.
inline bool mustHideOtherPanel(int monitorWidth, bool otherShown) {
    return monitorWidth < kNarrowMonitorWidth && otherShown;
}

// Whether maximising hides the site panel: on a narrow monitor the screen keeps its room and the
// tool panel stays. The panel stays hidden when the window is restored.
inline bool maximisingHidesSitePanel(int monitorWidth, bool sitePanelShown, bool toolPanelShown) {
    return sitePanelShown && mustHideOtherPanel(monitorWidth, toolPanelShown);
}

// A normal window showing the site panel grows to the left by its width, the tool panel to the
// right; the grown window is then fitted to its monitor: no wider than the monitor (unless that is
// narrower than minimumWidth, the smallest window holding the designed window and the panels then
// shown) and moved as little as puts it on the monitor. A window as wide as its monitor so gives
// the panel room from its screen instead of growing past the monitor's edge. The window's height
// and top never change.
Rect showSitePanelWindow(const Rect& window, const Rect& monitor, int sitePanelWidth, int minimumWidth);
Rect showToolPanelWindow(const Rect& window, const Rect& monitor, int toolPanelWidth, int minimumWidth);
// Hiding a panel gives back the width showing it added (grownBy, the shown window's width minus
// the width before), at the panel's side: a window that did not grow keeps its rectangle, so it
// never leaves a strip of the desktop where the panel was.
Rect hideSitePanelWindow(const Rect& window, int grownBy);
Rect hideToolPanelWindow(const Rect& window, int grownBy);

// A window rectangle asked for from outside (the command line's /x: /y: /cx: /cy:) fitted to the
// virtual desktop: each side between the minimum and the desktop's (the minimum wins on a
// desktop smaller than it), then moved as little as makes it lie inside the desktop (its top-left
// corner on the desktop's when it is larger). Any int is taken, INT_MAX and negatives included.
Rect fitToDesktop(const Rect& asked, const Rect& desktop, Size minimum);

// A maximised window's restored rectangle changes as a normal window's would, on the monitor the
// window is maximised on, so that a restore gives the panel its room and stays on the monitor.

// ---- The screen layout

// The screen layout the layout buttons choose: index 0 to 7 for 1, 4, 9, ..., 64 tiles.
class ScreenLayoutChoice {
public:
    static constexpr int kCount = 8;

    // Stores index when it names a layout and answers true; any other index is refused, and
    // nothing changes: no later step has a button or a control layout for it.
    bool select(int index);
    int index() const { return _index; }
    int tiles() const { return (_index + 1) * (_index + 1); }

private:
    int _index = 3;
};

// The layout index a site's or favorite's layout field asks for: 1 to 7 name indexes 0 to 6, and
// any other value but 0 the largest layout. Nothing for 0, which keeps the layout and camera.
std::optional<int> layoutIndexForField(int field);

// ---- Paging through the cameras

enum class PageStep { next, previous };

// The first camera of the page a step shows, on a screen of tiles showing camera: the shown page
// starts at camera rounded down to a multiple of tiles, the next one tiles later and the previous
// one tiles earlier. Nothing when that page would start at maxCameraCount or beyond, or before 0.
std::optional<int> pageStepCamera(PageStep step, int tiles, int camera, int maxCameraCount);

}  // namespace monitor
