#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <atomic>
#include <memory>

#include "foundation/DateTime.h"
#include "foundation/thread/Mutex.h"
#include "screen/DrawingContext.h"
#include "screen/FrameDrawingContext.h"
#include "screen/Osd.h"
#include "screen/PaintableResources.h"
#include "screen/TimePatterns.h"

namespace screen {

// What a tile draws into and asks to redraw regions of.
class Container {
public:
    virtual ~Container() = default;
    virtual DrawingContext& context() = 0;
    virtual void redraw(const QRect& rect) = 0;
    virtual void redrawAll() = 0;
};

// One tile of the Screen: a camera's state, title and time, its background, displays and
// border, and its pictures. Every operation takes the tile's mutex; the operations that draw
// expect the caller to hold the context's drawing lock already (lock order: drawing lock, then
// one tile mutex, then the surface lock). Operations that may show the connecting animation
// answer true; the caller then resumes the animator once it holds none of these locks.
class CameraLayer {
public:
    // Tile resources: colours 0 to 6 and font 7.
    CameraLayer(Container& owner, int index, const PaintableResources& resources, OsdAnimator& animator);
    CameraLayer(const CameraLayer&) = delete;
    CameraLayer& operator=(const CameraLayer&) = delete;

    // A tile's connection state: what it shows. Other values show neither icon nor pictures.
    static constexpr int kDisconnected = 0;  // the disconnected icon
    static constexpr int kConnecting = 2;    // the connecting animation
    static constexpr int kConnected = 3;     // the pictures

    struct State {
        int status = 1;
        int connectionState = kDisconnected;
        int covert = 0;
        bool pictureShown = false;
        bool ptzAvailable = false;
        bool voiceAvailable = false;
        bool marked = false;
        bool dragOver = false;
        QString title;
        foundation::DateTime time;
        QString timeText;
        QString titleText;  // what the title display shows
        QString note;       // shown in the title's place while not empty: why the tile waits
        bool titleVisible = false, timeVisible = false, ptzVisible = false, disconnectedVisible = false,
             connectingVisible = false;
    };
    State state() const;

    QRect rect() const;
    bool isVisible() const { return _visible.load(std::memory_order_acquire); }
    int index() const { return _index; }

    void redraw();
    void refresh();
    void setRect(const QRect& rect);
    [[nodiscard]] bool setVisible(bool visible);
    [[nodiscard]] bool setStatus(int status);
    [[nodiscard]] bool setConnectionState(int state);
    [[nodiscard]] bool setCovert(int covert);
    [[nodiscard]] bool setPtzAvailable(bool available);
    void setVoiceAvailable(bool available);
    void setTitle(const QString& title);
    // A text the title display shows instead of the number or title (empty: none); the title
    // reset (0x40) clears it.
    void setNote(const QString& note);
    // Answers whether the tile is at covert level 1, where nothing else redraws the time.
    bool setTime(const foundation::DateTime& time);
    void setPtzIcon(const QImage* image, Argb key);
    void setDisconnectedIcon(const QImage* image, Argb key);
    void setConnectingAnimation(std::shared_ptr<const ImageList> list);
    // Draws the picture when the tile is visible, shows video, is connected and not covert;
    // then has the owner redraw the tile's displays and border over it. Holds the drawing lock.
    bool drawImage(const YuvPlanes& picture);
    [[nodiscard]] bool swapWith(CameraLayer& other);
    // Both walk the ring with no tile mutex held, unmarking the others.
    void setMarked(bool marked);
    void setDragOver(bool dragOver);
    // The reset flags 0x01 to 0x40; then a refresh by the caller.
    [[nodiscard]] bool reset(int flags);

    void setNext(CameraLayer* next) { _next = next; }

private:
    bool updateDisplayVisibility() REQUIRES(_mutex);
    void setTitleRect() REQUIRES(_mutex);
    void formatTime() REQUIRES(_mutex);
    void drawBackground() REQUIRES(_mutex);
    void drawDisplays() REQUIRES(_mutex);
    void drawBorder() REQUIRES(_mutex);
    void redrawLocked() REQUIRES(_mutex);

    Container& _owner;
    const int _index;
    PaintableResources _resources;
    mutable foundation::Mutex _mutex ACQUIRED_AFTER(_owner.context().drawingLock())
        ACQUIRED_BEFORE(FrameDrawingContext::_surfaceLock);
    std::atomic<bool> _visible{false};
    QRect _rect GUARDED_BY(_mutex);
    State _state GUARDED_BY(_mutex);
    TextOSD _titleDisplay GUARDED_BY(_mutex);
    TextOSD _timeDisplay GUARDED_BY(_mutex);
    IconOSD _ptzIcon GUARDED_BY(_mutex);
    IconOSD _disconnectedIcon GUARDED_BY(_mutex);
    AnimatedIconOSD _connectingAnimation GUARDED_BY(_mutex);
    // The inputs of the last time text, so that a picture of the same second formats nothing.
    std::shared_ptr<const TimePatterns> _timePatterns GUARDED_BY(_mutex);
    bool _timeWithDate GUARDED_BY(_mutex) = false;
    std::string _timeBuffer GUARDED_BY(_mutex);
    CameraLayer* _next = nullptr;
};

// The camera grid: a drawing context the size of the view split into pages of 1x1 to 8x8
// tiles. Only the UI thread calls its operations, but for three that other threads call too:
// drawCameraImage and setCameraTime from the media threads, and resetCameras from the playback
// client's threads when a jump starts or a played stream is not found. Those three take the
// drawing lock and the tile mutexes they need themselves. Lock order for every thread, declared on each lock
// for the thread-safety build: a caller's own lock taken around several operations (the control's screen
// mutex), the animator's mutex, the drawing lock, at most one tile mutex, the surface lock. The presenter is
// borrowed and must outlive its installation.
class Screen final : public Container {
public:
    static constexpr int tileCount = 98;
    static constexpr int maxCameras = 64;

    // Resources: colours 0 to 7, font 8, images 9 and 10, image list 11. Throws the drawing
    // context's exception when its init fails; nothing of the Screen remains then.
    Screen(IPresenter* presenter, QSize size, const PaintableResources& resources, int cameraCount,
           int selected, int layout, int drawingMode, OsdAnimator& animator = OsdAnimator::instance());
    ~Screen() override;

    DrawingContext& context() override { return *_context; }
    void redraw(const QRect& rect) override;
    void redrawAll() override;

    int cameraAt(QPoint point) const;
    QString cameraTitle(int n) const;
    void setCameraCount(int n);
    void selectCamera(int n);
    void setLayout(int n);
    void setDragOver(int n);
    void clearDragOver();
    void setDragHover(bool hover);
    void markCamera(int n);
    void unmarkAll();
    void setConnectionState(int state, int n);
    void setCameraStatus(int status, int n);
    void setCovert(int covert, int n);
    void setPtzAvailable(bool available, int n);
    void setVoiceAvailable(bool available, int n);
    void setCameraTitle(int n, const QString& text);
    // The tile's note (CameraLayer::setNote), redrawn when visible.
    void setCameraNote(int n, const QString& text);
    void setCameraTime(const foundation::DateTime& time, int n);
    void drawCameraImage(int n, const YuvPlanes& picture);
    void resetCameras(int flags);
    void resetCamera(int flags, int n);
    void resize(QSize size, IPresenter* presenter);
    void swapCameras(int a, int b);

    int cameraCount() const { return _cameraCount; }
    int selected() const { return _selected; }
    int layout() const { return _layout; }
    QRect rect() const;
    const CameraLayer& tile(int i) const { return *_tiles.at(static_cast<std::size_t>(i)); }
    // The grid size of a layout: n + 1 for 0 to 7, else 4.
    static int gridOf(int layout) { return layout >= 0 && layout <= 7 ? layout + 1 : 4; }

private:
    CameraLayer& tileAt(int i) { return *_tiles[static_cast<std::size_t>(i)]; }
    void layoutTiles(int layout) REQUIRES(_context->drawingLock());
    bool updateVisibility(int layout, int selected);
    void refreshVisibleTiles();
    void resumeAnimator(bool wake);

    OsdAnimator& _animator;
    PaintableResources _resources;
    std::unique_ptr<DrawingContext> _context;
    std::array<std::unique_ptr<CameraLayer>, tileCount> _tiles;
    // The tiles' rectangles.
    std::array<QRect, tileCount> _tileRects GUARDED_BY(_context->drawingLock());
    QRect _rect GUARDED_BY(_context->drawingLock());
    int _cameraCount;
    int _selected;
    int _layout;
    std::atomic<bool> _dragHover{false};
};

}  // namespace screen
