#include "screen/FrameDrawingContext.h"

#include <QBuffer>
#include <QFontMetrics>
#include <algorithm>
#include <array>

#include "foundation/Trace.h"
#include "screen/Presenter.h"
#include "screen/TextPainting.h"

namespace screen {

namespace {

// Colours reach the frame opaque: the drawing modes drop alpha for brushes, pens and text.
QColor opaque(Argb colour) {
    return QColor::fromRgb(colour | 0xFF000000u);
}

bool isEmpty(const QRect& rect) {
    return rect.width() <= 0 || rect.height() <= 0;
}

// The masked copies are few (icons and their keys); an unbounded map would keep the copies of
// images long gone.
constexpr std::size_t maskedImageLimit = 64;

}  // namespace

Qt::Alignment alignmentOf(const StringFormat& format) {
    Qt::Alignment flags;
    switch (format.alignment) {
        case StringAlignment::Near:
            flags |= Qt::AlignLeft;
            break;
        case StringAlignment::Center:
            flags |= Qt::AlignHCenter;
            break;
        case StringAlignment::Far:
            flags |= Qt::AlignRight;
            break;
    }
    switch (format.lineAlignment) {
        case StringAlignment::Near:
            flags |= Qt::AlignTop;
            break;
        case StringAlignment::Center:
            flags |= Qt::AlignVCenter;
            break;
        case StringAlignment::Far:
            flags |= Qt::AlignBottom;
            break;
    }
    return flags;
}

void paintShadowedString(QPainter& painter, const QRect& rect, const QString& text, Argb colour, Argb shadow,
                         const QFont& font, const StringFormat& format) {
    if (isEmpty(rect)) {
        return;
    }
    const QString line = QFontMetrics(font).elidedText(text, Qt::ElideRight, rect.width());
    const int flags = static_cast<int>(alignmentOf(format)) | Qt::TextSingleLine;
    static constexpr std::array<QPoint, 8> haloOffsets{QPoint(-1, -1), QPoint(0, -1), QPoint(1, -1),
                                                       QPoint(1, 0),   QPoint(1, 1),  QPoint(0, 1),
                                                       QPoint(-1, 1),  QPoint(-1, 0)};
    painter.setFont(font);
    painter.setPen(opaque(shadow));
    for (const QPoint& offset : haloOffsets) {
        const QRect moved = rect.translated(offset);
        painter.setClipRect(moved);
        painter.drawText(moved, flags, line);
    }
    painter.setClipRect(rect);
    painter.setPen(opaque(colour));
    painter.drawText(rect, flags, line);
}

FrameDrawingContext::FrameDrawingContext(QSize size, IPresenter* presenter, DrawingPersonality personality)
    : DrawingContext(personality.pixelFormat),
      _personality(personality),
      _size(size),
      _presenter(presenter) {}

FrameDrawingContext::~FrameDrawingContext() = default;

void FrameDrawingContext::makeFrame() {
    if (_size.width() <= 0 || _size.height() <= 0) {
        _frame = QImage();
        return;
    }
    QImage frame(_size, QImage::Format_RGB32);
    if (frame.isNull()) {
        fail(12, "no memory for the frame", std::source_location::current());
    }
    frame.fill(0xFF000000u);
    _frame = std::move(frame);
}

void FrameDrawingContext::init() {
    std::lock_guard lock(_surfaceLock);
    makeFrame();
    _initialised = true;
}

void FrameDrawingContext::cleanup() {
    std::lock_guard lock(_surfaceLock);
    _initialised = false;
    _frame = QImage();
    _maskedImages.clear();
}

QSize FrameDrawingContext::size() const {
    std::lock_guard lock(_surfaceLock);
    return _size;
}

ScopedPainter FrameDrawingContext::getDC() {
    _surfaceLock.lock();
    if (_frame.isNull()) {
        _surfaceLock.unlock();
        return {};
    }
    if (_painterDepth++ == 0) {
        _painter.emplace(&_frame);
    } else {
        _painter->save();
    }
    return ScopedPainter(&*_painter, this);
}

void FrameDrawingContext::releasePainter() {
    if (--_painterDepth == 0) {
        _painter.reset();
    } else {
        _painter->restore();
    }
    _surfaceLock.unlock();
}

void FrameDrawingContext::resize(QSize size, IPresenter* presenter) {
    std::lock_guard lock(_surfaceLock);
    if (presenter != nullptr) {
        _presenter = presenter;
    }
    if (size == _size) {
        return;
    }
    _size = size;
    if (_initialised) {
        makeFrame();
    }
}

void FrameDrawingContext::clear(const QRect& rect) {
    fillRectangle(rect, 0xFF000000u);
}

void FrameDrawingContext::update(const QRect& rect) {
    std::lock_guard lock(_surfaceLock);
    const QRect changed = rect & frameRect();
    if (_presenter != nullptr && !changed.isEmpty()) {
        _presenter->invalidate(changed);
    }
}

void FrameDrawingContext::fillRectangle(const QRect& rect, Argb colour) {
    if (isEmpty(rect)) {
        return;
    }
    const int edge = _personality.fillIncludesEdge ? 1 : 0;
    if (ScopedPainter painter = getDC()) {
        painter->fillRect(QRect(rect.x(), rect.y(), rect.width() + edge, rect.height() + edge),
                          opaque(colour));
    }
}

void FrameDrawingContext::drawRectangle(const QRect& rect, Argb colour) {
    if (isEmpty(rect)) {
        return;
    }
    if (ScopedPainter painter = getDC()) {
        // A cosmetic one-pixel pen outlines x to x + width, both ends included.
        painter->setPen(QPen(opaque(colour), 0));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect);
    }
}

void FrameDrawingContext::drawString(const QRect& rect, const QString& text, Argb colour, const QFont* font,
                                     const StringFormat* format) {
    if (isEmpty(rect)) {
        return;
    }
    if (ScopedPainter painter = getDC()) {
        painter->setClipRect(rect);
        painter->setPen(opaque(colour));
        painter->setFont(font != nullptr ? *font : this->font());
        const Qt::Alignment alignment = alignmentOf(format != nullptr ? *format : StringFormat{});
        painter->drawText(rect, static_cast<int>(alignment) | Qt::TextWordWrap, text);
    }
}

void FrameDrawingContext::drawShadowedString(const QRect& rect, const QString& text, Argb colour, Argb shadow,
                                             const QFont* font, const StringFormat& format) {
    if (isEmpty(rect)) {
        return;
    }
    if (ScopedPainter painter = getDC()) {
        paintShadowedString(*painter, rect, text, colour, shadow, font != nullptr ? *font : this->font(),
                            format);
    }
}

const QImage& FrameDrawingContext::maskedImage(const QImage& image, Argb key) {
    const auto id = std::make_pair(static_cast<std::int64_t>(image.cacheKey()), key & 0x00FFFFFFu);
    if (auto found = _maskedImages.find(id); found != _maskedImages.end()) {
        return found->second;
    }
    if (_maskedImages.size() >= maskedImageLimit) {
        _maskedImages.clear();
    }
    QImage masked = image.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < masked.height(); ++row) {
        auto* pixels = reinterpret_cast<QRgb*>(masked.scanLine(row));
        for (int column = 0; column < masked.width(); ++column) {
            if ((pixels[column] & 0x00FFFFFFu) == id.second) {
                pixels[column] = 0;
            }
        }
    }
    masked.convertTo(QImage::Format_ARGB32_Premultiplied);
    return _maskedImages.emplace(id, std::move(masked)).first->second;
}

void FrameDrawingContext::drawImage(const QRect& rect, const QImage* image, const QRect& source, Argb key,
                                    int alpha) {
    if (image == nullptr || image->isNull() || isEmpty(rect) || isEmpty(source) || alpha <= 0) {
        return;
    }
    if (ScopedPainter painter = getDC()) {
        const QImage& masked = maskedImage(*image, key);
        painter->setOpacity(std::min(alpha, 255) / 255.0);
        painter->drawImage(rect, masked, source);
    }
}

void FrameDrawingContext::drawBitmap(const QRect& rect, const QImage* bitmap, const QRect& source,
                                     int alpha) {
    if (bitmap == nullptr || bitmap->isNull() || isEmpty(rect) || isEmpty(source) || alpha <= 0) {
        return;
    }
    // The bitmap's own alpha is flattened over opaque black first; only the constant alpha
    // blends with the frame.
    QImage flat(bitmap->size(), QImage::Format_RGB32);
    flat.fill(0xFF000000u);
    {
        QPainter flattening(&flat);
        flattening.drawImage(0, 0, *bitmap);
    }
    if (ScopedPainter painter = getDC()) {
        if (alpha >= 255) {
            if (_personality.copiesEqualSizes && rect.size() == source.size()) {
                painter->drawImage(rect.topLeft(), flat, source);
            } else {
                painter->drawImage(rect, flat, source);
            }
        } else {
            painter->setOpacity(alpha / 255.0);
            painter->drawImage(rect, flat, source);
        }
    }
}

void FrameDrawingContext::drawImageData(const QRect& rect, const YuvPlanes& picture, int format) {
    if (format != ImagePixelFormat::Yv12 || isEmpty(rect)) {
        return;
    }
    if (!picture.isDrawable()) {
        foundation::tracePrint("drawImageData: refused picture %dx%d, stride %d, planes %zu/%zu/%zu\n",
                               picture.width, picture.height, picture.lumaStride, picture.y.size(),
                               picture.u.size(), picture.v.size());
        return;
    }
    std::lock_guard lock(_surfaceLock);
    const QRect visible = rect & frameRect();
    if (_frame.isNull() || visible.isEmpty()) {
        return;
    }
    // Straight into the frame: only the visible part of the tile is converted.
    ScaledTarget target;
    target.targetWidth = rect.width();
    target.targetHeight = rect.height();
    target.firstColumn = visible.x() - rect.x();
    target.firstRow = visible.y() - rect.y();
    target.columns = visible.width();
    target.rows = visible.height();
    target.outStride = _frame.bytesPerLine() / static_cast<int>(sizeof(std::uint32_t));
    target.out = reinterpret_cast<std::uint32_t*>(_frame.scanLine(visible.y())) + visible.x();
    convertYuv420ToRgb32Scaled(picture, target);
}

bool FrameDrawingContext::makeImageStream(QByteArray& bytes, std::string_view mimeType) {
    if (mimeType != "image/png") {
        return false;
    }
    QImage copy;
    {
        std::lock_guard lock(_surfaceLock);
        if (_frame.isNull()) {
            return false;
        }
        copy = _frame.copy();
    }
    // Encoding runs outside the surface lock, on the private copy.
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) {
        return false;
    }
    return copy.save(&buffer, "PNG");
}

void FrameDrawingContext::readFrame(const std::function<void(const QImage& frame)>& reader) const {
    std::lock_guard lock(_surfaceLock);
    reader(_frame);
}

}  // namespace screen
