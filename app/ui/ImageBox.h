#pragma once

#include <QImage>
#include <memory>

#include "app/ui/LnfStyle.h"
#include "app/ui/PaintableWnd.h"

namespace app {

// A box that shows one image. With image 0 in its style it shows that image scaled to the box,
// and the image fixes the box's size. Otherwise it shows its own copy of the image given to
// setImage, or a fill of colour 1, framed by a one-pixel outline of colour 2.
class ImageBox : public PaintableWnd {
public:
    using PaintableWnd::PaintableWnd;

    virtual void create(int x, int y, int width, int height, QWidget* parent, int id, const LnfStyle& style);
    // Keeps a deep copy, so the caller may free its image at once; null clears the shown image.
    void setImage(const QImage* image);
    const QImage* image() const { return _bitmap.get(); }

    void paint(QPainter& painter) override;

private:
    LnfStyle _style;
    std::unique_ptr<QImage> _bitmap;
};

}  // namespace app
