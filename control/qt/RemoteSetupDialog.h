#pragma once

#include <QImage>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "foundation/thread/Mutex.h"
#include "network/protocol/setup/SetupRecords.h"
#include "platform/qt/WindowAlphaBlender.h"

namespace network {
class SetupClient;
}

namespace velmora {

// Where the remote setup screen's input goes.
class ISetupInput {
public:
    virtual ~ISetupInput() = default;
    virtual void sendNetworkInput(const network::NetworkInput& input) = 0;
};

// The control's setup client as that path: it sends on session slot 0 only while that session
// is logged in with a bound handle, and drops the record otherwise. The client is borrowed.
class SetupClientInput final : public ISetupInput {
public:
    explicit SetupClientInput(network::SetupClient& client) : _client(client) {}
    void sendNetworkInput(const network::NetworkInput& input) override;

private:
    network::SetupClient& _client;
};

// The recorder's own setup menu over the control's view, with the user's keys and clicks sent
// back to the recorder. A non-native child widget of the view (so no compositor is needed),
// hidden until the control shows the first menu picture with showBlended(). While the
// blender's global alpha is below 255 the canvas's key-colour pixels are transparent and the
// rest is drawn at 229/255; at 255 the key colour shows as dark grey.
//
// The canvas is the recorder's picture, guarded by its own mutex because menu pieces may be
// drawn while a paint reads it. Beside it the dialog keeps the picture as it is shown (the
// key colour transparent, premultiplied), brought up to date piece by piece, so that a paint
// only draws it; and it repaints at most once per repaintIntervalMs, so a recorder that sends
// its menu in thousands of small pieces costs one paint per interval, not one per piece. UI
// thread otherwise; the input path and the blender are borrowed and must outlive the widget.
class RemoteSetupDialog final : public QWidget, public platform::ILayeredWindow {
public:
    static constexpr QRgb defaultKeyColour = 0xFFFF00FF;
    static constexpr QRgb unlayeredBackground = 0xFF282828;
    static constexpr std::uint8_t ownAlpha = 229;
    // Canvas sides come from the recorder; larger or non-positive sizes are refused.
    static constexpr int maxCanvasSide = 4096;
    // A screen's refresh: pieces drawn within one interval are shown by one paint.
    static constexpr int repaintIntervalMs = 16;

    // Key codes of the keyboard records.
    enum KeyCode : std::uint16_t {
        keyDelete = 1,
        keyBackspace = 2,
        keyHome = 3,
        keyEnd = 4,
        keyUp = 5,
        keyDown = 6,
        keyLeft = 7,
        keyRight = 8,
        keyEnter = 9,
    };

    RemoteSetupDialog(ISetupInput& input, QWidget* view,
                      platform::WindowAlphaBlender& blender = platform::WindowAlphaBlender::getInstance(),
                      QRgb keyColour = defaultKeyColour);
    ~RemoteSetupDialog() override;

    // The size of the recorder's menu picture. The canvas is kept when it is at least that
    // large in both directions (it only grows), else made anew at exactly that size; either
    // way it is cleared to the key colour. A size above maxCanvasSide or not positive is
    // refused: false, nothing changed.
    bool setCanvasSize(int width, int height);
    QSize canvasSize() const;
    // The canvas itself (a copy; null before the first size), larger than canvasSize() when kept.
    QImage canvas() const;
    // Draws a piece of the menu with its top-left corner at (x, y), clipped to the canvas size,
    // and repaints that rectangle within repaintIntervalMs. Nothing without a canvas.
    void drawPiece(const QImage& picture, int x, int y);
    // Sizes the widget to the canvas size and centres it in the view (integer division).
    void centreInView();
    // Shows the widget without a flash of unblended content and gives it the keyboard focus.
    void showBlended();

    // The pointer moved over the control's view: a button pressed here and not released here
    // is released on the recorder at the press position. The control calls it (or posts a
    // QEvent::Leave) after every mouse move over its view.
    void onMouseLeave();

    void setLayering(bool layered, const platform::WindowAttributes& attributes) override;
    bool isLayered() const { return _layered; }
    QRgb keyColour() const { return _keyColour; }
    const network::NetworkInput& lastMouseInput() const { return _lastMouseInput; }
    bool releasePending() const { return _releasePending; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRgb backgroundColour() const;
    // Brings the shown picture up to date with the canvas within the rectangle.
    void refreshShown(const QRect& area) REQUIRES(_canvasMutex);
    // Copies the opaque picture's pixels from its point `from` on into the canvas and the
    // shown picture at the rectangle, which both hold.
    void copyOpaquePiece(const QImage& picture, QPoint from, const QRect& area) REQUIRES(_canvasMutex);
    // Repaints the rectangles drawn since the last repaint.
    void repaintDrawn();
    void sendMouse(std::uint8_t action, QMouseEvent* event);

    ISetupInput& _input;
    platform::WindowAlphaBlender& _blender;
    const QRgb _keyColour;
    mutable foundation::LeafMutex _canvasMutex;
    QImage _canvas GUARDED_BY(_canvasMutex);
    // The canvas as painted: premultiplied, the key colour's pixels transparent.
    QImage _shown GUARDED_BY(_canvasMutex);
    QSize _canvasSize GUARDED_BY(_canvasMutex){0, 0};
    QRect _drawn;
    QTimer _repaintTimer;
    network::NetworkInput _lastMouseInput;
    bool _releasePending = false;
    bool _layered = false;
    int _alpha = ownAlpha;
};

}  // namespace velmora
