/*
 * Computes positions for the window's children and new rectangles for the window itself, returning
 * them for the caller to apply. Child placement starts from a designed rectangle and shifts or
 * stretches it by how far the LayoutFrame differs from the design and by the panel widths it
 * carries. Window changes go through fitAxis, which handles one axis at a time. Camera paging and
 * the layout field are plain index arithmetic beside these.
 */
#include "monitor/MainLayout.h"

#include <algorithm>
#include <utility>

namespace monitor {

Point placeByAlignment(const LayoutFrame& frame, const Rect& layout, Alignment alignment, Size size) {
    Point at{layout.x, layout.y};
    if (alignment.horizontal == Alignment::kAfterSitePanel) {
        at.x = layout.x + frame.sitePanel;
    } else if (alignment.horizontal == Alignment::kRightAnchored) {
        // With a design 800 wide, a child at x 700 in a window 1000 wide goes to 900, still 100
        // from the right edge.
        at.x = layout.x + frame.width - frame.designed.width;
    }
    if (alignment.vertical == Alignment::kCentred) {
        // Centring uses the whole window height and ignores the designed y.
        at.y = (frame.height - size.height) / 2;
    } else if (alignment.vertical == Alignment::kBottomAnchored) {
        at.y = layout.y + frame.extraHeight();
    }
    return at;
}

std::vector<ButtonPosition> layoutButtons(const LayoutFrame& frame, std::span<const ButtonGeometry> buttons) {
    std::vector<ButtonPosition> positions;
    positions.reserve(buttons.size());
    for (const ButtonGeometry& button : buttons) {
        const int centredY = (frame.height - button.size.height) / 2;
        switch (button.placement) {
            case ButtonPlacement::ByAlignment:
                positions.push_back(
                    {button.command, placeByAlignment(frame, button.layout, button.alignment, button.size)});
                break;
            case ButtonPlacement::AfterSitePanel:
                positions.push_back({button.command, {button.layout.x + frame.sitePanel, centredY}});
                break;
            case ButtonPlacement::BeforeToolPanel:
                // Width 1000, tool panel 200, button 50 and layout x 10 give x 740, so the button
                // ends 10 before the panel.
                positions.push_back(
                    {button.command,
                     {frame.width - frame.toolPanel - button.size.width - button.layout.x, centredY}});
                break;
            case ButtonPlacement::KeptWhereCreated:
                break;
        }
    }
    return positions;
}

PanelPositions layoutPanels(const LayoutFrame& frame, const PanelLayouts& layouts) {
    const int extra = frame.extraHeight();
    PanelPositions placed;
    placed.tree = {layouts.tree.x, layouts.tree.y, layouts.tree.width, layouts.tree.height + extra};
    // Uses the panel's designed width, not frame.toolPanel, which is 0 while the panel is hidden
    // and would move it.
    placed.toolPanel = {frame.width - layouts.toolPanelWidth + layouts.toolPanel.x, layouts.toolPanel.y,
                        layouts.toolPanel.width, layouts.toolPanel.height + extra};
    for (const Rect& search : layouts.searchPanels) {
        // The designed x serves as margin on both sides. Width 1000, site panel 200, tool panel
        // 150 and x 10 give a panel from 210 to 840, 10 short of the tool panel.
        placed.searchPanels.push_back({search.x + frame.sitePanel, search.y + extra,
                                       frame.width - 2 * search.x - frame.sitePanel - frame.toolPanel,
                                       search.height});
    }
    placed.bandwidthImage = {layouts.bandwidthImage.x + frame.sitePanel, layouts.bandwidthImage.y + extra};
    placed.bandwidthText = {layouts.bandwidthText.x + frame.sitePanel, layouts.bandwidthText.y + extra,
                            layouts.bandwidthText.width, layouts.bandwidthText.height};
    return placed;
}

Rect layoutScreen(const LayoutFrame& frame, const Rect& screenLayout, bool aspectRatio) {
    Rect box{screenLayout.x + frame.sitePanel, screenLayout.y,
             frame.width - 2 * screenLayout.x - frame.sitePanel - frame.toolPanel,
             screenLayout.height + frame.extraHeight()};
    if (!aspectRatio) {
        return box;
    }
    // A box of 1000 by 600 gives 800, so the picture is narrowed and moved right by 100. A box of
    // 600 by 600 also gives 800, which is too wide, so the height becomes 450 and the top moves
    // down by 75.
    const int width43 = 4 * box.height / 3;
    if (width43 > box.width) {
        const int height = 3 * box.width / 4;
        if (height < box.height) {
            box.y += (box.height - height) / 2;
        }
        box.height = height;
    } else if (width43 < box.width) {
        box.x += (box.width - width43) / 2;
        box.width = width43;
    }
    return box;
}

namespace {

// One axis of fitToDesktop: the start and the length. 64-bit: a start near INT_MAX plus a length
// overflows an int.
std::pair<int, int> fitAxis(int start, int length, int desktopStart, int desktopLength, int least) {
    // The outer max is what lets the minimum win over a smaller desktop; a negative desktop length
    // counts as 0.
    const int fitted = std::max(least, std::min(length, std::max(desktopLength, 0)));
    const long long furthest = static_cast<long long>(desktopStart) + desktopLength - fitted;
    // Start 1800 and length 400 on a desktop from 0 to 1920 give 1520. The max comes last, so a
    // length beyond the desktop's starts at the desktop's edge.
    const long long placed = std::max<long long>(std::min<long long>(start, furthest), desktopStart);
    return {static_cast<int>(placed), fitted};
}

}  // namespace

Rect fitToDesktop(const Rect& asked, const Rect& desktop, Size minimum) {
    const auto [x, width] = fitAxis(asked.x, asked.width, desktop.x, desktop.width, minimum.width);
    const auto [y, height] = fitAxis(asked.y, asked.height, desktop.y, desktop.height, minimum.height);
    return {x, y, width, height};
}

namespace {

// The grown window fitted to the monitor across; its top and height are kept. Without a monitor
// (none known) the window grows as asked.
Rect fitAcross(const Rect& grown, const Rect& monitor, int minimumWidth) {
    if (monitor.width <= 0) {
        return grown;
    }
    const auto [x, width] = fitAxis(grown.x, grown.width, monitor.x, monitor.width, minimumWidth);
    return {x, grown.y, width, grown.height};
}

}  // namespace

Rect showSitePanelWindow(const Rect& window, const Rect& monitor, int sitePanelWidth, int minimumWidth) {
    // Moving x left by the same amount the width grows keeps the right edge in place before
    // fitting.
    return fitAcross({window.x - sitePanelWidth, window.y, window.width + sitePanelWidth, window.height},
                     monitor, minimumWidth);
}

Rect hideSitePanelWindow(const Rect& window, int grownBy) {
    return {window.x + grownBy, window.y, window.width - grownBy, window.height};
}

Rect showToolPanelWindow(const Rect& window, const Rect& monitor, int toolPanelWidth, int minimumWidth) {
    return fitAcross({window.x, window.y, window.width + toolPanelWidth, window.height}, monitor,
                     minimumWidth);
}

Rect hideToolPanelWindow(const Rect& window, int grownBy) {
    return {window.x, window.y, window.width - grownBy, window.height};
}

bool ScreenLayoutChoice::select(int index) {
    if (index < 0 || index >= kCount) {
        return false;
    }
    _index = index;
    return true;
}

std::optional<int> pageStepCamera(PageStep step, int tiles, int camera, int maxCameraCount) {
    // Integer division rounds down to the page start, so tiles must not be 0. Camera 7 on 4 tiles
    // is on the page at 4; next gives 8 and previous 0.
    const int shown = camera / tiles * tiles;
    const int first = step == PageStep::next ? shown + tiles : shown - tiles;
    if (first < 0 || first >= maxCameraCount) {
        return std::nullopt;
    }
    return first;
}

std::optional<int> layoutIndexForField(int field) {
    if (field == 0) {
        return std::nullopt;
    }
    // Field 3 gives index 2, while 8 or -1 falls through to index 7.
    if (field >= 1 && field < ScreenLayoutChoice::kCount) {
        return field - 1;
    }
    return ScreenLayoutChoice::kCount - 1;
}

}  // namespace monitor
