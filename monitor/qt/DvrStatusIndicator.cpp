/*
 * Draws one status cell by using the state's numeric value as the index of a frame in a borrowed
 * image list. create sets the list, background and starting state before it makes the window, and
 * setState then repaints only on a real change.
 */
#include "monitor/qt/DvrStatusIndicator.h"

#include "app/lnf/ImageList.h"

namespace monitor {

void DvrStatusIndicator::create(int x, int y, QWidget* parent, const app::ImageList* list,
                                std::uint32_t background) {
    _list = list;
    _background = background;
    _state = IndicatorState::off;
    refreshImageSize();
    createWindow(parent, -1, QRect(x, y, kSize, kSize));
}

void DvrStatusIndicator::setState(IndicatorState state) {
    if (state == _state) {
        return;
    }
    _state = state;
    refreshImageSize();
    update();
}

IndicatorState DvrStatusIndicator::shownState() const {
    return isEnabled() ? _state : IndicatorState::notPresent;
}

void DvrStatusIndicator::paint(QPainter& painter) {
    painter.fillRect(QRect(0, 0, width(), height()), app::gdiColor(_background));
    if (_list == nullptr) {
        return;
    }
    const QImage& frame = _list->image(static_cast<int>(shownState()));
    if (frame.isNull()) {
        return;
    }
    const QPoint centred((width() - _imageSize.width()) / 2, (height() - _imageSize.height()) / 2);
    painter.drawImage(centred, frame);
}

void DvrStatusIndicator::refreshImageSize() {
    // Frame 0 gives the size used to centre whichever frame is drawn: if it is 16 x 16, each frame
    // starts at (2, 2) in the 20 x 20 cell.
    _imageSize = _list != nullptr ? _list->image(0).size() : QSize();
}

}  // namespace monitor
