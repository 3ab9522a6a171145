/*
 * Draws small notices inside a parent widget: a bar, and rounded boards for text, a spinner or a
 * speed picture. Showing one stores any new text, lets the subclass's layout() size the window,
 * and repaints at once. paintEvent() has the subclass's paint() fill an off-screen image, then
 * copies that to the widget. The blender chooses through setLayering() whether a board's corners
 * go by colour key or by mask. Constructors call layout() again at each level, because a base
 * constructor cannot reach a subclass's override.
 */
#include "screen/widgets/MessageWindows.h"

#include <QBitmap>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <array>
#include <utility>

namespace velmora {

namespace {

// "Segoe UI" 12 px where the family exists, else the generic sans-serif family.
QFont windowFont() {
    QFont font(QStringLiteral("Segoe UI"));
    font.setPixelSize(12);
    if (QFontInfo(font).family() == QStringLiteral("Segoe UI")) {
        return font;
    }
    QFont sans(QStringLiteral("sans-serif"));
    sans.setStyleHint(QFont::SansSerif);
    sans.setPixelSize(12);
    return sans;
}

QColor opaque(screen::Argb colour) {
    return QColor::fromRgb(colour | 0xFF000000u);
}

constexpr int cornerDiameter = 20;

}  // namespace

QSize FontMetricsMeasurer::measure(const QString& text, const QFont& font) const {
    // Flags 0 leave line breaks in force: a text of two lines measures as the wider line by both
    // heights, as the boards later draw it.
    return QFontMetrics(font).size(0, text);
}

AbstractMessageWindow::AbstractMessageWindow(const screen::PaintableResources& resources, QWidget* parent,
                                             const ITextMeasurer* measurer, WindowAlphaBlender& blender)
    : QWidget(parent), _resources(resources), _font(windowFont()), _measurer(measurer), _blender(blender) {
    if (_measurer == nullptr) {
        _ownMeasurer = std::make_unique<FontMetricsMeasurer>();
        _measurer = _ownMeasurer.get();
    }
    // Painted whole by paintEvent; never a native window.
    setAttribute(Qt::WA_NoSystemBackground);
    // Hidden explicitly, else showing the parent would show this child along with it.
    QWidget::hide();
    // Comes last because the blender may call setLayering() from here; _constructed is still false
    // then, so the pure virtual layout() is not reached.
    _blender.addWindow(this, WindowAttributes{WindowAttributes::usesColourKey, _blender.alpha(), 0xFF00FF});
}

AbstractMessageWindow::~AbstractMessageWindow() {
    _timer.stop();
    _blender.removeWindow(this);
}

const QFont& AbstractMessageWindow::textFont() const {
    const QFont* font = _resources.font(3);
    return font != nullptr ? *font : _font;
}

void AbstractMessageWindow::show(const QString* text, int milliseconds) {
    _timer.stop();
    if (text != nullptr) {
        _text = *text;
        layout();
    }
    if (milliseconds != 0) {
        _timer.start(this, milliseconds);
    }
    QWidget::show();
    raise();
    repaint();
}

void AbstractMessageWindow::hide() {
    _timer.stop();
    QWidget::hide();
}

void AbstractMessageWindow::centerWindowInRect(const QRect& rect) {
    // A 560 x 44 bar in an 800 x 600 rectangle at the origin goes to (120, 278). The current size
    // is used, so lay out first.
    move(rect.x() + (rect.width() - width()) / 2, rect.y() + (rect.height() - height()) / 2);
}

void AbstractMessageWindow::setLayering(bool layered, const WindowAttributes& attributes) {
    _layered = layered;
    _alpha = attributes.alpha;
    if (_constructed) {
        // A board's mask depends on _layered, so it is laid out again; before finishConstruction()
        // the values are only stored.
        layout();
    }
    update();
}

void AbstractMessageWindow::timerEvent(QTimerEvent* event) {
    if (_timer.idOf(event->timerId()) == timerId) {
        hide();
    }
    QWidget::timerEvent(event);
}

void AbstractMessageWindow::paintEvent(QPaintEvent*) {
    QImage buffer(size(), QImage::Format_ARGB32);
    // What paint() leaves untouched keeps the key colour: the corners outside a rounded board,
    // which either the loop below or the mask removes.
    buffer.fill(colourKey);
    {
        QPainter painter(&buffer);
        paint(painter);
    }
    QPainter target(this);
    if (_layered) {
        // The key colour becomes transparent; the rest is blended with the window's alpha.
        for (int row = 0; row < buffer.height(); ++row) {
            auto* pixels = reinterpret_cast<QRgb*>(buffer.scanLine(row));
            for (int column = 0; column < buffer.width(); ++column) {
                // Alpha is left out of the comparison. The match is exact, which works at the
                // corners because shapes are drawn without antialiasing and no edge pixel mixes
                // board and key; a fill of exactly this colour would vanish too.
                if ((pixels[column] & 0x00FFFFFFu) == (colourKey & 0x00FFFFFFu)) {
                    pixels[column] = 0;
                }
            }
        }
        target.setOpacity(_alpha / 255.0);
    }
    target.drawImage(0, 0, buffer);
}

// ---- MessageBar ----

MessageBar::MessageBar(const screen::PaintableResources& resources, QWidget* parent, int width, int height,
                       const ITextMeasurer* measurer, WindowAlphaBlender& blender)
    : AbstractMessageWindow(resources, parent, measurer, blender), _width(width), _height(height) {
    setFocusPolicy(Qt::StrongFocus);
    finishConstruction();
}

void MessageBar::show(const QString* text, int milliseconds) {
    AbstractMessageWindow::show(text, milliseconds);
    // The pop-up was activated when shown: the bar takes the keys until it hides.
    setFocus(Qt::OtherFocusReason);
}

void MessageBar::layout() {
    resize(_width, _height);
}

void MessageBar::paint(QPainter& painter) {
    painter.fillRect(rect(), opaque(colour(0)));
    painter.setPen(QPen(opaque(colour(1)), 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
    if (!_text.isEmpty()) {
        painter.setFont(textFont());
        painter.setPen(opaque(colour(2)));
        const QString line = QFontMetrics(textFont()).elidedText(_text, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, line);
    }
}

void MessageBar::keyPressEvent(QKeyEvent* event) {
    event->accept();
    hide();
}

void MessageBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
        event->accept();
        hide();
        return;
    }
    QWidget::mousePressEvent(event);
}

// ---- SignBoard ----

SignBoard::SignBoard(const screen::PaintableResources& resources, QWidget* parent,
                     const ITextMeasurer* measurer, WindowAlphaBlender& blender)
    : AbstractMessageWindow(resources, parent, measurer, blender) {
    // Here layout() still resolves to SignBoard's own, even for a subclass; each subclass repeats
    // the call in its constructor.
    finishConstruction();
}

void SignBoard::place(int width, int height, bool keepTopLeft) {
    const QRect old = geometry();
    // Half the size difference moves the corner: a board of 80 x 45 at (100, 100) growing to 120 x
    // 65 goes to (80, 90).
    const QPoint at =
        keepTopLeft ? old.topLeft()
                    : QPoint(old.x() + (old.width() - width) / 2, old.y() + (old.height() - height) / 2);
    setGeometry(QRect(at, QSize(width, height)));
    if (isLayered()) {
        // When layered the colour key clears the corners, so a mask left from an opaque phase is
        // dropped.
        clearMask();
        return;
    }
    // Opaque: cut to the rounded rectangle (0, 0, w + 1, h + 1) with 20 x 20 corner ellipses.
    QBitmap mask(width, height);
    mask.fill(Qt::color0);
    QPainter painter(&mask);
    painter.setPen(Qt::color1);
    painter.setBrush(Qt::color1);
    painter.drawRoundedRect(QRect(0, 0, width, height), cornerDiameter / 2, cornerDiameter / 2);
    painter.end();
    setMask(mask);
}

void SignBoard::layout() {
    const QSize text = measure(_text);
    // 20 pixels of margin on each side, then the minimum: a text of 30 x 15 needs 70 x 55 and gets
    // 80 x 55.
    const int width = text.width() + 40 <= 80 ? 80 : text.width() + 40;
    const int height = text.height() + 40 <= 45 ? 45 : text.height() + 40;
    place(width, height, false);
}

void SignBoard::paintBoard(QPainter& painter) {
    painter.setBrush(opaque(colour(0)));
    painter.setPen(QPen(opaque(colour(1)), 0));
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), cornerDiameter / 2, cornerDiameter / 2);
}

void SignBoard::paint(QPainter& painter) {
    paintBoard(painter);
    if (!_text.isEmpty()) {
        painter.setFont(textFont());
        painter.setPen(opaque(colour(2)));
        painter.drawText(rect(), Qt::AlignCenter, _text);
    }
}

void SignBoard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- LoadingSignBoard ----

LoadingSignBoard::LoadingSignBoard(const screen::PaintableResources& resources,
                                   std::shared_ptr<const screen::ImageList> frames, QWidget* parent,
                                   const ITextMeasurer* measurer, WindowAlphaBlender& blender)
    : SignBoard(resources, parent, measurer, blender), _frames(std::move(frames)) {
    _animation.setInterval(150);
    QObject::connect(&_animation, &QTimer::timeout, this, [this] { step(); });
    layout();
}

QRect LoadingSignBoard::frameRect() const {
    if (_frames == nullptr) {
        return {};
    }
    const QSize frame = _frames->frameSize();
    // Without text the spinner is centred; with text only a quarter of the spare height lies above
    // it, leaving room below. A 32 x 32 frame in a 140 x 83 board starts at (54, 12).
    const int divisor = _text.isEmpty() ? 2 : 4;
    return QRect((width() - frame.width()) / 2, (height() - frame.height()) / divisor, frame.width(),
                 frame.height());
}

void LoadingSignBoard::layout() {
    const QSize frame = _frames != nullptr ? _frames->frameSize() : QSize(0, 0);
    int width = 3 * frame.width();
    int height = 2 * frame.height();
    if (!_text.isEmpty()) {
        const QSize text = measure(_text);
        width = std::max(width, text.width() + 40);
        // One and a half frame heights plus the text and 20 more: 32 x 32 frames with a text of
        // 100 x 15 give 48 + 15 + 20 = 83 high and 140 wide, against 96 x 64 without text.
        height = frame.height() * 3 / 2 + text.height() + 20;
    }
    place(width, height, false);
}

void LoadingSignBoard::paint(QPainter& painter) {
    paintBoard(painter);
    if (_frames != nullptr && _frame < _frames->count()) {
        painter.drawImage(frameRect().topLeft(), _frames->frame(_frame));
    }
    if (!_text.isEmpty()) {
        painter.setFont(textFont());
        painter.setPen(opaque(colour(2)));
        painter.drawText(QRect(8, 8, width() - 16, height() - 16), Qt::AlignHCenter | Qt::AlignBottom, _text);
    }
}

void LoadingSignBoard::showAnimation(const QString* text) {
    _animation.stop();
    _frame = 0;
    if (text != nullptr) {
        _text = *text;
        layout();
    }
    _animation.start();
    QWidget::show();
    raise();
    repaint();
}

void LoadingSignBoard::hide() {
    QWidget::hide();
    _animation.stop();
    _frame = 0;
}

void LoadingSignBoard::step() {
    if (!isVisible() || _frames == nullptr || _frames->count() == 0) {
        return;
    }
    // repaint() paints before it returns, so the picture drawn is the one _frame names now, and
    // the advance counts for the next paint. After the last frame the index wraps to 0.
    repaint(frameRect());
    _frame = (_frame + 1) % _frames->count();
}

// ---- PlaybackSignBoard ----

PlaybackSignBoard::PlaybackSignBoard(const screen::PaintableResources& resources,
                                     std::shared_ptr<const screen::ImageList> speeds, QWidget* parent,
                                     const ITextMeasurer* measurer, WindowAlphaBlender& blender)
    : SignBoard(resources, parent, measurer, blender), _speeds(std::move(speeds)) {
    layout();
}

void PlaybackSignBoard::showSpeed(int speed, int milliseconds) {
    // The position in this table is the picture's index, so the order must match the image list:
    // -64 is picture 0, 1 is picture 7 and 64 is picture 13. A speed such as 0 or 3 is not found
    // and the board keeps its state.
    static constexpr std::array<int, 14> speeds{-64, -32, -16, -8, -4, -2, -1, 1, 2, 4, 8, 16, 32, 64};
    for (std::size_t index = 0; index < speeds.size(); ++index) {
        if (speeds[index] == speed) {
            _frame = static_cast<int>(index);
            const QString empty;
            show(&empty, milliseconds);
            return;
        }
    }
}

void PlaybackSignBoard::layout() {
    const QSize frame = _speeds != nullptr ? _speeds->frameSize() : QSize(0, 0);
    // Sized by the picture alone, whatever the text: 60 x 40 gives 80 x 90.
    place(frame.width() + 20, frame.height() + 50, true);
}

void PlaybackSignBoard::paint(QPainter& painter) {
    paintBoard(painter);
    if (_speeds != nullptr && _frame < _speeds->count()) {
        const QImage& picture = _speeds->frame(_frame);
        painter.drawImage((width() - picture.width()) / 2, (height() - picture.height()) / 2, picture);
    }
}

}  // namespace velmora
