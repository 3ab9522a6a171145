#pragma once

#include <string>

#include "monitor/MainLayout.h"
#include "seams/MainMessages.h"

// The main window draws its own frame: what its bandwidth display reads and what a point of its
// frame does under the mouse, as arithmetic without a window.
namespace monitor {

// "BANDWIDTH:" and the rate of bps with one decimal: bits below 1000, kilobits below 1e6,
// megabits below 1e9; at or above 1e9 the prefix stands alone. The decimal point is always
// '.', whatever locale the process switched to.
std::string bandwidthText(double bps);

// What a point of the frame does under the mouse.
enum class FrameHit {
    none,          // the window's own handling
    move,          // the title strip: a press moves the window
    resizeCorner,  // the bottom-right square: a press sizes the window by that corner
};

// The frame's hot areas, as the look-and-feel sizes them.
struct FrameHotAreas {
    int stripHeight = 0;  // the title strip spans the top of the window, this high
    Size corner;          // the sizing square in the bottom-right corner
};

// Where point (in client coordinates) falls in a window whose client area is client. The strip
// wins where it meets the corner; a maximised window neither moves nor sizes, so it answers none.
FrameHit hitTestFrame(const Rect& client, Point point, const FrameHotAreas& areas, bool maximised);

// A double click on the title strip restores a maximised window and maximises any other.
Command stripDoubleClickCommand(bool maximised);

}  // namespace monitor
