/*
 * Computes where a button sits in a resized window and which part of the frame a point falls on,
 * from its arguments alone.
 */
#include "notifier/FrameGeometry.h"

namespace notifier {

FramePoint placeButton(const FrameRect& layout, const FrameAlignment& alignment, int width, int height,
                       const FrameRect& design) {
    FramePoint at{layout.x, layout.y};
    if (alignment.horizontal == 2) {
        // With x 700, a design width of 800 and a window 1000 wide this gives 900, still 100 from
        // the right edge.
        at.x = width + layout.x - design.width;
    }
    if (alignment.vertical == 1) {
        at.y = (height - layout.height) / 2;
    } else if (alignment.vertical == 2) {
        at.y = layout.y + height - design.height;
    }
    return at;
}

FrameHit hitTestFrame(FramePoint point, int width, int height, int topBandHeight, int cornerWidth,
                      int cornerHeight, bool maximised) {
    if (point.x < 0 || point.y < 0 || point.x >= width || point.y >= height) {
        return FrameHit::Client;
    }
    // Tested before the corner, so the band wins where a small window makes them overlap.
    if (point.y < topBandHeight) {
        return maximised ? FrameHit::MaximisedCaption : FrameHit::Caption;
    }
    if (!maximised && point.x >= width - cornerWidth && point.y >= height - cornerHeight) {
        return FrameHit::BottomRightCorner;
    }
    return FrameHit::Client;
}

}  // namespace notifier
