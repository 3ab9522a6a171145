#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <span>

namespace app {

// A style colour for fills, pens and list colours: the alpha is dropped, so a missing colour
// (0) is black.
inline QColor gdiColor(std::uint32_t argb) {
    return QColor::fromRgb(argb | 0xFF000000u);
}
// A style colour for the antialiased drawing: the alpha kept, so a missing colour draws nothing.
inline QColor gdiplusColor(std::uint32_t argb) {
    return QColor::fromRgba(argb);
}

// Horizontal and line alignment of a control's text: 0 near, 1 centre, 2 far.
Qt::Alignment textAlignment(int align, int lineAlign);

// Draws the image scaled into the rectangle, keeping its transparency; a null pointer or a null
// image draws nothing.
void drawImage(QPainter& painter, const QImage* image, const QRect& rect);
// Draws the image flattened onto opaque magenta (transparent pixels come out 0xFFFF00FF), copied
// 1:1 when the rectangle has the image's size, else stretched whole without smoothing. Images
// drawn this way are authored opaque. A null pointer or a null image draws nothing.
void drawBitmap(QPainter& painter, const QImage* image, const QRect& rect);
// One line of text in the rectangle, cut with an ellipsis at the right when too long,
// antialiased; an empty text draws nothing. Without a font, a 9-point "Segoe UI" is made for
// this drawing (fontconfig gives the generic sans family on Linux).
void drawText(QPainter& painter, const QString& text, const QRect& rect, const QFont* font,
              std::uint32_t argb, int align, int lineAlign);
// A one-pixel outline that falls inside the rectangle.
void drawOutline(QPainter& painter, const QRect& rect, const QColor& color);

// The window base of the owner-drawn controls. A control erases nothing and paints every pixel of
// its client area itself, from (0, 0), in paint. The plain paint event calls paint on the window
// directly; buffered controls paint into an image of the client size and draw it once. Controls
// accept their mouse events: Qt would pass an ignored one on to the parent, which a click on a
// scroll bar's arrow must not reach.
class PaintableWnd : public QWidget {
public:
    explicit PaintableWnd(QWidget* parent = nullptr);

    virtual void paint(QPainter& painter) = 0;

    // The id given to the create operation.
    int controlId() const { return _id; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // The buffered paint; with a fill colour the buffer is filled with it first.
    void paintBuffered(const QColor* fill = nullptr);
    // Paints each visible child into the painter at the child's place, so a buffer holds the
    // whole control. The children still paint themselves as well.
    static void paintChildren(QPainter& painter, std::span<PaintableWnd* const> children);
    // Places the control in its parent at the rectangle and shows it.
    void createWindow(QWidget* parent, int id, const QRect& rect);
    // A visible control is repainted when it is enabled or disabled.
    void changeEvent(QEvent* event) override;

private:
    int _id = 0;
};

// A control with hover tracking: a move over it sets the hover state; leaving runs the leave
// handling. Qt keeps delivering moves and the release to a pressed widget after the pointer
// has left it, and tells it of the leave only after the release; so a move outside the control
// while the left button is held counts as the leave, once, before the release arrives.
class HoverWnd : public PaintableWnd {
public:
    using PaintableWnd::PaintableWnd;

protected:
    virtual void onHover() = 0;
    virtual void onMouseLeave() = 0;
    bool hovering() const { return _hover; }
    void setHovering(bool hover) { _hover = hover; }

    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool _hover = false;
    bool _leftWhileHeld = false;  // the leave already ran for this press
};

}  // namespace app
