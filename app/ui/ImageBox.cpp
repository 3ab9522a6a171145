/*
 * Paints one image, chosen in a fixed order: the style's image 0, else the copy kept by
 * setImage(), else a plain fill.
 */
#include "app/ui/ImageBox.h"

namespace app {

void ImageBox::create(int x, int y, int width, int height, QWidget* parent, int id, const LnfStyle& style) {
    _style = style;
    if (_style.hasImage(0)) {
        width = _style.image(0)->width();
        height = _style.image(0)->height();
    }
    createWindow(parent, id, QRect(x, y, width, height));
}

void ImageBox::setImage(const QImage* image) {
    _bitmap.reset();
    // Null and an empty QImage are treated alike: both leave no copy.
    if (image != nullptr && !image->isNull()) {
        // QImage shares its pixels on copy; the caller's buffer may be one it frees, so detach.
        _bitmap = std::make_unique<QImage>(image->copy());
    }
    update();
}

void ImageBox::paint(QPainter& painter) {
    // Returns before the outline, so a style image is drawn without a frame.
    if (_style.hasImage(0)) {
        drawImage(painter, _style.image(0), rect());
        return;
    }
    if (_bitmap != nullptr) {
        drawImage(painter, _bitmap.get(), rect());
    } else {
        painter.fillRect(rect(), gdiColor(_style.color(1)));
    }
    drawOutline(painter, rect(), gdiColor(_style.color(2)));
}

}  // namespace app
