/*
 * Holds the drawing parts that work without touching a frame: the default font, pixel sizes, the
 * exception classes, the painter handle and the short draw overloads. A ScopedPainter pairs a
 * painter with the owner that lent it, and giving it back goes through the owner's releasePainter,
 * which also unlocks the surface. The short overloads take the whole image as source and pass on
 * to the virtual ones.
 */
#include "screen/DrawingContext.h"

#include <QFontInfo>
#include <utility>

#include "screen/FrameDrawingContext.h"

namespace screen {

namespace {

// "Segoe UI" 9 pt where the family exists, else the generic sans-serif family at that size.
QFont defaultFont() {
    const QString family = QStringLiteral("Segoe UI");
    QFont font(family, 9);
    // QFont keeps the family it was asked for, while QFontInfo reports the one actually matched,
    // so a difference means the family was substituted.
    if (QFontInfo(font).family() == family) {
        return font;
    }
    QFont sans(QStringLiteral("sans-serif"), 9);
    sans.setStyleHint(QFont::SansSerif);
    return sans;
}

}  // namespace

int bytesPerPixel(int format) {
    if (format < 1 || format > 10) {
        return 0;
    }
    switch (format) {
        case 5:
            return 1;
        case 8:
            return 3;
        case 9:
        case 10:
            return 4;
        default:
            return 2;
    }
}

DrawingContextException::DrawingContextException(int code, std::string_view message,
                                                 std::source_location where) noexcept
    : Exception("DrawingContextException", code, message, where) {}

DrawingContextException::DrawingContextException(const char* name, int code, std::string_view message,
                                                 std::source_location where) noexcept
    : Exception(name, code, message, where) {}

DirectDrawException::DirectDrawException(int code, std::string_view message,
                                         std::source_location where) noexcept
    : DrawingContextException("DirectDrawException", code, message, where) {}

GdiException::GdiException(int code, std::source_location where) noexcept
    : DrawingContextException("GdiException", code, {}, where) {}

// The source is left with null pointers, so its destructor releases nothing and the surface lock
// is given back once.
ScopedPainter::ScopedPainter(ScopedPainter&& other) noexcept
    : _painter(std::exchange(other._painter, nullptr)), _owner(std::exchange(other._owner, nullptr)) {}

ScopedPainter& ScopedPainter::operator=(ScopedPainter&& other) noexcept {
    if (this != &other) {
        // Whatever this handle still holds goes back first; overwriting the pointers would leave
        // its lock held.
        release();
        _painter = std::exchange(other._painter, nullptr);
        _owner = std::exchange(other._owner, nullptr);
    }
    return *this;
}

void ScopedPainter::release() {
    if (_owner != nullptr) {
        // The owner is cleared before the call, so a second release, such as the destructor's
        // after an explicit one, does nothing.
        std::exchange(_owner, nullptr)->releasePainter();
        _painter = nullptr;
    }
}

DrawingContext::DrawingContext(int pixelFormat) : _pixelFormat(pixelFormat), _font(defaultFont()) {}

void DrawingContext::drawImage(const QRect& rect, const QImage* image, Argb key, int alpha) {
    if (image != nullptr) {
        drawImage(rect, image, image->rect(), key, alpha);
    }
}

void DrawingContext::drawBitmap(const QRect& rect, const QImage* bitmap, int alpha) {
    if (bitmap != nullptr) {
        drawBitmap(rect, bitmap, bitmap->rect(), alpha);
    }
}

}  // namespace screen
