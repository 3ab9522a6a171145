/*
 * Keeps a whole-number value between a minimum and a maximum, shown as lit segments and changed by
 * dragging or by keys. The input handlers work out a wanted value, pass it to setPosition(), which
 * clamps, repaints and updates the tool tip, and then notify the parent; setPosition() itself
 * sends no notice. The orientation lives in draw() and valueAt(), which a subclass supplies as a
 * matching pair.
 */
#include "app/ui/LevelBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <algorithm>

#include "app/ui/ControlEvents.h"

namespace app {

void QtLevelTooltip::setText(const QString& text) {
    _text = text;
    // Moves a tip that is already up to the cursor; otherwise the text waits for popUp().
    if (QToolTip::isVisible()) {
        QToolTip::showText(QCursor::pos(), _text, _bar);
    }
}

void QtLevelTooltip::popUp() {
    QToolTip::showText(_bar->mapToGlobal(QPoint(_bar->width(), 0)), _text, _bar);
}

bool QtLevelTooltip::isVisible() const {
    return QToolTip::isVisible();
}

void LevelBar::create(int x, int y, int width, int height, QWidget* parent, int id, int minimum, int maximum,
                      int segment, int pitch, const LnfStyle& style, ILevelTooltip* tooltip) {
    _style = style;
    _min = minimum;
    _position = minimum;
    _max = maximum;
    _segment = segment;
    _pitch = pitch;
    _tooltip = tooltip;
    setFocusPolicy(Qt::ClickFocus);
    createWindow(parent, id, QRect(x, y, width, height));
    // Set last, so a setPosition() before this point stores the value without repainting.
    _created = true;
}

void LevelBar::paint(QPainter& painter) {
    draw(painter, rect());
}

void LevelBar::paintEvent(QPaintEvent*) {
    const QColor background = gdiColor(_style.color(0));
    paintBuffered(&background);
}

void LevelBar::setPosition(int value) {
    // std::clamp needs an upper bound not below the lower one, so a maximum under the minimum
    // counts as the minimum.
    _position = std::clamp(value, _min, std::max(_min, _max));
    if (_created) {
        repaint();
    }
    if (_tooltip != nullptr) {
        _tooltip->setText(QString::number(_position));
    }
}

void LevelBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The grab keeps the moves coming when the pointer leaves the bar; the value stays as it
        // is until a move or the release.
        grabMouse();
        _dragging = true;
    }
    event->accept();
}

void LevelBar::mouseMoveEvent(QMouseEvent* event) {
    if (_dragging) {
        const int value = valueAt(event->position().toPoint());
        if (value != _position) {
            setPosition(value);
            if (_tooltip != nullptr && !_tooltip->isVisible()) {
                _tooltip->popUp();
            }
            sendNotify(this, controlId());
        }
    }
    event->accept();
}

void LevelBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && mouseGrabber() == this) {
        releaseMouse();
        if (_dragging) {
            _dragging = false;
            setPosition(valueAt(event->position().toPoint()));
            sendNotify(this, controlId());
        }
    }
    event->accept();
}

void LevelBar::keyPressEvent(QKeyEvent* event) {
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    int target = _position;
    switch (event->key()) {
        case Qt::Key_PageUp:
            target = _position + 10;
            break;
        case Qt::Key_PageDown:
            target = _position - 10;
            break;
        case Qt::Key_End:
            target = _max;
            break;
        case Qt::Key_Home:
            target = _min;
            break;
        case Qt::Key_Left:
        case Qt::Key_Down:
            target = _position - 1;
            break;
        case Qt::Key_Up:
        case Qt::Key_Right:
            target = _position + 1;
            break;
        case Qt::Key_Minus:
            target = keypad ? _position - 1 : _position;
            break;
        case Qt::Key_Plus:
            target = keypad ? _position + 1 : _position;
            break;
        default:
            break;
    }
    if (target != _position) {
        // The target may lie outside the range: at 95 of 0 to 100, Page Up asks for 105 and gets
        // 100.
        setPosition(target);
        sendNotify(this, controlId());
    }
    QWidget::keyPressEvent(event);
}

void VerticalLevelBar::draw(QPainter& painter, const QRect& rect) {
    const bool enabled = isEnabled();
    const QColor unlit = gdiColor(_style.color(enabled ? 1 : 3));
    const QColor lit = gdiColor(_style.color(enabled ? 2 : 4));
    const int height = rect.height();
    // At least 1, as the pitch divides the height and steps the loop.
    const int pitch = std::max(_pitch, 1);
    // One pitch more than the whole pitches in the height, so at 0 percent the threshold lies
    // below the last segment. Height 100, pitch 5 and 50 percent give total 105 and threshold 53:
    // the segments at 55 to 95 are lit.
    const int total = pitch * (height / pitch + 1);
    // The lit share counts from the minimum; a bar without a range shows nothing lit.
    const int range = _max - _min;
    const int percent = range > 0 ? (_position - _min) * 100 / range : 0;
    const int threshold = total - total * percent / 100;
    for (int y = 0; y < height; y += pitch) {
        painter.fillRect(QRect(rect.x(), rect.y() + y, rect.width(), _segment), y < threshold ? unlit : lit);
    }
}

int VerticalLevelBar::valueAt(QPoint point) const {
    const int height = this->height();
    if (height <= 0) {
        return _min;
    }
    // Height 100 over 0 to 100: y 25 gives 75, and y -10 gives 110, which setPosition() clamps.
    return _min + (height - point.y()) * (_max - _min) / height;
}

}  // namespace app
