/*
 * Carries dirty rectangles from any thread to the UI thread: invalidate() gathers them and posts
 * one event, event() hands the union to update(), and paintEvent() copies those parts of the
 * frame. The mutex is released before update() and readFrame() run.
 */
#include "screen/widgets/ScreenView.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace screen {

namespace {

const QEvent::Type flushEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

ScreenView::ScreenView(QWidget* parent) : QWidget(parent) {
    // The frame covers every pixel: Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

ScreenView::~ScreenView() = default;

void ScreenView::setContext(DrawingContext* context) {
    foundation::LeafLock lock(_mutex);
    _context = context;
}

void ScreenView::invalidate(const QRect& rect) {
    foundation::LeafLock lock(_mutex);
    _dirty += rect;
    if (!_posted) {
        _posted = true;
        QCoreApplication::postEvent(this, new QEvent(flushEvent));
    }
}

bool ScreenView::event(QEvent* event) {
    if (event->type() != flushEvent) {
        return QWidget::event(event);
    }
    QRegion dirty;
    {
        // Region and flag are reset under one lock: a later invalidate() then posts a new event,
        // and no rectangle is left waiting without one.
        foundation::LeafLock lock(_mutex);
        dirty.swap(_dirty);
        _posted = false;
    }
    update(dirty);
    return true;
}

void ScreenView::paintEvent(QPaintEvent* event) {
    _paints.fetch_add(1);
    DrawingContext* context;
    {
        foundation::LeafLock lock(_mutex);
        context = _context;
    }
    QPainter painter(this);
    if (context == nullptr) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    context->readFrame([&](const QImage& frame) {
        // Source and target rectangles are equal, so pixels are copied unscaled at their own
        // place.
        for (const QRect& rect : event->region()) {
            painter.drawImage(rect, frame, rect);
        }
    });
}

}  // namespace screen
