#pragma once

#include <QRegion>
#include <QWidget>
#include <atomic>

#include "foundation/thread/Mutex.h"
#include "screen/DrawingContext.h"
#include "screen/Presenter.h"

namespace screen {

// The Qt view of a drawing context's frame. Any thread may invalidate: the rectangles are
// united and at most one repaint request is posted to the UI thread at a time, so a burst of
// invalidates costs one paint. paintEvent copies the dirty region from the frame under the
// surface lock. The context is borrowed and must outlive its installation.
class ScreenView final : public QWidget, public IPresenter {
public:
    explicit ScreenView(QWidget* parent = nullptr);
    ~ScreenView() override;

    // On the UI thread; null detaches.
    void setContext(DrawingContext* context);
    void invalidate(const QRect& rect) override;

    // Paint events served so far; for tests and the benchmark.
    int paintCount() const { return _paints.load(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    foundation::LeafMutex _mutex;
    QRegion _dirty GUARDED_BY(_mutex);
    bool _posted GUARDED_BY(_mutex) = false;
    DrawingContext* _context GUARDED_BY(_mutex) = nullptr;
    std::atomic<int> _paints{0};
};

}  // namespace screen
