#pragma once

#include <QRect>

namespace screen {

// Shows the frame of a drawing context on a display (the Qt view in the product, a recorder in
// tests). The context calls it from any thread, sometimes while holding its locks.
class IPresenter {
public:
    virtual ~IPresenter() = default;
    // That rectangle of the frame changed. Thread-safe and never blocking: the presenter only
    // notes the rectangle and paints later on its own thread, reading the frame then.
    virtual void invalidate(const QRect& rect) = 0;
};

}  // namespace screen
