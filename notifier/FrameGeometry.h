#pragma once

namespace notifier {

// A rectangle of the look-and-feel, and its alignment: horizontal 0 left, 2 right; vertical
// 0 top, 1 middle, 2 bottom.
struct FrameRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const FrameRect&) const = default;
};
struct FrameAlignment {
    int horizontal = 0;
    int vertical = 0;
};
struct FramePoint {
    int x = 0;
    int y = 0;
    bool operator==(const FramePoint&) const = default;
};

// Where a button of the given layout goes in a window of width by height, when the layouts
// were drawn for a window of design's size: a right-aligned button keeps its distance from the
// right edge, a bottom-aligned one from the bottom, a middle one is centred by its height
// (layout.height, the button's own). A centred horizontal alignment keeps the layout's x.
FramePoint placeButton(const FrameRect& layout, const FrameAlignment& alignment, int width, int height,
                       const FrameRect& design);

// What a point of the window is: the top band (as tall as the top-left frame image) moves the
// window, the bottom-right corner (the size of its frame image) resizes it; neither while the
// window is maximised.
enum class FrameHit { Client, Caption, MaximisedCaption, BottomRightCorner };
FrameHit hitTestFrame(FramePoint point, int width, int height, int topBandHeight, int cornerWidth,
                      int cornerHeight, bool maximised);

}  // namespace notifier
