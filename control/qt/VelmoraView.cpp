/*
 * Stands between Qt and the control: size, move and mouse events go to the control while one is
 * set, and its requests for cursor, mouse capture and full screen come back through the same
 * widget. _fullScreen holds the state of the full-screen mode: the window finishing,
 * closeFullScreen() and the destructor each empty it, and a new window is shown only while it is
 * empty.
 */
#include "control/qt/VelmoraView.h"

#include <QCursor>
#include <QMouseEvent>
#include <utility>

#include "control/VelmoraCtrl.h"
#include "control/qt/FullScreenWindow.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "screen/Screen.h"
#include "screen/widgets/ScreenView.h"

namespace velmora {

// The full-screen window and the owner it tells, alive from the show to the close.
class VelmoraView::FullScreen final : public IFullScreenOwner {
public:
    explicit FullScreen(std::function<void()> closed) : _closed(std::move(closed)) {}
    void onFullScreenClosed() override {
        if (_closed) {
            // Emptied before the call, so a second notice does nothing, and the function being run
            // is held by a temporary until it returns.
            std::exchange(_closed, {})();
        }
    }
    // The view's end tells nobody: the control it would tell may be gone.
    void forget() { _closed = {}; }

    std::unique_ptr<FullScreenWindow> window;

private:
    std::function<void()> _closed;
};

VelmoraView::VelmoraView(QWidget* parent) : QWidget(parent), _screenView(new screen::ScreenView(this)) {
    // The frame's view only paints; the clicks are the control's.
    _screenView->setAttribute(Qt::WA_TransparentForMouseEvents);
    _screenView->setGeometry(rect());
    // Without tracking, Qt sends moves only while a button is held.
    setMouseTracking(true);
}

VelmoraView::~VelmoraView() {
    if (_fullScreen) {
        _fullScreen->forget();
        _fullScreen.reset();
    }
    _screenView->setContext(nullptr);
}

screen::IPresenter* VelmoraView::presenter() {
    return _screenView;
}

void VelmoraView::attachScreen(screen::Screen* screen) {
    _screenView->setContext(screen != nullptr ? &screen->context() : nullptr);
}

void VelmoraView::setCursor(ControlCursor cursor) {
    switch (cursor) {
        case ControlCursor::Arrow:
            QWidget::setCursor(Qt::ArrowCursor);
            break;
        case ControlCursor::No:
            QWidget::setCursor(Qt::ForbiddenCursor);
            break;
        case ControlCursor::Drag:
            QWidget::setCursor(Qt::DragMoveCursor);
            break;
    }
}

void VelmoraView::captureMouse() {
    grabMouse();
}

void VelmoraView::releaseMouse() {
    // The qualified name is needed; a plain releaseMouse() would call this override again without
    // end.
    QWidget::releaseMouse();
}

void VelmoraView::setAlpha(std::uint8_t alpha) {
    platform::WindowAlphaBlender::getInstance().setAlpha(alpha);
}

void VelmoraView::showFullScreen(screen::Screen& screen, screen::Argb background, bool aspectRatio,
                                 std::function<void()> closed) {
    // While a window shows, a second request is ignored and its closed function is dropped
    // uncalled.
    if (_fullScreen) {
        return;
    }
    _fullScreen = std::make_unique<FullScreen>(std::move(closed));
    // The holder must exist first, because the window is given a reference to it as its owner.
    _fullScreen->window =
        std::make_unique<FullScreenWindow>(&screen, *_fullScreen, background, aspectRatio, this);
    FullScreenWindow* window = _fullScreen->window.get();
    // The window's own event is still running when it finishes: it goes once that is done.
    QObject::connect(window, &QDialog::finished, this, [this, window] {
        // The pointer is only compared: a finish that comes after closeFullScreen(), or once
        // another window has taken its place, must leave the present holder alone.
        if (_fullScreen && _fullScreen->window.get() == window) {
            _fullScreen->window.release()->deleteLater();
            _fullScreen.reset();
        }
    });
    // Modal to the program, without a loop of its own: the host's loop serves it.
    window->show();
    window->raise();
    window->activateWindow();
}

void VelmoraView::closeFullScreen() {
    if (!_fullScreen) {
        return;
    }
    // Moving the holder out makes _fullScreen null before the window ends, so a showFullScreen()
    // called from the closed function is not refused; the holder itself lives to the end of this
    // method.
    const std::unique_ptr<FullScreen> ending = std::move(_fullScreen);
    // Its end tells the owner.
    ending->window.reset();
}

QWidget* VelmoraView::fullScreenWindow() const {
    return _fullScreen ? _fullScreen->window.get() : nullptr;
}

void VelmoraView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _screenView->setGeometry(rect());
    if (_control != nullptr)
        _control->onSize(width(), height());
}

void VelmoraView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (_control != nullptr)
        _control->onMove();
}

void VelmoraView::mousePressEvent(QMouseEvent* event) {
    if (_control != nullptr && event->button() == Qt::LeftButton)
        _control->onLButtonDown(event->position().toPoint());
}

void VelmoraView::mouseMoveEvent(QMouseEvent* event) {
    if (_control != nullptr)
        _control->onMouseMove(event->position().toPoint());
}

void VelmoraView::mouseReleaseEvent(QMouseEvent* event) {
    if (_control != nullptr && event->button() == Qt::LeftButton)
        _control->onLButtonUp(event->position().toPoint());
}

// Qt sends this in place of the second press, so a double click reaches the control as down, up,
// double click, up.
void VelmoraView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (_control != nullptr && event->button() == Qt::LeftButton)
        _control->onLButtonDblClk(event->position().toPoint());
}

}  // namespace velmora
