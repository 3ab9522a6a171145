#include "tools/monitorstub/DropWindow.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <cstdio>
#include <span>
#include <string>

#include "app/ConnectionItem.h"
#include "tools/monitorstub/StubRecord.h"

namespace monitorstub {

namespace {

QString itemMimeType() {
    return QString::fromLatin1(app::kConnectionItemMimeType.data(),
                               static_cast<qsizetype>(app::kConnectionItemMimeType.size()));
}

}  // namespace

DropWindow::DropWindow() {
    setWindowTitle(QStringLiteral("monitorstub drops"));
    setAcceptDrops(true);
    resize(400, 300);
}

void DropWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasFormat(itemMimeType())) {
        event->acceptProposedAction();
    }
}

void DropWindow::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(itemMimeType())) {
        event->acceptProposedAction();
    }
}

void DropWindow::dropEvent(QDropEvent* event) {
    const QByteArray bytes = event->mimeData()->data(itemMimeType());
    const std::string record = dropRecord(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                                    static_cast<std::size_t>(bytes.size())));
    std::printf("%s\n", record.c_str());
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
