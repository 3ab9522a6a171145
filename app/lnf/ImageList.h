#pragma once

#include <QImage>
#include <QSize>
#include <vector>

namespace app {

// Frames of one size cut left to right from the top of a strip image, as the list and tree
// controls draw them. Pixels of exactly RGB(255, 0, 255) become fully transparent, all others
// opaque. Immutable once made.
class ImageList {
public:
    // At most count frames of cx × cy, and only as many as the strip holds; a shortfall is
    // traced. A null strip or a size that does not fit gives no frames.
    ImageList(const QImage& strip, int cx, int cy, int count);

    int count() const { return static_cast<int>(_frames.size()); }
    // The size of every frame (the frame size asked for, also when no frame fitted).
    QSize size() const { return _size; }
    // Frame i, 0 <= i < count(); a null image for any other index.
    const QImage& image(int i) const;
    // Bytes of the decoded frames.
    qsizetype byteCount() const;

private:
    QSize _size;
    std::vector<QImage> _frames;
};

}  // namespace app
