#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "foundation/thread/Mutex.h"
#include "kit/LoopingThread.h"
#include "screen/DrawingContext.h"
#include "screen/PaintableResources.h"

namespace screen {

// An element that a camera tile draws over its background or picture. The tile owns it and
// changes and draws it under the tile's mutex (the animation is also read by the animator).
class OSD {
public:
    virtual ~OSD() = default;
    virtual void draw(DrawingContext& context) = 0;

    virtual void setRect(const QRect& rect) { _rect = rect; }
    virtual void setVisible(bool visible) { _visible = visible; }
    virtual QRect rect() const { return _rect; }
    virtual bool isVisible() const { return _visible; }

private:
    QRect _rect;
    bool _visible = false;
};

// Text with a one-pixel halo: colour 0 the text, colour 1 the halo, font 2 of its resources.
// The rendered text is kept and only rendered again when the text, rectangle, colours, font or
// format change, so drawing it after every picture is one blit.
class TextOSD final : public OSD {
public:
    TextOSD(const PaintableResources& resources, const StringFormat& format);

    void draw(DrawingContext& context) override;
    void setRect(const QRect& rect) override;
    void setText(const QString& text);
    const QString& text() const { return _text; }
    void setResources(const PaintableResources& resources);
    void setFormat(const StringFormat& format);
    // How often the text was rendered (not merely blitted); for tests and the benchmark.
    int renderCount() const { return _renders; }

private:
    void render(const DrawingContext& context);

    PaintableResources _resources;
    StringFormat _format;
    QString _text;
    QImage _rendered;  // the painted part of rect grown by the halo's pixel, premultiplied
    QPoint _origin;    // where _rendered goes in the frame
    bool _stale = true;
    int _renders = 0;
};

// An image drawn one to one at its rectangle, pixels of the key colour left out.
class IconOSD final : public OSD {
public:
    void draw(DrawingContext& context) override;
    // A null image is ignored.
    void setImage(const QImage* image, Argb key);
    bool hasImage() const { return !_image.isNull(); }

private:
    QImage _image;
    Argb _key = 0xFF000000;
};

class OsdAnimator;

// The frames of an image list, stepped by the animator while visible, drawn into the context of
// the Screen that owns it. Registers with its animator when made and leaves it when destroyed,
// so the animator never touches a destroyed display. Its state sits under a small leaf lock,
// read by the animator without the tile's.
class AnimatedIconOSD final : public OSD {
public:
    struct Snapshot {
        QRect rect;
        bool visible = false;
        std::shared_ptr<const ImageList> list;
        int frame = 0;
    };

    AnimatedIconOSD(OsdAnimator& animator, DrawingContext& context);
    ~AnimatedIconOSD() override;
    AnimatedIconOSD(const AnimatedIconOSD&) = delete;
    AnimatedIconOSD& operator=(const AnimatedIconOSD&) = delete;

    void draw(DrawingContext& context) override;
    void setRect(const QRect& rect) override;
    void setVisible(bool visible) override;
    QRect rect() const override;
    bool isVisible() const override;
    // Takes the list, the size of its first frame and its count; null is ignored.
    void setImageList(std::shared_ptr<const ImageList> list);
    void setFrame(int frame);
    int frame() const;
    QSize frameSize() const;

    Snapshot snapshot() const;
    // Draws the frame a snapshot names.
    static void drawSnapshot(DrawingContext& context, const Snapshot& snapshot);
    // The next frame, back to 0 after the last.
    void advance();

private:
    OsdAnimator& _animator;
    mutable foundation::LeafMutex _lock;
    Snapshot _state GUARDED_BY(_lock);
};

// Steps every visible connecting animation every interval and suspends itself when none is
// visible. One process-wide instance serves every Screen of the process (tests make their own):
// each Screen attaches its drawing context, and each animation draws into the context it was
// made for, while that context is attached. Lock order: the animator's mutex, then the
// context's drawing lock, then the surface lock; tiles resume it only while holding none of
// their own locks.
class OsdAnimator final : public netkit::LoopingThread {
public:
    static OsdAnimator& instance();

    explicit OsdAnimator(std::string_view name = "AnimatedIconOSD::Animator",
                         std::chrono::milliseconds interval = std::chrono::milliseconds(150));
    ~OsdAnimator() override;

    // A Screen's context joins: the animations made for it are drawn from the next pass on.
    void attach(DrawingContext* context);
    // The context leaves once a pass drawing into it ended; when it was the last, the thread is
    // stopped and waited for. Only the context's own animations stop being drawn.
    void detach(DrawingContext* context);
    // Starts the thread unless it runs.
    void startIfIdle();
    // Stops the thread and waits for it.
    void stopAndJoin();
    // Resumes the thread when it suspended itself; called after a display became visible.
    void resumeIfSuspended();
    void stop() override;

    // One pass: draws and advances every visible animation of an attached context; suspends the
    // thread when none was met. Answers whether a visible animation was met.
    bool step();

    void registerDisplay(AnimatedIconOSD* display, DrawingContext* context);
    void deregisterDisplay(AnimatedIconOSD* display);

    // Named by the locks that come before it in the lock order (a Screen's caller's own lock);
    // nothing outside the animator takes it.
    foundation::Mutex& mutex() RETURN_CAPABILITY(_mutex) { return _mutex; }

protected:
    void runOnce() override;

private:
    // Around attach, detach and starting, so that a last detach and a new Screen's start do not
    // interleave; held while the thread is joined.
    foundation::Mutex _lifecycleMutex ACQUIRED_BEFORE(_mutex);
    // Held for a whole step, while the displays are asked and drawn (so no leaf).
    foundation::Mutex _mutex ACQUIRED_BEFORE(DrawingContext::_drawingLock);
    std::set<DrawingContext*> _contexts GUARDED_BY(_mutex);
    std::map<AnimatedIconOSD*, DrawingContext*> _displays GUARDED_BY(_mutex);
    const std::chrono::milliseconds _interval;
    foundation::LeafMutex _sleepMutex;
    std::condition_variable _wake;
    bool _waking GUARDED_BY(_sleepMutex) = false;
};

}  // namespace screen
