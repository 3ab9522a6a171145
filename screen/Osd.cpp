#include "screen/Osd.h"

#include <QPainter>
#include <algorithm>

#include "screen/TextPainting.h"

namespace screen {

TextOSD::TextOSD(const PaintableResources& resources, const StringFormat& format)
    : _resources(resources), _format(format) {}

void TextOSD::setRect(const QRect& rect) {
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
    _format = format;
    _stale = true;
}

namespace {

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

}  // namespace

void TextOSD::render(const DrawingContext& context) {
    _stale = false;
    _rendered = QImage();
    const QRect area = rect();
    if (_text.isEmpty() || area.width() <= 0 || area.height() <= 0) {
        return;
    }
    const QFont* resourceFont = _resources.font(2);
    const QFont& font = resourceFont != nullptr ? *resourceFont : context.font();
    // Painted into an image of the line's bounds only, as the text covers a small part of a tile.
    const QRect bounds = shadowedStringBounds(area, _text, font, _format);
    if (bounds.isEmpty()) {
        return;
    }
    QImage rendered(bounds.size(), QImage::Format_ARGB32_Premultiplied);
    rendered.fill(Qt::transparent);
    {
        QPainter painter(&rendered);
        painter.translate(-bounds.x(), -bounds.y());
        paintShadowedString(painter, area, _text, _resources.colour(0), _resources.colour(1), font, _format);
    }
    ++_renders;
    // Only the painted pixels are kept, since they are blended after every picture.
    const QRect painted = paintedBounds(rendered);
    if (!painted.isEmpty()) {
        _rendered = rendered.copy(painted);
        _origin = bounds.topLeft() + painted.topLeft();
    }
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

AnimatedIconOSD::AnimatedIconOSD(OsdAnimator& animator) : _animator(animator) {
    _animator.registerDisplay(this);
}

AnimatedIconOSD::~AnimatedIconOSD() {
    _animator.deregisterDisplay(this);
}

void AnimatedIconOSD::setRect(const QRect& rect) {
    std::lock_guard lock(_lock);
    _state.rect = rect;
}

void AnimatedIconOSD::setVisible(bool visible) {
    std::lock_guard lock(_lock);
    _state.visible = visible;
}

QRect AnimatedIconOSD::rect() const {
    std::lock_guard lock(_lock);
    return _state.rect;
}

bool AnimatedIconOSD::isVisible() const {
    std::lock_guard lock(_lock);
    return _state.visible;
}

void AnimatedIconOSD::setImageList(std::shared_ptr<const ImageList> list) {
    if (list == nullptr) {
        return;
    }
    std::lock_guard lock(_lock);
    _state.rect.setSize(list->frameSize());
    _state.list = std::move(list);
    _state.frame = 0;
}

void AnimatedIconOSD::setFrame(int frame) {
    std::lock_guard lock(_lock);
    _state.frame = frame;
}

int AnimatedIconOSD::frame() const {
    std::lock_guard lock(_lock);
    return _state.frame;
}

QSize AnimatedIconOSD::frameSize() const {
    std::lock_guard lock(_lock);
    return _state.list != nullptr ? _state.list->frameSize() : QSize();
}

AnimatedIconOSD::Snapshot AnimatedIconOSD::snapshot() const {
    std::lock_guard lock(_lock);
    return _state;
}

void AnimatedIconOSD::advance() {
    std::lock_guard lock(_lock);
    if (_state.list != nullptr && _state.list->count() > 0) {
        _state.frame = (_state.frame + 1) % _state.list->count();
    }
}

void AnimatedIconOSD::drawSnapshot(DrawingContext& context, const Snapshot& snapshot) {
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

void OsdAnimator::setContext(DrawingContext* context) {
    std::lock_guard lock(_mutex);
    _context = context;
}

void OsdAnimator::startIfIdle() {
    std::lock_guard lock(_mutex);
    if (!isRunning()) {
        {
            std::lock_guard sleeping(_sleepMutex);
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
    LoopingThread::stop();
    std::lock_guard sleeping(_sleepMutex);
    _waking = true;
    _wake.notify_all();
}

void OsdAnimator::resumeIfSuspended() {
    std::lock_guard lock(_mutex);
    if (state() == suspended) {
        resume();
    }
}

void OsdAnimator::registerDisplay(AnimatedIconOSD* display) {
    std::lock_guard lock(_mutex);
    if (_displays.insert(display).second && display->isVisible() && state() == suspended) {
        resume();
    }
}

void OsdAnimator::deregisterDisplay(AnimatedIconOSD* display) {
    std::lock_guard lock(_mutex);
    _displays.erase(display);
}

bool OsdAnimator::step() {
    std::lock_guard lock(_mutex);
    bool metVisible = false;
    if (_context != nullptr) {
        for (AnimatedIconOSD* display : _displays) {
            const AnimatedIconOSD::Snapshot snapshot = display->snapshot();
            if (!snapshot.visible) {
                continue;
            }
            metVisible = true;
            if (snapshot.list == nullptr) {
                continue;
            }
            {
                std::lock_guard drawing(_context->drawingLock());
                AnimatedIconOSD::drawSnapshot(*_context, snapshot);
                _context->update(QRect(snapshot.rect.topLeft(), snapshot.list->frameSize()));
            }
            display->advance();
        }
    }
    if (!metVisible) {
        suspend();
    }
    return metVisible;
}

void OsdAnimator::runOnce() {
    step();
    std::unique_lock sleeping(_sleepMutex);
    _wake.wait_for(sleeping, _interval, [this] { return _waking; });
}

}  // namespace screen
