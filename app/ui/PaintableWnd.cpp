/*
 * Holds the drawing helpers and the painting and hover base behaviour of owner-drawn controls. The
 * helpers turn style colours, images and fonts into QPainter calls. A paint event leads to the
 * control's own paint, either straight onto the window or, through paintBuffered, into an image
 * that is then copied over in one step. On top of that, HoverWnd turns Qt's move and leave events
 * into hover and leave calls, with one flag to stop a leave from running twice.
 */
#include "app/ui/PaintableWnd.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>

namespace app {

// Values other than 1 and 2 fall back to left and top, so align 0 with lineAlign 1 gives left,
// vertically centred.
Qt::Alignment textAlignment(int align, int lineAlign) {
    Qt::Alignment result = align == 1 ? Qt::AlignHCenter : align == 2 ? Qt::AlignRight : Qt::AlignLeft;
    result |= lineAlign == 1 ? Qt::AlignVCenter : lineAlign == 2 ? Qt::AlignBottom : Qt::AlignTop;
    return result;
}

void drawImage(QPainter& painter, const QImage* image, const QRect& rect) {
    if (image == nullptr || image->isNull()) {
        return;
    }
    if (image->size() == rect.size()) {
        painter.drawImage(rect.topLeft(), *image);
    } else {
        painter.drawImage(rect, *image);
    }
}

void drawBitmap(QPainter& painter, const QImage* image, const QRect& rect) {
    if (image == nullptr || image->isNull()) {
        return;
    }
    // An opaque image is its own flattening; only one with alpha is drawn onto magenta first.
    QImage flat;
    if (image->hasAlphaChannel()) {
        flat = QImage(image->size(), QImage::Format_RGB32);
        flat.fill(QColor::fromRgba(0xFFFF00FF));
        // The painter lives only inside this block, so it has finished with the image before flat
        // is drawn below.
        QPainter flattening(&flat);
        flattening.drawImage(0, 0, *image);
    } else {
        flat = *image;
    }
    if (flat.size() == rect.size()) {
        painter.drawImage(rect.topLeft(), flat);
        return;
    }
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    // Smoothing would blend neighbouring pixels, magenta ones included, into new colours. The
    // caller's hint is put back afterwards.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(rect, flat);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void drawText(QPainter& painter, const QString& text, const QRect& rect, const QFont* font,
              std::uint32_t argb, int align, int lineAlign) {
    if (text.isEmpty()) {
        return;
    }
    const QFont used = font != nullptr ? *font : QFont(QStringLiteral("Segoe UI"), 9);
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(used);
    painter.setPen(gdiplusColor(argb));
    // The text is measured with the same font it is painted in, so the cut matches the rectangle's
    // width.
    const QString shown = QFontMetrics(used).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, static_cast<int>(textAlignment(align, lineAlign) | Qt::TextSingleLine), shown);
    painter.restore();
}

void drawOutline(QPainter& painter, const QRect& rect, const QColor& color) {
    painter.save();
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel pen covers one column and row more than the size given: width 10 is passed as 9
    // and paints columns 0 to 9.
    painter.drawRect(QRect(rect.x(), rect.y(), rect.width() - 1, rect.height() - 1));
    painter.restore();
}

PaintableWnd::PaintableWnd(QWidget* parent) : QWidget(parent) {
    // Qt clears nothing before the paint event, so paint must cover the whole client area.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    // An explicit hide keeps the control hidden when its parent is shown, until createWindow shows
    // it.
    hide();
}

void PaintableWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter);
}

void PaintableWnd::paintBuffered(const QColor* fill) {
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    if (buffer.isNull()) {
        return;
    }
    buffer.fill(Qt::black);
    {
        QPainter painter(&buffer);
        if (fill != nullptr) {
            painter.fillRect(rect(), *fill);
        }
        paint(painter);
    }
    QPainter target(this);
    // Source mode replaces the window's pixels with the buffer's instead of blending over them.
    target.setCompositionMode(QPainter::CompositionMode_Source);
    target.drawImage(0, 0, buffer);
}

void PaintableWnd::paintChildren(QPainter& painter, std::span<PaintableWnd* const> children) {
    for (PaintableWnd* child : children) {
        if (child == nullptr || !child->isVisible()) {
            continue;
        }
        painter.save();
        // The child's paint draws from its own (0, 0), so the origin moves to its place. Save and
        // restore keep this shift, and any pen or hint the child sets, from reaching the next
        // child.
        painter.translate(child->pos());
        child->paint(painter);
        painter.restore();
    }
}

void PaintableWnd::createWindow(QWidget* parent, int id, const QRect& rect) {
    _id = id;
    setParent(parent);
    setGeometry(rect);
    // Must follow setParent, which hides the widget.
    show();
}

void PaintableWnd::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && isVisible()) {
        // Scheduled, not at once: the change may come from within another widget's paint (a
        // view's layout run by its paint enables a scroll bar's arrows), and a paint at once
        // there would paint that widget again inside its own paint.
        update();
    }
}

void HoverWnd::mouseMoveEvent(QMouseEvent* event) {
    const bool inside = rect().contains(event->position().toPoint());
    // Dragging out with the left button held runs the leave once. Coming back in clears the flag,
    // so a second drag out runs it again.
    if (!inside && (event->buttons() & Qt::LeftButton)) {
        if (!_leftWhileHeld) {
            _leftWhileHeld = true;
            onMouseLeave();
        }
    } else {
        if (inside) {
            _leftWhileHeld = false;
        }
        if (inside && !_hover) {
            onHover();
        }
    }
    event->accept();
}

void HoverWnd::leaveEvent(QEvent* event) {
    // After a drag out, Qt's own leave arrives once the button is released; the flag swallows that
    // one and is then reset for the next press.
    if (!_leftWhileHeld) {
        onMouseLeave();
    }
    _leftWhileHeld = false;
    QWidget::leaveEvent(event);
}

}  // namespace app
