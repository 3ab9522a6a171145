#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string_view>

#include "foundation/Exception.h"
#include "foundation/thread/Mutex.h"
#include "screen/ColourConversion.h"

class QPainter;

namespace screen {

class IPresenter;
class FrameDrawingContext;

// A colour 0xAARRGGBB.
using Argb = std::uint32_t;

// How pictures are stored; only YV12 is drawn by drawImageData.
enum ImagePixelFormat : int {
    Yv12 = 1,
    Yuy2 = 2,
    Uyvy = 4,
    Rgb565 = 7,
    Rgb24 = 8,
};

// Bytes per pixel of a format, for sizing picture buffers: 5 gives 1, 8 gives 3, 9 and 10
// give 4, any other value from 1 to 10 gives 2, anything else 0.
int bytesPerPixel(int format);

// Placement of a text in its rectangle, along one axis.
enum class StringAlignment { Near, Center, Far };

struct StringFormat {
    StringAlignment alignment = StringAlignment::Near;      // horizontal
    StringAlignment lineAlignment = StringAlignment::Near;  // vertical
    // The halo texts: false, one line elided at the right; true, broken at word boundaries (or
    // anywhere in a word wider than the rectangle) into the lines the rectangle holds, the last
    // of them elided when more text follows.
    bool wrap = false;
    bool operator==(const StringFormat&) const = default;
};

class DrawingContextException : public foundation::Exception {
public:
    DrawingContextException(int code, std::string_view message,
                            std::source_location where = std::source_location::current()) noexcept;

protected:
    DrawingContextException(const char* name, int code, std::string_view message,
                            std::source_location where) noexcept;
};

// The failure of the overlay and accelerated personalities.
class DirectDrawException : public DrawingContextException {
public:
    DirectDrawException(int code, std::string_view message,
                        std::source_location where = std::source_location::current()) noexcept;
};

// The failure of the software personality.
class GdiException : public DrawingContextException {
public:
    explicit GdiException(int code, std::source_location where = std::source_location::current()) noexcept;
};

// Draws into the frame for as long as it lives, holding the context's surface lock: no other
// thread draws into or reads the frame meanwhile. An empty painter (no frame) draws nothing;
// callers skip their drawing then. A thread that holds one draws only through it.
class ScopedPainter {
public:
    ScopedPainter() = default;
    ScopedPainter(ScopedPainter&& other) noexcept;
    ScopedPainter& operator=(ScopedPainter&& other) noexcept;
    ScopedPainter(const ScopedPainter&) = delete;
    ScopedPainter& operator=(const ScopedPainter&) = delete;
    ~ScopedPainter() { release(); }

    explicit operator bool() const { return _painter != nullptr; }
    QPainter* operator->() const { return _painter; }
    QPainter& operator*() const { return *_painter; }
    // Gives the painter back and releases the surface lock (releaseDC).
    void release();

private:
    friend class FrameDrawingContext;
    ScopedPainter(QPainter* painter, FrameDrawingContext* owner) : _painter(painter), _owner(owner) {}

    QPainter* _painter = nullptr;
    FrameDrawingContext* _owner = nullptr;
};

// The drawing back end of the tiled screen: an off-screen frame of the view's size that the
// screen, its tiles and the on-screen displays draw into from the UI thread, the media
// threads and the animator, and that a presenter shows.
//
// Locks: the drawing lock is recursive; no operation takes it, callers hold it around a
// sequence of calls that must not interleave with another thread's (a picture and its
// displays, an animation step, a resize). Every operation holds the surface lock, which is
// recursive too and is always the last lock taken. The drawing lock comes before it.
class DrawingContext {
public:
    virtual ~DrawingContext() = default;
    DrawingContext(const DrawingContext&) = delete;
    DrawingContext& operator=(const DrawingContext&) = delete;

    // Makes the frame for the current size; throws the personality's exception when it cannot.
    virtual void init() = 0;
    // Drops the frame; init may follow again.
    virtual void cleanup() = 0;
    // A painter on the frame, holding the surface lock until released; empty without a frame.
    virtual ScopedPainter getDC() = 0;
    // A non-null presenter replaces the current one (it must outlive its installation); the
    // same size keeps the frame, another size makes a new black frame. A size the frame cannot
    // have throws DrawingContextException and leaves the frame and its size as they were.
    virtual void resize(QSize size, IPresenter* presenter) = 0;
    virtual void clear(const QRect& rect) = 0;
    void clear() { clear(QRect(QPoint(0, 0), size())); }
    // Tells the presenter that the rectangle changed; it repaints later, never from here.
    virtual void update(const QRect& rect) = 0;
    void update() { update(QRect(QPoint(0, 0), size())); }
    virtual void fillRectangle(const QRect& rect, Argb colour) = 0;
    // A one-pixel outline on the pixels x to x + width and y to y + height, ends included.
    virtual void drawRectangle(const QRect& rect, Argb colour) = 0;
    // Word-wrapped text clipped to the rectangle; a null font means the default font, a null
    // format top-left.
    virtual void drawString(const QRect& rect, const QString& text, Argb colour, const QFont* font,
                            const StringFormat* format) = 0;
    // One line, no mnemonics, elided at the right, with a one-pixel halo in the shadow colour.
    virtual void drawShadowedString(const QRect& rect, const QString& text, Argb colour, Argb shadow,
                                    const QFont* font, const StringFormat& format) = 0;
    // Pixels whose RGB equals the key are skipped; the image's own alpha is scaled by alpha/255.
    virtual void drawImage(const QRect& rect, const QImage* image, const QRect& source, Argb key,
                           int alpha) = 0;
    void drawImage(const QRect& rect, const QImage* image, Argb key, int alpha);
    // The bitmap flattened over opaque black, stretched at alpha 255 or blended with alpha.
    virtual void drawBitmap(const QRect& rect, const QImage* bitmap, const QRect& source, int alpha) = 0;
    void drawBitmap(const QRect& rect, const QImage* bitmap, int alpha);
    // A premultiplied ARGB image (other formats are converted) drawn one to one with its
    // top-left corner at `at`, over the frame: the cached renderings of the displays.
    virtual void drawPremultipliedImage(QPoint at, const QImage& image) = 0;
    // One decoded picture stretched into rect; only format 1 (YV12) is drawn. Odd, empty or
    // short pictures draw nothing and are traced.
    virtual void drawImageData(const QRect& rect, const YuvPlanes& picture, int format) = 0;
    // Encodes the frame as the MIME type says into bytes; only "image/png" is known.
    virtual bool makeImageStream(QByteArray& bytes, std::string_view mimeType) = 0;

    // Reads the frame under the surface lock; the image must not be kept beyond the call.
    virtual void readFrame(const std::function<void(const QImage& frame)>& reader) const = 0;

    foundation::Mutex& drawingLock() RETURN_CAPABILITY(_drawingLock) { return _drawingLock; }
    int pixelFormat() const { return _pixelFormat; }
    virtual QSize size() const = 0;
    const QFont& font() const { return _font; }

protected:
    explicit DrawingContext(int pixelFormat);

private:
    // Names the drawing lock in its lock order.
    friend class OsdAnimator;
    foundation::Mutex _drawingLock;
    int _pixelFormat;
    QFont _font;
};

}  // namespace screen
