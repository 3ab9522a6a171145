#include "control/qt/VelmoraView.h"

#include <QCursor>
#include <QMouseEvent>

#include "control/VelmoraCtrl.h"
#include "control/qt/FullScreenWindow.h"
#include "platform/qt/WindowAlphaBlender.h"
#include "screen/Screen.h"
#include "screen/widgets/ScreenView.h"

namespace velmora {

VelmoraView::VelmoraView(QWidget* parent) : QWidget(parent), _screenView(new screen::ScreenView(this)) {
    // The frame's view only paints; the clicks are the control's.
    _screenView->setAttribute(Qt::WA_TransparentForMouseEvents);
    _screenView->setGeometry(rect());
    setMouseTracking(true);
}

VelmoraView::~VelmoraView() {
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
    QWidget::releaseMouse();
}

void VelmoraView::setAlpha(std::uint8_t alpha) {
    platform::WindowAlphaBlender::getInstance().setAlpha(alpha);
}

namespace {

// Tells the control once, as the full-screen window closes.
class FullScreenOwner final : public IFullScreenOwner {
public:
    explicit FullScreenOwner(const std::function<void()>& closed) : _closed(closed) {}
    void onFullScreenClosed() override { _closed(); }

private:
    const std::function<void()>& _closed;
};

}  // namespace

void VelmoraView::runFullScreen(screen::Screen& screen, screen::Argb background, bool aspectRatio,
                                const std::function<void()>& closed) {
    FullScreenOwner owner(closed);
    FullScreenWindow window(&screen, owner, background, aspectRatio, this);
    window.exec();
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

void VelmoraView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (_control != nullptr && event->button() == Qt::LeftButton)
        _control->onLButtonDblClk(event->position().toPoint());
}

}  // namespace velmora
