/*
 * Cuts a strip into frames and turns the key colour into real transparency, once, in the
 * constructor; after that the frames are just handed out.
 */
#include "app/lnf/ImageList.h"

#include <algorithm>

#include "foundation/Trace.h"

namespace app {

namespace {

constexpr QRgb kMagentaKey = 0xFF00FF;

QImage keyedFrame(const QImage& strip, int x, int cx, int cy) {
    // ARGB32 stores each pixel as one QRgb, which the cast of the scan line below relies on.
    QImage frame = strip.copy(x, 0, cx, cy).convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < frame.height(); ++row) {
        auto* pixels = reinterpret_cast<QRgb*>(frame.scanLine(row));
        for (int column = 0; column < frame.width(); ++column) {
            // The strip's own alpha is dropped: 0x80FF00FF becomes 0 and 0x80102030 becomes
            // 0xFF102030.
            const QRgb colour = pixels[column] & 0xFFFFFF;
            pixels[column] = colour == kMagentaKey ? 0 : colour | 0xFF000000u;
        }
    }
    return frame;
}

}  // namespace

ImageList::ImageList(const QImage& strip, int cx, int cy, int count) : _size(cx, cy) {
    if (strip.isNull() || cx <= 0 || cy <= 0 || count <= 0 || cy > strip.height()) {
        foundation::tracePrint("ImageList: no frames of %dx%d in a %dx%d strip\n", cx, cy, strip.width(),
                               strip.height());
        return;
    }
    // A rest narrower than a frame is left out: a strip 100 wide with cx 16 and count 8 gives 6
    // frames.
    const int fitting = std::min(count, strip.width() / cx);
    if (fitting < count) {
        foundation::tracePrint("ImageList: the strip holds %d of %d frames\n", fitting, count);
    }
    _frames.reserve(static_cast<std::size_t>(fitting));
    for (int i = 0; i < fitting; ++i) {
        _frames.push_back(keyedFrame(strip, i * cx, cx, cy));
    }
}

const QImage& ImageList::image(int i) const {
    // Static, so that a bad index can still be answered by reference.
    static const QImage none;
    return i >= 0 && i < count() ? _frames[static_cast<std::size_t>(i)] : none;
}

qsizetype ImageList::byteCount() const {
    qsizetype bytes = 0;
    for (const QImage& frame : _frames) {
        bytes += frame.sizeInBytes();
    }
    return bytes;
}

}  // namespace app
