#include "screen/FrameDrawingContext.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QStringList>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// x * a / 255 in each byte, rounded as the raster engine rounds, (t + t / 256 + 128) / 256, so
// that the direct blits give the very pixels a painter gives.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
    std::uint32_t t = (x & 0x00FF00FFu) * a;
    t = ((t + ((t >> 8) & 0x00FF00FFu) + 0x00800080u) >> 8) & 0x00FF00FFu;
    x = ((x >> 8) & 0x00FF00FFu) * a;
    x = (x + ((x >> 8) & 0x00FF00FFu) + 0x00800080u) & 0xFF00FF00u;
    return x | t;
}

// Source over for a premultiplied pixel: opaque ones replace, transparent ones leave the frame.
inline void blendPixel(std::uint32_t& destination, std::uint32_t source) {
    if (source >= 0xFF000000u) {
        destination = source;
    } else if (source != 0) {
        destination = source + byteMul(destination, 255 - (source >> 24));
    }
}

#if defined(__SSE2__)
// byteMul of eight 16-bit channels (two pixels) by their pixel's 16-bit factors.
inline __m128i byteMul8(__m128i channels, __m128i factors) {
    __m128i t = _mm_mullo_epi16(channels, factors);
    t = _mm_add_epi16(t, _mm_srli_epi16(t, 8));
    t = _mm_add_epi16(t, _mm_set1_epi16(0x80));
    return _mm_srli_epi16(t, 8);
}
#endif

// Source over for one row of premultiplied pixels, four at a time: a cached text or icon is
// mostly transparent or opaque runs, which skip or copy; the rest blend exactly as blendPixel.
void blendRow(std::uint32_t* destination, const std::uint32_t* source, int count) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaqueAlpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= count; i += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(s, zero)) == 0xFFFF) {
            continue;
        }
        auto* to = reinterpret_cast<__m128i*>(destination + i);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(s, opaqueAlpha), opaqueAlpha)) == 0xFFFF) {
            _mm_storeu_si128(to, s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(to);
        // 255 - alpha of each pixel, in both 16-bit halves of its 32 bits, then per channel.
        __m128i inverse = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
        inverse = _mm_or_si128(inverse, _mm_slli_epi32(inverse, 16));
        const __m128i low = byteMul8(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(inverse, inverse));
        const __m128i high = byteMul8(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(inverse, inverse));
        // A 32-bit add, as the scalar rule adds whole pixels.
        _mm_storeu_si128(to, _mm_add_epi32(s, _mm_packus_epi16(low, high)));
    }
#endif
    for (; i < count; ++i) {
        blendPixel(destination[i], source[i]);
    }
}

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

namespace {

QString elidedLine(const QFontMetrics& metrics, const QRect& rect, const QString& text) {
    return metrics.elidedText(text, Qt::ElideRight, rect.width());
}

// The lines of the text that the rectangle holds, each no wider than it, joined by line feeds;
// the last line that fits takes the rest of the text, elided. At least one line.
QString wrappedLines(const QFont& font, const QRect& rect, const QString& text) {
    const QFontMetrics metrics(font);
    const int fitting = std::max(1, (rect.height() + metrics.leading()) / std::max(1, metrics.lineSpacing()));
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(rect.width());
        if (static_cast<int>(lines.size()) + 1 == fitting) {
            lines.push_back(elidedLine(metrics, rect, text.mid(line.textStart()).trimmed()));
            break;
        }
        lines.push_back(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

// The text as it is drawn in the rectangle, and the flags it is drawn with.
QString laidOutText(const QFont& font, const QRect& rect, const QString& text, const StringFormat& format) {
    return format.wrap ? wrappedLines(font, rect, text) : elidedLine(QFontMetrics(font), rect, text);
}

int singleLineFlags(const StringFormat& format) {
    const int alignment = static_cast<int>(alignmentOf(format));
    // Wrapped text comes with its line feeds.
    return format.wrap ? alignment : alignment | Qt::TextSingleLine;
}

constexpr std::array<QPoint, 8> haloOffsets{QPoint(-1, -1), QPoint(0, -1), QPoint(1, -1), QPoint(1, 0),
                                            QPoint(1, 1),   QPoint(0, 1),  QPoint(-1, 1), QPoint(-1, 0)};

// The smallest rectangle holding every pixel that is not fully transparent; empty when none is.
QRect paintedBounds(const QImage& image) {
    const int width = image.width(), height = image.height();
    const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    const auto* pixels = reinterpret_cast<const QRgb*>(image.constBits());
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y) {
        const QRgb* row = pixels + y * stride;
        int first = 0;
        while (first < width && row[first] == 0) {
            ++first;
        }
        if (first == width) {
            continue;
        }
        int last = width - 1;
        while (row[last] == 0) {
            --last;
        }
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// An opaque pen's colour over a pixel at a glyph's coverage, as the raster engine blends it.
inline void blendCoverage(std::uint32_t& destination, std::uint32_t opaqueColour, int coverage) {
    blendPixel(destination, byteMul(opaqueColour, static_cast<std::uint32_t>(coverage)));
}

}  // namespace

RenderedText renderShadowedString(const QRect& rect, const QString& text, Argb colour, Argb shadow,
                                  const QFont& font, const StringFormat& format) {
    if (isEmpty(rect) || text.isEmpty()) {
        return {};
    }
    const QFontMetrics metrics(font);
    const QString line = laidOutText(font, rect, text, format);
    const int flags = singleLineFlags(format);
    // The line's coverage, rasterised once into an image of its laid-out bounds, with a margin of
    // a line's height for glyphs that reach beyond their advances.
    const int margin = metrics.height() + 1;
    const QRect bounds =
        metrics.boundingRect(rect, flags, line).adjusted(-margin, -margin, margin, margin) & rect;
    if (bounds.isEmpty()) {
        return {};
    }
    QImage coverage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    coverage.fill(Qt::transparent);
    {
        QPainter painter(&coverage);
        painter.translate(-bounds.x(), -bounds.y());
        painter.setClipRect(rect);
        painter.setFont(font);
        painter.setPen(opaque(0xFFFFFFFFu));
        painter.drawText(rect, flags, line);
    }
    const QRect glyphs = paintedBounds(coverage);
    if (glyphs.isEmpty()) {
        return {};
    }
    // The coverage with a border of two empty pixels, so that every shifted look-up below is in
    // bounds: glyph pixel (x, y) sits at (x + 2, y + 2).
    const int paddedWidth = glyphs.width() + 4;
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(paddedWidth) * (glyphs.height() + 4));
    for (int y = 0; y < glyphs.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(coverage.constScanLine(glyphs.y() + y)) + glyphs.x();
        std::uint8_t* to = padded.data() + static_cast<std::size_t>(y + 2) * paddedWidth + 2;
        for (int x = 0; x < glyphs.width(); ++x) {
            to[x] = static_cast<std::uint8_t>(qAlpha(row[x]));
        }
    }
    // Each of the eight halo passes paints the same coverage shifted by its offset, and the text
    // pass paints it in place: per pixel, the passes' blends in the painting order. Most pixels
    // are reached by no pass, and a fully covered one is the text's colour whatever lies below.
    std::array<std::ptrdiff_t, 8> shifts{};
    for (std::size_t k = 0; k < haloOffsets.size(); ++k) {
        shifts[k] = -static_cast<std::ptrdiff_t>(haloOffsets[k].y()) * paddedWidth - haloOffsets[k].x();
    }
    const Argb haloColour = shadow | 0xFF000000u, textColour = colour | 0xFF000000u;
    QImage image(glyphs.size() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        auto* out = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        const std::uint8_t* centre = padded.data() + static_cast<std::size_t>(y + 1) * paddedWidth + 1;
        for (int x = 0; x < image.width(); ++x, ++centre) {
            std::uint32_t pixel = 0;
            if (*centre == 255) {
                pixel = textColour;
            } else if ((centre[shifts[0]] | centre[shifts[1]] | centre[shifts[2]] | centre[shifts[3]] |
                        centre[shifts[4]] | centre[shifts[5]] | centre[shifts[6]] | centre[shifts[7]]) != 0) {
                for (const std::ptrdiff_t shift : shifts) {
                    blendCoverage(pixel, haloColour, centre[shift]);
                }
                blendCoverage(pixel, textColour, *centre);
            }
            out[x] = pixel;
        }
    }
    return RenderedText{std::move(image), bounds.topLeft() + glyphs.topLeft() - QPoint(1, 1)};
}

void paintShadowedString(QPainter& painter, const QRect& rect, const QString& text, Argb colour, Argb shadow,
                         const QFont& font, const StringFormat& format) {
    if (isEmpty(rect)) {
        return;
    }
    const QString line = laidOutText(font, rect, text, format);
    const int flags = singleLineFlags(format);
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

QImage FrameDrawingContext::newFrame(QSize size) const {
    if (size.width() <= 0 || size.height() <= 0) {
        return QImage();
    }
    if (size.width() > kMaxFrameSide || size.height() > kMaxFrameSide) {
        fail(12, "no frame that large", std::source_location::current());
    }
    QImage frame(size, QImage::Format_RGB32);
    if (frame.isNull()) {
        fail(12, "no memory for the frame", std::source_location::current());
    }
    frame.fill(0xFF000000u);
    return frame;
}

void FrameDrawingContext::makeFrame() {
    _frame = newFrame(_size);
}

void FrameDrawingContext::init() {
    foundation::MutexLock lock(_surfaceLock);
    makeFrame();
    _initialised = true;
}

void FrameDrawingContext::cleanup() {
    foundation::MutexLock lock(_surfaceLock);
    _initialised = false;
    _frame = QImage();
    _maskedImages.clear();
}

QSize FrameDrawingContext::size() const {
    foundation::MutexLock lock(_surfaceLock);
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
    foundation::MutexLock lock(_surfaceLock);
    if (presenter != nullptr) {
        _presenter = presenter;
    }
    if (size == _size) {
        return;
    }
    // A size the frame cannot have throws here and leaves the frame and its size as they were.
    if (_initialised) {
        _frame = newFrame(size);
    }
    _size = size;
}

void FrameDrawingContext::clear(const QRect& rect) {
    fillRectangle(rect, 0xFF000000u);
}

void FrameDrawingContext::update(const QRect& rect) {
    foundation::MutexLock lock(_surfaceLock);
    const QRect changed = rect & frameRect();
    if (_presenter != nullptr && !changed.isEmpty()) {
        _presenter->invalidate(changed);
    }
}

FrameDrawingContext::Pixels FrameDrawingContext::pixels() {
    // bits() detaches only a frame that someone shares, and nobody does: the frame is never
    // handed out as a copy.
    return Pixels{reinterpret_cast<std::uint32_t*>(_frame.bits()),
                  _frame.bytesPerLine() / static_cast<qsizetype>(sizeof(std::uint32_t))};
}

void FrameDrawingContext::fillClipped(const Pixels& frame, const QRect& rect, Argb colour) const {
    if (rect.isEmpty()) {
        return;
    }
    const QRect visible = rect & frameRect();
    if (visible.isEmpty()) {
        return;
    }
    const std::uint32_t pixel = colour | 0xFF000000u;
    std::uint32_t* row = frame.row(visible.y()) + visible.x();
    for (int y = 0; y < visible.height(); ++y, row += frame.stride) {
        std::fill(row, row + visible.width(), pixel);
    }
}

void FrameDrawingContext::fillRectangle(const QRect& rect, Argb colour) {
    if (isEmpty(rect)) {
        return;
    }
    const int edge = _personality.fillIncludesEdge ? 1 : 0;
    foundation::MutexLock lock(_surfaceLock);
    if (!_frame.isNull()) {
        fillClipped(pixels(), QRect(rect.x(), rect.y(), rect.width() + edge, rect.height() + edge), colour);
    }
}

void FrameDrawingContext::drawRectangle(const QRect& rect, Argb colour) {
    if (isEmpty(rect)) {
        return;
    }
    foundation::MutexLock lock(_surfaceLock);
    if (_frame.isNull()) {
        return;
    }
    // The pixels a cosmetic one-pixel pen outlines: x to x + width and y to y + height, ends
    // included, as four one-pixel fills.
    const int left = rect.x(), top = rect.y(), right = rect.x() + rect.width(),
              bottom = rect.y() + rect.height();
    const Pixels frame = pixels();
    fillClipped(frame, QRect(QPoint(left, top), QPoint(right, top)), colour);
    fillClipped(frame, QRect(QPoint(left, bottom), QPoint(right, bottom)), colour);
    fillClipped(frame, QRect(QPoint(left, top + 1), QPoint(left, bottom - 1)), colour);
    fillClipped(frame, QRect(QPoint(right, top + 1), QPoint(right, bottom - 1)), colour);
}

void FrameDrawingContext::blendClipped(QPoint at, const QImage& image, const QRect& source) {
    // The part of the source that lands on the frame.
    const QRect landed = QRect(at, source.size()) & frameRect();
    if (landed.isEmpty()) {
        return;
    }
    const int sourceX = source.x() + landed.x() - at.x();
    const int sourceY = source.y() + landed.y() - at.y();
    const Pixels frame = pixels();
    const qsizetype sourceStride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(std::uint32_t));
    const auto* from =
        reinterpret_cast<const std::uint32_t*>(image.constBits()) + sourceY * sourceStride + sourceX;
    std::uint32_t* to = frame.row(landed.y()) + landed.x();
    for (int row = 0; row < landed.height(); ++row, from += sourceStride, to += frame.stride) {
        blendRow(to, from, landed.width());
    }
}

void FrameDrawingContext::drawPremultipliedImage(QPoint at, const QImage& image) {
    if (image.isNull()) {
        return;
    }
    if (image.format() != QImage::Format_ARGB32_Premultiplied) {
        drawPremultipliedImage(at, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        return;
    }
    foundation::MutexLock lock(_surfaceLock);
    if (!_frame.isNull()) {
        blendClipped(at, image, image.rect());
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
    foundation::MutexLock lock(_surfaceLock);
    if (_frame.isNull()) {
        return;
    }
    const QImage& masked = maskedImage(*image, key);
    // The common case, an opaque icon drawn one to one, is blended straight into the frame; a
    // scaled or translucent image goes through the painter.
    if (alpha >= 255 && rect.size() == source.size() && masked.rect().contains(source)) {
        blendClipped(rect.topLeft(), masked, source);
        return;
    }
    if (ScopedPainter painter = getDC()) {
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
    foundation::MutexLock lock(_surfaceLock);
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
        foundation::MutexLock lock(_surfaceLock);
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
    foundation::MutexLock lock(_surfaceLock);
    reader(_frame);
}

}  // namespace screen
