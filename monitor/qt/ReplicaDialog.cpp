/*
 * Covers a part of the screen with a picture of itself: showOver takes the picture through _grab
 * before it shows the window, then places the window on the same rectangle, where paintEvent draws
 * it unscaled from the corner.
 */
#include "monitor/qt/ReplicaDialog.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

namespace monitor {

QPixmap ReplicaDialog::grabScreen(const QRect& rect) {
    QScreen* screen = QGuiApplication::screenAt(rect.center());
    // No screen holds the centre when it lies outside them all, for example in a gap between
    // monitors.
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return {};
    }
    // The desktop's pixels, counted from the screen's corner.
    const QRect onScreen = rect.translated(-screen->geometry().topLeft());
    // Window 0 means the whole desktop. With a screen at (1920, 0), a rectangle at (2000, 50) is
    // grabbed from (80, 50).
    return screen->grabWindow(0, onScreen.x(), onScreen.y(), rect.width(), rect.height());
}

ReplicaDialog::ReplicaDialog(QWidget* parent, Grab grab)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      _grab(std::move(grab)) {
    setObjectName(QStringLiteral("replica"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The copy covers every pixel: nothing to erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool ReplicaDialog::showOver(const QRect& rect) {
    _picture = _grab(rect);
    // Also hides a copy still showing from an earlier call.
    if (_picture.isNull()) {
        hide();
        return false;
    }
    setGeometry(rect);
    show();
    return true;
}

void ReplicaDialog::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, _picture);
}

}  // namespace monitor
