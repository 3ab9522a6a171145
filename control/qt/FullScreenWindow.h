#pragma once

#include <QDialog>
#include <QRect>
#include <QSize>

#include "screen/PaintableResources.h"

namespace screen {
class Screen;
class ScreenView;
}  // namespace screen

namespace velmora {

// Where the full-screen window shows the screen on a monitor of that size, relative to the
// monitor's top-left corner: the whole monitor, or with keepAspect the largest 4:3 rectangle,
// centred (integer division throughout, so odd sizes lose the odd pixel at the far side).
QRect fullScreenVideoArea(QSize monitor, bool keepAspect);

// The control's side of the full-screen window.
class IFullScreenOwner {
public:
    virtual ~IFullScreenOwner() = default;
    // The window is closing: the owner makes the screen draw into its own view again (at the
    // view's size, with the view as presenter) before the window's video widget goes away.
    virtual void onFullScreenClosed() = 0;
};

// A frameless dialog over the whole monitor that holds the control's view, showing the screen
// in its video widget until a key, left or right button press closes it. The screen draws into
// the video widget from construction on; the owner is told exactly once, when the dialog is
// done or, failing that, when it is destroyed. It is modal to the program; show it, and the
// host's event loop serves it (no loop of its own). The screen (may be null:
// then the whole window is background) and the owner are borrowed. UI thread only.
class FullScreenWindow final : public QDialog {
public:
    FullScreenWindow(screen::Screen* screen, IFullScreenOwner& owner, screen::Argb backgroundColor,
                     bool keepAspect, QWidget* controlView);
    ~FullScreenWindow() override;

    // The monitor rectangle the window covers, in global coordinates.
    const QRect& monitorRect() const { return _monitor; }
    // The video area in the window's coordinates.
    const QRect& videoArea() const { return _videoArea; }
    screen::ScreenView& video() const { return *_video; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void closeOnButton(QMouseEvent* event);
    void tellOwner();

    screen::Screen* _screen;
    IFullScreenOwner& _owner;
    screen::Argb _backgroundColor;
    QRect _monitor;
    QRect _videoArea;
    screen::ScreenView* _video;  // a child, deleted with the dialog
    bool _ownerTold = false;
};

}  // namespace velmora
