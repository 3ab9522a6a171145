#include "control/qt/RemoteSetupDialog.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/Trace.h"
#include "network/protocol/setup/SetupClient.h"

namespace velmora {

namespace {

// The blender keeps colour keys as the windows system has them: 0x00BBGGRR.
std::uint32_t colourRefOf(QRgb colour) {
    return static_cast<std::uint32_t>(qRed(colour)) | static_cast<std::uint32_t>(qGreen(colour)) << 8 |
           static_cast<std::uint32_t>(qBlue(colour)) << 16;
}

bool sameRgb(QRgb a, QRgb b) {
    return (a & 0x00FFFFFFu) == (b & 0x00FFFFFFu);
}

std::uint16_t setupKeyCodeOf(int key) {
    switch (key) {
        case Qt::Key_Delete:
            return RemoteSetupDialog::keyDelete;
        case Qt::Key_Backspace:
            return RemoteSetupDialog::keyBackspace;
        case Qt::Key_Home:
            return RemoteSetupDialog::keyHome;
        case Qt::Key_End:
            return RemoteSetupDialog::keyEnd;
        case Qt::Key_Up:
            return RemoteSetupDialog::keyUp;
        case Qt::Key_Down:
            return RemoteSetupDialog::keyDown;
        case Qt::Key_Left:
            return RemoteSetupDialog::keyLeft;
        case Qt::Key_Right:
            return RemoteSetupDialog::keyRight;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return RemoteSetupDialog::keyEnter;
        default:
            return 0;
    }
}

// Keys the recorder takes on both press and release; Enter, Home and End go as a press and
// release pair when let go.
bool isEditingKey(std::uint16_t code) {
    return code == RemoteSetupDialog::keyDelete || code == RemoteSetupDialog::keyBackspace ||
           code == RemoteSetupDialog::keyUp || code == RemoteSetupDialog::keyDown ||
           code == RemoteSetupDialog::keyLeft || code == RemoteSetupDialog::keyRight;
}

std::uint8_t setupButtonOf(Qt::MouseButton button) {
    switch (button) {
        case Qt::LeftButton:
            return 1;
        case Qt::RightButton:
            return 3;
        default:
            return 0;
    }
}

// A row of a decoder's opaque picture (what it gives for PNG, JPEG, BMP): its pixels are the
// canvas's as they are, and shown as they are unless of the key colour. Four pixels at a time
// in the compiler's vector types (no code of one processor's): a menu comes in thousands of
// pieces, and a pixel at a time took several per cent of the UI thread under a flood.
void copyOpaqueRow(const uchar* source, uchar* canvas, uchar* shown, std::size_t width, QRgb keyColour) {
    using Pixels = std::uint32_t __attribute__((vector_size(4 * sizeof(QRgb))));
    constexpr std::size_t lanes = sizeof(Pixels) / sizeof(QRgb);
    const QRgb key = keyColour & 0x00FFFFFFu;
    const Pixels keys = Pixels{} + key;
    std::size_t column = 0;
    for (; column + lanes <= width; column += lanes) {
        Pixels pixels;
        std::memcpy(&pixels, source + column * sizeof(QRgb), sizeof pixels);
        std::memcpy(canvas + column * sizeof(QRgb), &pixels, sizeof pixels);
        // All ones where the pixel is of the key colour (== is one instruction, != is not).
        const auto keyed = reinterpret_cast<Pixels>((pixels & 0x00FFFFFFu) == keys);
        pixels &= ~keyed;
        std::memcpy(shown + column * sizeof(QRgb), &pixels, sizeof pixels);
    }
    for (; column < width; ++column) {
        QRgb pixel;
        std::memcpy(&pixel, source + column * sizeof(QRgb), sizeof pixel);
        std::memcpy(canvas + column * sizeof(QRgb), &pixel, sizeof pixel);
        pixel = (pixel & 0x00FFFFFFu) == key ? 0u : pixel;
        std::memcpy(shown + column * sizeof(QRgb), &pixel, sizeof pixel);
    }
}

}  // namespace

void SetupClientInput::sendNetworkInput(const network::NetworkInput& input) {
    _client.sendNetworkInput(input);
}

RemoteSetupDialog::RemoteSetupDialog(ISetupInput& input, QWidget* view, platform::WindowAlphaBlender& blender,
                                     QRgb keyColour)
    : QWidget(view), _input(input), _blender(blender), _keyColour(keyColour) {
    // Painted whole by paintEvent, translucent where layered; never a native window.
    setAttribute(Qt::WA_NoSystemBackground);
    // Not layered it covers what lies below: the view need not paint there first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    _repaintTimer.setSingleShot(true);
    _repaintTimer.setInterval(repaintIntervalMs);
    connect(&_repaintTimer, &QTimer::timeout, this, [this] { repaintDrawn(); });
    // Hosts and test tools find the menu by this name: the class has no meta-object of its own.
    setObjectName(QStringLiteral("RemoteSetupDialog"));
    QWidget::hide();
    resize(0, 0);
    _blender.addWindow(this, platform::WindowAttributes{platform::WindowAttributes::keepsOwnAlpha |
                                                            platform::WindowAttributes::usesColourKey,
                                                        ownAlpha, colourRefOf(_keyColour)});
}

RemoteSetupDialog::~RemoteSetupDialog() {
    _blender.removeWindow(this);
}

bool RemoteSetupDialog::setCanvasSize(int width, int height) {
    if (width <= 0 || height <= 0 || width > maxCanvasSide || height > maxCanvasSide) {
        foundation::tracePrintf("RemoteSetupDialog::setCanvasSize: %d x %d refused\n", width, height);
        return false;
    }
    foundation::LeafLock lock(_canvasMutex);
    if (!_canvas.isNull() && (_canvas.width() < width || _canvas.height() < height)) {
        _canvas = QImage();
        _shown = QImage();
    }
    if (_canvas.isNull()) {
        _canvas = QImage(width, height, QImage::Format_ARGB32);
        _shown = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    }
    _canvasSize = QSize(width, height);
    _canvas.fill(_keyColour);
    _shown.fill(Qt::transparent);
    return true;
}

QSize RemoteSetupDialog::canvasSize() const {
    foundation::LeafLock lock(_canvasMutex);
    return _canvasSize;
}

QImage RemoteSetupDialog::canvas() const {
    foundation::LeafLock lock(_canvasMutex);
    return _canvas.copy();
}

void RemoteSetupDialog::drawPiece(const QImage& picture, int x, int y) {
    QRect drawn;
    {
        foundation::LeafLock lock(_canvasMutex);
        if (_canvas.isNull()) {
            return;
        }
        // A kept canvas may be larger than the recorder's screen: only the screen is drawn on.
        drawn = QRect(x, y, picture.width(), picture.height()) & QRect(QPoint(0, 0), _canvasSize);
        if (drawn.isEmpty()) {
            return;
        }
        if (picture.format() == QImage::Format_RGB32) {
            copyOpaquePiece(picture, drawn.topLeft() - QPoint(x, y), drawn);
        } else {
            QPainter painter(&_canvas);
            painter.setClipRect(drawn);
            painter.drawImage(x, y, picture);
            painter.end();
            refreshShown(drawn);
        }
    }
    _drawn |= drawn;
    if (!_repaintTimer.isActive()) {
        _repaintTimer.start();
    }
}

void RemoteSetupDialog::refreshShown(const QRect& area) {
    const int width = area.width();
    for (int row = area.top(); row <= area.bottom(); ++row) {
        const auto* from = reinterpret_cast<const QRgb*>(_canvas.constScanLine(row)) + area.left();
        auto* to = reinterpret_cast<QRgb*>(_shown.scanLine(row)) + area.left();
        for (int column = 0; column < width; ++column) {
            to[column] = sameRgb(from[column], _keyColour) ? 0 : qPremultiply(from[column]);
        }
    }
}

void RemoteSetupDialog::copyOpaquePiece(const QImage& picture, QPoint from, const QRect& area) {
    const auto width = static_cast<std::size_t>(area.width());
    const qsizetype sourceStride = picture.bytesPerLine();
    const qsizetype canvasStride = _canvas.bytesPerLine();
    const qsizetype shownStride = _shown.bytesPerLine();
    const uchar* source = picture.constBits() + from.y() * sourceStride + from.x() * qsizetype{4};
    uchar* canvas = _canvas.bits() + area.top() * canvasStride + area.left() * qsizetype{4};
    uchar* shown = _shown.bits() + area.top() * shownStride + area.left() * qsizetype{4};
    for (int row = 0; row < area.height(); ++row) {
        copyOpaqueRow(source, canvas, shown, width, _keyColour);
        source += sourceStride;
        canvas += canvasStride;
        shown += shownStride;
    }
}

void RemoteSetupDialog::repaintDrawn() {
    update(std::exchange(_drawn, QRect()));
}

void RemoteSetupDialog::centreInView() {
    const QSize size = canvasSize();
    const QWidget* view = parentWidget();
    if (view == nullptr) {
        resize(size);
        return;
    }
    setGeometry((view->width() - size.width()) / 2, (view->height() - size.height()) / 2, size.width(),
                size.height());
}

void RemoteSetupDialog::showBlended() {
    // Shown fully transparent first, then with its own attributes, so no unblended frame shows.
    _blender.applyAttributes(this, platform::WindowAttributes{platform::WindowAttributes::keepsOwnAlpha, 0,
                                                              colourRefOf(_keyColour)});
    QWidget::show();
    raise();
    // Shown, it takes the keys, as an activated pop-up would: they belong to the recorder.
    setFocus(Qt::OtherFocusReason);
    _blender.applyTo(this);
}

void RemoteSetupDialog::setLayering(bool layered, const platform::WindowAttributes& attributes) {
    _layered = layered;
    setAttribute(Qt::WA_OpaquePaintEvent, !layered);
    _alpha = attributes.alpha;
    update();
}

QRgb RemoteSetupDialog::backgroundColour() const {
    return _blender.alpha() == 255 ? unlayeredBackground : _keyColour;
}

void RemoteSetupDialog::paintEvent(QPaintEvent* event) {
    const QRect area = event->rect() & rect();
    if (area.isEmpty()) {
        return;
    }
    const QRgb background = backgroundColour();
    const auto drawShown = [this, &area](QPainter& painter) {
        foundation::LeafLock lock(_canvasMutex);
        const QRect shown = area & _shown.rect();
        if (!shown.isEmpty()) {
            painter.drawImage(shown.topLeft(), _shown, shown);
        }
    };
    QPainter target(this);
    if (!_layered) {
        target.fillRect(area, QColor::fromRgba(background));
        drawShown(target);
        return;
    }
    target.setOpacity(_alpha / 255.0);
    if (sameRgb(background, _keyColour)) {
        drawShown(target);
        return;
    }
    // A background of its own under a translucent menu: the two are composed first and then
    // blended once, so the background does not show through the menu.
    QImage buffer(area.size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(background);
    {
        QPainter composer(&buffer);
        composer.translate(-area.topLeft());
        drawShown(composer);
    }
    target.drawImage(area.topLeft(), buffer);
}

void RemoteSetupDialog::keyPressEvent(QKeyEvent* event) {
    // Keys stay with the recorder's menu: none reaches the control's view.
    event->accept();
    const std::uint16_t code = setupKeyCodeOf(event->key());
    if (isEditingKey(code)) {
        _input.sendNetworkInput(network::NetworkInput::key(0, code, 0));
        return;
    }
    // What the keyboard typed goes as characters, each UTF-16 unit one record.
    for (const QChar unit : event->text()) {
        const char16_t character = unit.unicode();
        _input.sendNetworkInput(network::NetworkInput::key(0, 0, character < 255 ? character : 0));
    }
}

void RemoteSetupDialog::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    // A held key repeats its press only; the recorder sees one release when it is let go.
    if (event->isAutoRepeat()) {
        return;
    }
    const std::uint16_t code = setupKeyCodeOf(event->key());
    if (isEditingKey(code)) {
        _input.sendNetworkInput(network::NetworkInput::key(1, code, 0));
    } else if (code != 0) {
        _input.sendNetworkInput(network::NetworkInput::key(0, code, 0));
        _input.sendNetworkInput(network::NetworkInput::key(1, code, 0));
    }
}

void RemoteSetupDialog::sendMouse(std::uint8_t action, QMouseEvent* event) {
    const std::uint8_t button = setupButtonOf(event->button());
    if (button == 0) {
        return;
    }
    const QPoint at = event->position().toPoint();
    _lastMouseInput = network::NetworkInput::mouse(action, button, static_cast<std::uint16_t>(at.x()),
                                                   static_cast<std::uint16_t>(at.y()));
    _releasePending = action == 2;
    _input.sendNetworkInput(_lastMouseInput);
}

// Clicks stay with the menu too: the view below would start a tile drag.
void RemoteSetupDialog::mousePressEvent(QMouseEvent* event) {
    event->accept();
    sendMouse(2, event);
}

// The second press of a double click is a press like the first for the recorder.
void RemoteSetupDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    sendMouse(2, event);
}

void RemoteSetupDialog::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (setupButtonOf(event->button()) == 0) {
        return;
    }
    // Qt delivers the release of a press made here even outside the widget, with coordinates
    // outside the menu; the recorder gets the release at the press position instead, as when
    // the pointer leaves.
    if (!rect().contains(event->position().toPoint())) {
        onMouseLeave();
        return;
    }
    sendMouse(3, event);
}

void RemoteSetupDialog::leaveEvent(QEvent* event) {
    onMouseLeave();
    QWidget::leaveEvent(event);
}

void RemoteSetupDialog::onMouseLeave() {
    if (!_releasePending) {
        return;
    }
    _releasePending = false;
    _lastMouseInput.action = 3;
    _input.sendNetworkInput(_lastMouseInput);
}

}  // namespace velmora
