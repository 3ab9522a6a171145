#pragma once

#include <QSize>
#include <cstdint>

#include "app/ui/PaintableWnd.h"
#include "monitor/DvrStatus.h"

namespace app {
class ImageList;
}

namespace monitor {

// One cell of the DVR status panel's columns: a 20 x 20 image of its list, the frame whose index
// is its state; a disabled indicator shows "not present" whatever its state. UI thread only.
class DvrStatusIndicator final : public app::PaintableWnd {
public:
    static constexpr int kSize = 20;

    using PaintableWnd::PaintableWnd;

    // Places the indicator at (x, y) in parent, off. list may be null (nothing drawn) and must
    // outlive the indicator; background is an ARGB colour.
    void create(int x, int y, QWidget* parent, const app::ImageList* list, std::uint32_t background);

    IndicatorState state() const { return _state; }
    // A change of state repaints the indicator; the same state leaves it alone.
    void setState(IndicatorState state);
    // The frame drawn now: the state's, or "not present" while disabled.
    IndicatorState shownState() const;

    void paint(QPainter& painter) override;

private:
    void refreshImageSize();

    const app::ImageList* _list = nullptr;
    std::uint32_t _background = 0;
    IndicatorState _state = IndicatorState::off;
    QSize _imageSize;
};

}  // namespace monitor
