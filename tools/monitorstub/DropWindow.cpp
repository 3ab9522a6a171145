/*
 * Shows which drags carry a connection block and logs what is dropped. The enter and move handlers
 * accept a drag only if app::connectionBlockOf finds a block in its data. The drop handler then
 * turns the block into one record line, sent to stdout and to appendRecord, and raises the count
 * that paintEvent draws.
 */
#include "tools/monitorstub/DropWindow.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <cstdio>
#include <span>
#include <string>

#include "app/ui/ConnectionDrag.h"
#include "tools/monitorstub/StubRecord.h"

namespace monitorstub {

DropWindow::DropWindow() {
    setWindowTitle(QStringLiteral("monitorstub drops"));
    setAcceptDrops(true);
    resize(400, 300);
}

void DropWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (app::connectionBlockOf(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void DropWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (app::connectionBlockOf(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void DropWindow::dropEvent(QDropEvent* event) {
    // Without a block an empty array stands in, so the drop is still recorded and counted.
    const QByteArray bytes = app::connectionBlockOf(*event->mimeData()).value_or(QByteArray());
    const std::string record = dropRecord(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    static_cast<std::size_t>(bytes.size())));
    std::printf("%s\n", record.c_str());
    // Piped stdout is block-buffered, so the flush lets a reader see each record at once.
    std::fflush(stdout);
    appendRecord(record);
    ++_drops;
    event->acceptProposedAction();
    update();
}

void DropWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter,
                     QStringLiteral("Drop a connection item here (%1 so far)").arg(_drops));
}

}  // namespace monitorstub
