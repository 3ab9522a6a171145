#pragma once

#include <QObject>

#include "monitor/ConnectionDrop.h"

class QWidget;

// The drop target on the screen control's view: registered when made (the view accepts drops
// and its drag events come here first), revoked when it goes. It hands the private type's
// bytes of each drag event to ConnectionDrop and offers the move action only, or nothing.
// Points are the view's own coordinates, which are the control's. Owned by the main window;
// the view must outlive it.
namespace monitor {

class ConnectionDropTarget final : public QObject {
public:
    ConnectionDropTarget(QWidget& view, ConnectionDrop::Parts parts);
    ~ConnectionDropTarget() override;
    ConnectionDropTarget(const ConnectionDropTarget&) = delete;
    ConnectionDropTarget& operator=(const ConnectionDropTarget&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& _view;
    ConnectionDrop _drop;
};

}  // namespace monitor
