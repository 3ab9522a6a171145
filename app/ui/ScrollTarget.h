#pragma once

#include <Qt>

class QAbstractScrollArea;

namespace app {

// A window's scroll state in one direction, counted as the window system of the original
// programs counts it: max is the last position of the last page, so a target can scroll to
// max - page + 1 (its limit).
struct ScrollInfo {
    int min = 0;
    int max = 0;
    int page = 0;
    int position = 0;
};

enum class ScrollAction { lineUp, lineDown, pageUp, pageDown, thumbTrack };

// What a scroll bar drives: a window that answers its scroll state and takes scroll requests.
class IScrollTarget {
public:
    virtual ~IScrollTarget() = default;
    virtual ScrollInfo scrollInfo(Qt::Orientation orientation) const = 0;
    // The largest position the target can scroll to.
    virtual int scrollLimit(Qt::Orientation orientation) const = 0;
    // position is used by thumbTrack only.
    virtual void scroll(Qt::Orientation orientation, ScrollAction action, int position = 0) = 0;
};

// A Qt scroll area as a target: Qt's maximum is the limit, the range's max is Qt's maximum plus
// a page less one; actions become QScrollBar's actions, a thumb track its value. The area must
// outlive the adapter.
class QtScrollTarget final : public IScrollTarget {
public:
    explicit QtScrollTarget(QAbstractScrollArea& area) : _area(area) {}

    ScrollInfo scrollInfo(Qt::Orientation orientation) const override;
    int scrollLimit(Qt::Orientation orientation) const override;
    void scroll(Qt::Orientation orientation, ScrollAction action, int position = 0) override;

private:
    QAbstractScrollArea& _area;
};

}  // namespace app
