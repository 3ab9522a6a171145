/*
 * Draws text, icons and stepped animations over a frame, and runs the thread that moves the
 * animations on. Text setters only mark the text stale; the next visible draw renders it once, and
 * later draws blit the kept image. An animation's state is copied out under its leaf lock, so its
 * owner's draw and the animator's pass both paint from a snapshot without holding that lock. A
 * pass paints the visible displays of attached contexts and then advances them.
 */
#include "screen/Osd.h"

#include "screen/TextPainting.h"

namespace screen {

TextOSD::TextOSD(const PaintableResources& resources, const StringFormat& format)
    : _resources(resources), _format(format) {}

void TextOSD::setRect(const QRect& rect) {
    // A move without a change of size also counts, since the kept origin belongs to the old
    // rectangle.
    if (rect != OSD::rect()) {
        OSD::setRect(rect);
        _stale = true;
    }
}

void TextOSD::setText(const QString& text) {
    if (text != _text) {
        _text = text;
        _stale = true;
    }
}

void TextOSD::setResources(const PaintableResources& resources) {
    _resources = resources;
    _stale = true;
}

void TextOSD::setFormat(const StringFormat& format) {
    if (format != _format) {
        _format = format;
        _stale = true;
    }
}

void TextOSD::render(const DrawingContext& context) {
    // Cleared before the early return, so empty text or an empty area leaves a null image that
    // draw skips without rendering again.
    _stale = false;
    _rendered = QImage();
    const QRect area = rect();
    if (_text.isEmpty() || area.width() <= 0 || area.height() <= 0) {
        return;
    }
    const QFont* resourceFont = _resources.font(2);
    RenderedText rendered =
        renderShadowedString(area, _text, _resources.colour(0), _resources.colour(1),
                             resourceFont != nullptr ? *resourceFont : context.font(), _format);
    ++_renders;
    // Kept cut to the painted pixels, since they are blended after every picture.
    _rendered = std::move(rendered.image);
    _origin = rendered.origin;
}

void TextOSD::draw(DrawingContext& context) {
    if (!isVisible()) {
        return;
    }
    if (_stale) {
        render(context);
    }
    if (!_rendered.isNull()) {
        context.drawPremultipliedImage(_origin, _rendered);
    }
}

void IconOSD::setImage(const QImage* image, Argb key) {
    // A null or empty image leaves the former picture, key and size in place.
    if (image != nullptr && !image->isNull()) {
        _image = *image;
        _key = key;
        setRect(QRect(rect().topLeft(), _image.size()));
    }
}

void IconOSD::draw(DrawingContext& context) {
    if (isVisible() && !_image.isNull()) {
        context.drawImage(rect(), &_image, _key, 255);
    }
}

AnimatedIconOSD::AnimatedIconOSD(OsdAnimator& animator, DrawingContext& context) : _animator(animator) {
    _animator.registerDisplay(this, &context);
}

AnimatedIconOSD::~AnimatedIconOSD() {
    // Waits for a running pass to end, so the caller must not hold the context's drawing lock,
    // which that pass may be waiting for.
    _animator.deregisterDisplay(this);
}

void AnimatedIconOSD::setRect(const QRect& rect) {
    foundation::LeafLock lock(_lock);
    _state.rect = rect;
}

void AnimatedIconOSD::setVisible(bool visible) {
    foundation::LeafLock lock(_lock);
    _state.visible = visible;
}

QRect AnimatedIconOSD::rect() const {
    foundation::LeafLock lock(_lock);
    return _state.rect;
}

bool AnimatedIconOSD::isVisible() const {
    foundation::LeafLock lock(_lock);
    return _state.visible;
}

void AnimatedIconOSD::setImageList(std::shared_ptr<const ImageList> list) {
    if (list == nullptr) {
        return;
    }
    foundation::LeafLock lock(_lock);
    // The size is read before the move below empties the pointer.
    _state.rect.setSize(list->frameSize());
    _state.list = std::move(list);
    _state.frame = 0;
}

void AnimatedIconOSD::setFrame(int frame) {
    foundation::LeafLock lock(_lock);
    _state.frame = frame;
}

int AnimatedIconOSD::frame() const {
    foundation::LeafLock lock(_lock);
    return _state.frame;
}

QSize AnimatedIconOSD::frameSize() const {
    foundation::LeafLock lock(_lock);
    return _state.list != nullptr ? _state.list->frameSize() : QSize();
}

AnimatedIconOSD::Snapshot AnimatedIconOSD::snapshot() const {
    foundation::LeafLock lock(_lock);
    // The copy shares ownership of the list, so its frames outlive a setImageList made while they
    // are drawn.
    return _state;
}

void AnimatedIconOSD::advance() {
    foundation::LeafLock lock(_lock);
    // An empty list would make the remainder divide by zero. With 8 frames, frame 7 goes to (7 +
    // 1) % 8 = 0.
    if (_state.list != nullptr && _state.list->count() > 0) {
        _state.frame = (_state.frame + 1) % _state.list->count();
    }
}

void AnimatedIconOSD::drawSnapshot(DrawingContext& context, const Snapshot& snapshot) {
    // setFrame stores any index unchecked, so the range is tested here.
    if (!snapshot.visible || snapshot.list == nullptr || snapshot.frame < 0 ||
        snapshot.frame >= snapshot.list->count()) {
        return;
    }
    const QImage& frame = snapshot.list->frame(snapshot.frame);
    // The list's frames carry their transparency already; the key only has to match nothing
    // else, and magenta is the list's own key.
    context.drawImage(QRect(snapshot.rect.topLeft(), frame.size()), &frame, 0xFFFF00FF, 255);
}

void AnimatedIconOSD::draw(DrawingContext& context) {
    drawSnapshot(context, snapshot());
}

OsdAnimator& OsdAnimator::instance() {
    static OsdAnimator animator;
    return animator;
}

OsdAnimator::OsdAnimator(std::string_view name, std::chrono::milliseconds interval)
    : LoopingThread(name), _interval(interval) {}

OsdAnimator::~OsdAnimator() {
    stopAndJoin();
}

void OsdAnimator::attach(DrawingContext* context) {
    foundation::MutexLock lifecycle(_lifecycleMutex);
    foundation::MutexLock lock(_mutex);
    _contexts.insert(context);
}

void OsdAnimator::detach(DrawingContext* context) {
    foundation::MutexLock lifecycle(_lifecycleMutex);
    bool last;
    {
        foundation::MutexLock lock(_mutex);
        _contexts.erase(context);
        last = _contexts.empty();
    }
    // Joined with the animator's mutex released, because the pass being waited for may need it to
    // finish.
    if (last) {
        stopAndJoin();
    }
}

void OsdAnimator::startIfIdle() {
    foundation::MutexLock lifecycle(_lifecycleMutex);
    foundation::MutexLock lock(_mutex);
    if (!isRunning()) {
        {
            foundation::LeafLock sleeping(_sleepMutex);
            // stop leaves this set; without the reset the wait in runOnce would return at once and
            // passes would follow without a pause.
            _waking = false;
        }
        start();
    }
}

void OsdAnimator::stopAndJoin() {
    stop();
    join();
}

void OsdAnimator::stop() {
    // The stop is requested before the sleeper is woken, so that the woken loop finds it.
    LoopingThread::stop();
    foundation::LeafLock sleeping(_sleepMutex);
    _waking = true;
    _wake.notify_all();
}

void OsdAnimator::resumeIfSuspended() {
    // A pass holds this mutex through its suspend, so a display shown during that pass is not
    // missed.
    foundation::MutexLock lock(_mutex);
    if (state() == suspended) {
        resume();
    }
}

void OsdAnimator::registerDisplay(AnimatedIconOSD* display, DrawingContext* context) {
    foundation::MutexLock lock(_mutex);
    if (_displays.emplace(display, context).second && display->isVisible() && state() == suspended) {
        resume();
    }
}

void OsdAnimator::deregisterDisplay(AnimatedIconOSD* display) {
    foundation::MutexLock lock(_mutex);
    _displays.erase(display);
}

bool OsdAnimator::step() {
    foundation::MutexLock lock(_mutex);
    bool metVisible = false;
    for (const auto& [display, context] : _displays) {
        if (_contexts.count(context) == 0) {
            continue;  // its Screen is not attached (yet, or any more)
        }
        const AnimatedIconOSD::Snapshot snapshot = display->snapshot();
        if (!snapshot.visible) {
            continue;
        }
        // Set before the list check, so a visible display without a list still keeps the thread
        // from suspending.
        metVisible = true;
        if (snapshot.list == nullptr) {
            continue;
        }
        {
            foundation::MutexLock drawing(context->drawingLock());
            AnimatedIconOSD::drawSnapshot(*context, snapshot);
            context->update(QRect(snapshot.rect.topLeft(), snapshot.list->frameSize()));
        }
        // Steps the live state, not the snapshot, so a frame or list set during the drawing is
        // kept.
        display->advance();
    }
    if (!metVisible) {
        suspend();
    }
    return metVisible;
}

void OsdAnimator::runOnce() {
    step();
    // The pause follows the pass, so an interval of 150 ms and a pass of 10 ms change the frame
    // about every 160 ms.
    foundation::LeafLock sleeping(_sleepMutex);
    sleeping.waitFor(_wake, _interval, [this]() REQUIRES(_sleepMutex) { return _waking; });
}

}  // namespace screen
