/*
 * Filters the drag events of one view and passes them to ConnectionDrop, whose yes or no becomes
 * the answer to the drag source. Enter, move and drop events each have their data block extracted
 * afresh, so no block is kept between events.
 */
#include "monitor/qt/ConnectionDropTarget.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <span>

#include "app/ui/ConnectionDrag.h"

namespace monitor {
namespace {

std::span<const std::uint8_t> bytesOf(const QByteArray& block) {
    // A view without a copy: the byte array must outlive the call that uses it.
    return {reinterpret_cast<const std::uint8_t*>(block.constData()), static_cast<std::size_t>(block.size())};
}

// Offers the move action alone, or nothing.
void answer(QDropEvent& event, bool offered) {
    if (offered) {
        // Set explicitly, so the source is told of a move even when the keys held down propose a
        // copy.
        event.setDropAction(Qt::MoveAction);
        event.accept();
    } else {
        event.ignore();
    }
}

}  // namespace

ConnectionDropTarget::ConnectionDropTarget(QWidget& view, ConnectionDrop::Parts parts)
    : _view(view), _drop(std::move(parts)) {
    // Without this Qt delivers no drag events to the view, and the filter would see none.
    _view.setAcceptDrops(true);
    _view.installEventFilter(this);
}

ConnectionDropTarget::~ConnectionDropTarget() {
    _view.removeEventFilter(this);
    _view.setAcceptDrops(false);
}

bool ConnectionDropTarget::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &_view) {
        return false;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            // Qt's enter and move events derive from QDropEvent, so one cast serves the three
            // types.
            auto& drag = static_cast<QDropEvent&>(*event);
            const std::optional<QByteArray> block =
                drag.mimeData() != nullptr ? app::connectionBlockOf(*drag.mimeData()) : std::nullopt;
            if (!block) {
                drag.ignore();
                // Returning true keeps a foreign drag from reaching the view's own handlers.
                return true;
            }
            const QPoint at = drag.position().toPoint();
            if (event->type() == QEvent::DragEnter) {
                answer(drag, _drop.dragEnter(bytesOf(*block), at.x(), at.y()));
            } else if (event->type() == QEvent::DragMove) {
                answer(drag, _drop.dragOver(bytesOf(*block), at.x(), at.y()));
            } else {
                answer(drag, _drop.drop(bytesOf(*block), at.x(), at.y()));
            }
            return true;
        }
        case QEvent::DragLeave:
            _drop.dragLeave();
            event->accept();
            return true;
        default:
            return false;
    }
}

}  // namespace monitor
