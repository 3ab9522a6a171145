#pragma once

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include "foundation/thread/Mutex.h"
#include "screen/DrawingContext.h"

namespace screen {

// The pixel rules in which the drawing modes differ.
struct DrawingPersonality {
    int pixelFormat = 0;
    // fillRectangle and clear of {x, y, w, h} paint w + 1 by h + 1 pixels instead of w by h.
    bool fillIncludesEdge = false;
    // drawBitmap at alpha 255 copies instead of stretching when the sizes are equal.
    bool copiesEqualSizes = false;
};

// The one implementation of the drawing context: an RGB32 QImage painted with QPainter, every
// painter and every direct write holding the surface lock. Fills, outlines, pictures and
// one-to-one opaque image blits write the frame's rows directly, with the pixels a painter would
// give: a picture's displays are drawn after every picture, and a painter's set-up costs more
// than their pixels. Direct writes ignore the clip of a painter that the thread holds. The frame
// is never handed out as a QImage copy (implicit sharing would make the next painter detach into
// a copy of the frame). The presenter is borrowed and must outlive its installation.
class FrameDrawingContext : public DrawingContext {
public:
    ~FrameDrawingContext() override;

    void init() override;
    void cleanup() override;
    // The painter it answers holds the surface lock until it goes.
    ScopedPainter getDC() override NO_THREAD_SAFETY_ANALYSIS;
    void resize(QSize size, IPresenter* presenter) override;
    using DrawingContext::clear;
    void clear(const QRect& rect) override;
    using DrawingContext::update;
    void update(const QRect& rect) override;
    void fillRectangle(const QRect& rect, Argb colour) override;
    void drawRectangle(const QRect& rect, Argb colour) override;
    void drawString(const QRect& rect, const QString& text, Argb colour, const QFont* font,
                    const StringFormat* format) override;
    void drawShadowedString(const QRect& rect, const QString& text, Argb colour, Argb shadow,
                            const QFont* font, const StringFormat& format) override;
    using DrawingContext::drawImage;
    void drawImage(const QRect& rect, const QImage* image, const QRect& source, Argb key, int alpha) override;
    using DrawingContext::drawBitmap;
    void drawBitmap(const QRect& rect, const QImage* bitmap, const QRect& source, int alpha) override;
    void drawPremultipliedImage(QPoint at, const QImage& image) override;
    void drawImageData(const QRect& rect, const YuvPlanes& picture, int format) override;
    bool makeImageStream(QByteArray& bytes, std::string_view mimeType) override;
    void readFrame(const std::function<void(const QImage& frame)>& reader) const override;
    QSize size() const override;

protected:
    FrameDrawingContext(QSize size, IPresenter* presenter, DrawingPersonality personality);
    // Throws the personality's exception class.
    [[noreturn]] virtual void fail(int code, std::string_view message, std::source_location where) const = 0;

private:
    friend class ScopedPainter;
    // Names the surface lock in its lock order.
    friend class CameraLayer;
    // Ends the hold of the surface lock that getDC began.
    void releasePainter() NO_THREAD_SAFETY_ANALYSIS;
    // The longest side of a frame: four 4K monitors in a row fit. Past it a frame of a few
    // gigabytes would be allocated and filled before anything could refuse it.
    static constexpr int kMaxFrameSide = 16384;
    // A black frame of the size (null for an empty size); throws through fail when it cannot be
    // made.
    QImage newFrame(QSize size) const;
    void makeFrame() REQUIRES(_surfaceLock);
    QRect frameRect() const REQUIRES(_surfaceLock) { return QRect(QPoint(0, 0), _size); }
    const QImage& maskedImage(const QImage& image, Argb key) REQUIRES(_surfaceLock);
    // The direct writes, under the surface lock and with a frame; each clips to the frame.
    struct Pixels {
        std::uint32_t* first;
        qsizetype stride;  // in pixels
        std::uint32_t* row(int y) const { return first + y * stride; }
    };
    Pixels pixels() REQUIRES(_surfaceLock);
    void fillClipped(const Pixels& frame, const QRect& rect, Argb colour) const REQUIRES(_surfaceLock);
    // The source rectangle of a premultiplied ARGB32 image blended one to one at `at`.
    void blendClipped(QPoint at, const QImage& image, const QRect& source) REQUIRES(_surfaceLock);

    DrawingPersonality _personality;
    mutable foundation::Mutex _surfaceLock;
    QSize _size GUARDED_BY(_surfaceLock);
    IPresenter* _presenter GUARDED_BY(_surfaceLock);
    bool _initialised GUARDED_BY(_surfaceLock) = false;
    QImage _frame GUARDED_BY(_surfaceLock);
    // The painter of the thread that holds the surface lock, shared by nested getDC calls.
    std::optional<QPainter> _painter GUARDED_BY(_surfaceLock);
    int _painterDepth GUARDED_BY(_surfaceLock) = 0;
    // Key-masked copies of images, by the image's cache key and the key colour.
    std::map<std::pair<std::int64_t, Argb>, QImage> _maskedImages GUARDED_BY(_surfaceLock);
};

}  // namespace screen
