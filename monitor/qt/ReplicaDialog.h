#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>
#include <functional>

namespace monitor {

// A still copy of what the screen shows under a rectangle, laid over it while the main window
// changes its window mode, so that the operator sees a picture instead of the rearranging. A
// frameless top-level window of the main window that never takes the focus. It is cosmetic:
// where the platform gives no grab of the screen (offscreen, Wayland), it stays hidden.
// UI thread only.
class ReplicaDialog final : public QWidget {
public:
    // What the screen shows under a rectangle (global coordinates); a null pixmap for nothing.
    using Grab = std::function<QPixmap(const QRect& rect)>;
    // The screen's own grab of the desktop.
    static QPixmap grabScreen(const QRect& rect);

    explicit ReplicaDialog(QWidget* parent, Grab grab = grabScreen);

    // Grabs the screen's pixels under rect (global coordinates) and shows them there; false,
    // and hidden, when there was nothing to grab.
    bool showOver(const QRect& rect);
    // The pixels grabbed for the last showOver.
    const QPixmap& picture() const { return _picture; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Grab _grab;
    QPixmap _picture;
};

}  // namespace monitor
