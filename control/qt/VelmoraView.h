#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "control/ControlServices.h"

namespace screen {
class ScreenView;
}

namespace velmora {

class VelmoraCtrl;

// The control's window: the screen's view fills it, the message windows and the remote setup
// dialog are its children, and its size, moves and mouse events go to the control.
class VelmoraView final : public QWidget, public IControlView {
public:
    explicit VelmoraView(QWidget* parent = nullptr);
    ~VelmoraView() override;

    // The control its events go to; null stops them.
    void setControl(VelmoraCtrl* control) { _control = control; }
    screen::ScreenView& screenView() { return *_screenView; }

    // --- IControlView
    QSize clientSize() const override { return size(); }
    QRect placementRect() const override { return rect(); }
    screen::IPresenter* presenter() override;
    void attachScreen(screen::Screen* screen) override;
    void setCursor(ControlCursor cursor) override;
    void captureMouse() override;
    void releaseMouse() override;
    void repaint() override { update(); }
    void setAlpha(std::uint8_t alpha) override;
    void showFullScreen(screen::Screen& screen, screen::Argb background, bool aspectRatio,
                        std::function<void()> closed) override;
    void closeFullScreen() override;
    // The full-screen window while it shows, else null.
    QWidget* fullScreenWindow() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class FullScreen;

    screen::ScreenView* _screenView;  // a child
    VelmoraCtrl* _control = nullptr;
    std::unique_ptr<FullScreen> _fullScreen;
};

}  // namespace velmora
