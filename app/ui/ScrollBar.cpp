/*
 * Turns presses, drags and arrow commands into scroll requests on the target, then reads the
 * target's state back to place the thumb, so the bar shows where the target really went.
 * createWindow must run first, since it builds the arrows that layoutArrows, update and dragTo
 * measure; until then resizes are ignored. Holding the mouse grab is what marks a drag: a press on
 * the thumb takes it, moves follow it and the release gives it up. Pixels become positions in
 * dragTo and positions become pixels in update, so a change to one usually needs the other changed
 * too.
 */
#include "app/ui/ScrollBar.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>

#include "app/ui/ControlEvents.h"

namespace app {
namespace {

int imageWidth(const QImage* image) {
    return image != nullptr ? image->width() : 0;
}
int imageHeight(const QImage* image) {
    return image != nullptr ? image->height() : 0;
}

// Renumbers a run of the bar's images to start at 0, the numbering an arrow uses for its states:
// with firstKey 5, the bar's image 7 becomes the arrow's image 2. A state without an image is
// skipped and stays unset in the arrow.
LnfStyle arrowStyle(LnfStyle& bar, int firstKey) {
    LnfStyle arrow;
    for (int state = 0; state < kVisualStateCount; ++state) {
        if (bar.hasImage(firstKey + state)) {
            arrow.image(state) = bar.image(firstKey + state);
        }
    }
    return arrow;
}

}  // namespace

ScrollBar::ScrollBar(Qt::Orientation orientation, QWidget* parent)
    : PaintableWnd(parent), _orientation(orientation) {}

ScrollBar::~ScrollBar() = default;

void ScrollBar::createWindow(int x, int y, int width, int height, QWidget* parent, int id) {
    // The fallback images are filled in before anything is painted, so paint can use keys 10 to 12
    // without checking them.
    for (int key = 10; key <= 12; ++key) {
        if (!_style.hasImage(key)) {
            _style.image(key) = _style.image(9);
        }
    }
    PaintableWnd::createWindow(parent, id, QRect(x, y, width, height));
    _arrow1 = std::make_unique<ImageButton>();
    // Both arrows start at the origin. The first stays there, and layoutArrows later moves the
    // second to the far end.
    _arrow1->create(0, 0, this, firstArrowId, arrowStyle(_style, 1));
    _arrow2 = std::make_unique<ImageButton>();
    _arrow2->create(0, 0, this, secondArrowId, arrowStyle(_style, 5));
    _children = {_arrow1.get(), _arrow2.get()};
    _arrow1->setRepeatInterval(arrowRepeat);
    _arrow2->setRepeatInterval(arrowRepeat);
    // Set last, so that a resize arriving while the arrows are being built does not reach update,
    // which needs both of them.
    _ready = true;
}

// The style is stored first because createWindow reads it for the thumb and the arrows. The arrows
// are laid out and the thumb computed only afterwards, when their sizes are known. Without a track
// image the width is 0.
void VerticalScrollBar::create(int x, int y, int length, QWidget* parent, int id, const LnfStyle& style) {
    _style = style;
    const int width = imageWidth(_style.image(0));
    createWindow(x, y, width, length, parent, id);
    layoutArrows(width, length);
    update(true);
}

void HorizontalScrollBar::create(int x, int y, int length, QWidget* parent, int id, const LnfStyle& style) {
    _style = style;
    const int height = imageHeight(_style.image(0));
    createWindow(x, y, length, height, parent, id);
    layoutArrows(length, height);
    update(false);
}

IScrollTarget* ScrollBar::target() const {
    // A parent that is no scroll target gives null here, which the callers take as nothing to
    // scroll.
    return _owner != nullptr ? _owner : dynamic_cast<IScrollTarget*>(parentWidget());
}

void ScrollBar::layoutArrows(int width, int height) {
    if (_arrow2 == nullptr) {
        return;
    }
    if (vertical()) {
        _arrow2->move(0, height - _arrow2->height());
    } else {
        _arrow2->move(width - _arrow2->width(), 0);
    }
}

void ScrollBar::send(ScrollAction action, int position) {
    if (IScrollTarget* scrolled = target()) {
        scrolled->scroll(_orientation, action, position);
    }
}

void ScrollBar::lineUp() {
    send(ScrollAction::lineUp);
}

void ScrollBar::lineDown() {
    send(ScrollAction::lineDown);
}

// Comparing with the thumb's start is enough, because mousePressEvent sends presses on the thumb
// to beginDrag instead. A point exactly at the start sends nothing.
void ScrollBar::page(QPoint point) {
    const int here = along(point);
    const int thumbStart = vertical() ? _thumb.y() : _thumb.x();
    if (here < thumbStart) {
        send(ScrollAction::pageUp);
    } else if (here > thumbStart) {
        send(ScrollAction::pageDown);
    }
}

void ScrollBar::beginDrag(QPoint point) {
    // Remembers where in the thumb it was grabbed, so that it does not jump to the pointer: a
    // thumb at 30 pressed at 36 gives 6, which dragTo subtracts again.
    _grabOffset = along(point) - (vertical() ? _thumb.y() : _thumb.x());
    _dragging = true;
    // Qualified because the bar's own update(bool) hides QWidget's.
    QWidget::update();
}

void ScrollBar::endDrag(QPoint) {
    if (_dragging) {
        _dragging = false;
        _grabOffset = 0;
        QWidget::update();
    }
}

bool ScrollBar::canScroll() const {
    const IScrollTarget* scrolled = target();
    if (scrolled == nullptr) {
        return false;
    }
    const ScrollInfo info = scrolled->scrollInfo(_orientation);
    // The range is checked as well as the limit because update divides by it.
    return scrolled->scrollLimit(_orientation) > 0 && info.max - info.min > 0;
}

void ScrollBar::update(bool redraw) {
    if (_arrow1 == nullptr) {
        return;
    }
    const IScrollTarget* scrolled = target();
    const ScrollInfo info = scrolled != nullptr ? scrolled->scrollInfo(_orientation) : ScrollInfo{};
    const int limit = scrolled != nullptr ? scrolled->scrollLimit(_orientation) : 0;
    const int range = info.max - info.min;
    const int first = lengthOf(_arrow1.get());
    // The track is what the arrows leave free: a bar of 200 with arrows of 16 has 168. With range
    // 100, page 20 and position 50, a vertical thumb is 168 * 20 / 100 = 33 long and starts at 16
    // + 84 = 100.
    const int track = lengthOf(this) - lengthOf(_arrow2.get()) - first;
    const bool scrollable = limit > 0 && range > 0;
    if (vertical()) {
        if (!scrollable) {
            // With nothing to scroll, the thumb fills the whole track and both arrows are disabled
            // below.
            _thumb = QRect(0, first, width(), track);
        } else {
            const int length = std::max(track * info.page / range, 10);
            _thumb = QRect(0, first + track * info.position / range, width(), length);
        }
    } else {
        if (!scrollable) {
            _thumb = QRect(first, 0, track, height());
        } else {
            // A thumb that would fill the track stays one pixel short, and its place rounds up.
            const int length = std::min(std::max(track * info.page / range, 10), track - 1);
            // One pixel is added when the division leaves a remainder: track 168, position 33 and
            // range 100 give 55 remainder 44, so the offset is 56.
            const int offset = track * info.position / range + (track * info.position % range != 0 ? 1 : 0);
            _thumb = QRect(first + offset, 0, length, height());
        }
    }
    _arrow1->setEnabled(scrollable);
    _arrow2->setEnabled(scrollable);
    if (redraw) {
        repaint();
    }
}

void ScrollBar::dragTo(QPoint point) {
    IScrollTarget* scrolled = target();
    if (scrolled == nullptr) {
        return;
    }
    const int wanted = along(point) - _grabOffset;
    const int first = lengthOf(_arrow1.get());
    bool sent = false;
    if (wanted < first) {
        // Asks for position 0 only when the target is not there yet, so holding the pointer before
        // the track does not repeat the request.
        if (scrolled->scrollInfo(_orientation).position > 0) {
            scrolled->scroll(_orientation, ScrollAction::thumbTrack, 0);
            sent = true;
        }
    } else {
        const int thumbLength = vertical() ? _thumb.height() : _thumb.width();
        const int movable = lengthOf(this) - (lengthOf(_arrow2.get()) + thumbLength + first);
        if (movable > 0) {
            // Scales the thumb's free travel to the limit. A bar of 200 with arrows of 16 and a
            // thumb of 33 leaves 135 pixels; wanted 100 with limit 81 gives 84 * 81 / 135 = 50.
            // Past the end the result exceeds the limit, and bounding it is left to the target.
            const int position = (wanted - first) * scrolled->scrollLimit(_orientation) / movable;
            scrolled->scroll(_orientation, ScrollAction::thumbTrack, position);
            sent = true;
        }
    }
    if (sent) {
        update(true);
    }
}

void ScrollBar::paint(QPainter& painter) {
    drawBitmap(painter, _style.image(0), rect());
    // Disabled wins over dragged, and dragged over hover.
    const int thumbKey = !isEnabled() ? 12 : _dragging ? 11 : _hover ? 10 : 9;
    drawBitmap(painter, _style.image(thumbKey), _thumb);
    paintChildren(painter, _children);
}

void ScrollBar::paintEvent(QPaintEvent*) {
    paintBuffered();
}

bool ScrollBar::event(QEvent* event) {
    if (event->type() == CommandEvent::eventType()) {
        const int id = static_cast<CommandEvent*>(event)->id();
        if (id == firstArrowId) {
            lineUp();
            update(true);
        } else if (id == secondArrowId) {
            lineDown();
            update(true);
        }
        // Commands with other ids are consumed here too and do not reach the base class.
        return true;
    }
    return PaintableWnd::event(event);
}

void ScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && canScroll()) {
        const QPoint point = event->position().toPoint();
        if (_thumb.contains(point)) {
            grabMouse();
            beginDrag(point);
        } else {
            page(point);
            update(true);
        }
    }
    event->accept();
}

void ScrollBar::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (mouseGrabber() == this) {
        dragTo(point);
    } else if (!_hover && canScroll() && _thumb.contains(point)) {
        _hover = true;
        QWidget::update();
    }
    event->accept();
}

void ScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && mouseGrabber() == this) {
        releaseMouse();
        endDrag(event->position().toPoint());
    }
    event->accept();
}

void ScrollBar::leaveEvent(QEvent* event) {
    // Leaving the bar during a drag changes nothing, so the thumb keeps its dragged image until
    // the release.
    if (mouseGrabber() != this) {
        _dragging = false;
        _hover = false;
        QWidget::update();
    }
    QWidget::leaveEvent(event);
}

void ScrollBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_ready) {
        layoutArrows(event->size().width(), event->size().height());
        update(false);
    }
}

}  // namespace app
