#include "control/qt/FullScreenWindow.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include "screen/Screen.h"
#include "screen/widgets/ScreenView.h"

namespace velmora {

namespace {

// The monitor nearest to the control's view; without any monitor, the view's own window.
QRect monitorOf(QWidget* view) {
    QScreen* monitor = nullptr;
    if (view != nullptr) {
        monitor = QGuiApplication::screenAt(view->mapToGlobal(view->rect().center()));
        if (monitor == nullptr) {
            monitor = view->screen();
        }
    }
    if (monitor == nullptr) {
        monitor = QGuiApplication::primaryScreen();
    }
    if (monitor != nullptr) {
        return monitor->geometry();
    }
    return view != nullptr ? view->window()->geometry() : QRect();
}

}  // namespace

QRect fullScreenVideoArea(QSize monitor, bool keepAspect) {
    const int w = monitor.width();
    const int h = monitor.height();
    if (!keepAspect) {
        return QRect(0, 0, w, h);
    }
    const int f = h * 4 / 3;
    if (w < f) {
        const int g = w * 3 / 4;
        return QRect(0, g < h ? (h - g) / 2 : 0, w, g);
    }
    if (f < w) {
        return QRect((w - f) / 2, 0, f, h);
    }
    return QRect(0, 0, w, h);
}

FullScreenWindow::FullScreenWindow(screen::Screen* screen, IFullScreenOwner& owner,
                                   screen::Argb backgroundColor, bool keepAspect, QWidget* controlView)
    : QDialog(controlView, Qt::Dialog | Qt::FramelessWindowHint),
      _screen(screen),
      _owner(owner),
      _backgroundColor(backgroundColor),
      _monitor(monitorOf(controlView)),
      _videoArea(fullScreenVideoArea(_monitor.size(), keepAspect)),
      _video(new screen::ScreenView(this)) {
    setModal(true);
    // Every pixel is painted here or by the video widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(_monitor);
    _video->setGeometry(_videoArea);
    if (_screen != nullptr) {
        _screen->resize(_videoArea.size(), _video);
        _video->setContext(&_screen->context());
    } else {
        _video->hide();
    }
}

FullScreenWindow::~FullScreenWindow() {
    tellOwner();
}

void FullScreenWindow::done(int result) {
    tellOwner();
    QDialog::done(result);
}

void FullScreenWindow::tellOwner() {
    if (_ownerTold) {
        return;
    }
    _ownerTold = true;
    // The owner gives the screen its own view back first: the video widget must not be
    // presenting when it stops showing the frame.
    _owner.onFullScreenClosed();
    _video->setContext(nullptr);
}

void FullScreenWindow::keyPressEvent(QKeyEvent* event) {
    event->accept();
    done(QDialog::Accepted);
}

void FullScreenWindow::closeOnButton(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        event->accept();
        done(QDialog::Accepted);
    }
}

// Clicks on the video widget reach here too: it leaves mouse events to its parent.
void FullScreenWindow::mousePressEvent(QMouseEvent* event) {
    closeOnButton(event);
}

void FullScreenWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    closeOnButton(event);
}

void FullScreenWindow::paintEvent(QPaintEvent* event) {
    QRegion background(event->rect());
    if (_screen != nullptr) {
        background -= _videoArea;
    }
    QPainter painter(this);
    const QColor colour = QColor::fromRgb(_backgroundColor | 0xFF000000u);
    for (const QRect& rect : background) {
        painter.fillRect(rect, colour);
    }
}

}  // namespace velmora
