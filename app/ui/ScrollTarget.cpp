/*
 * Answers a scroll bar out of the area's own QScrollBar for the asked direction, looked up anew on
 * each call, so no scroll state is kept here that could grow stale.
 */
#include "app/ui/ScrollTarget.h"

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace app {
namespace {

QScrollBar* barOf(QAbstractScrollArea& area, Qt::Orientation orientation) {
    return orientation == Qt::Vertical ? area.verticalScrollBar() : area.horizontalScrollBar();
}

}  // namespace

ScrollInfo QtScrollTarget::scrollInfo(Qt::Orientation orientation) const {
    const QScrollBar* bar = barOf(_area, orientation);
    // A QScrollBar with maximum 81 and page step 20 reports max 100, and max - page + 1 gives back
    // 81, the value scrollLimit answers.
    return ScrollInfo{bar->minimum(), bar->maximum() + bar->pageStep() - 1, bar->pageStep(), bar->value()};
}

int QtScrollTarget::scrollLimit(Qt::Orientation orientation) const {
    return barOf(_area, orientation)->maximum();
}

void QtScrollTarget::scroll(Qt::Orientation orientation, ScrollAction action, int position) {
    QScrollBar* bar = barOf(_area, orientation);
    switch (action) {
        case ScrollAction::lineUp:
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case ScrollAction::lineDown:
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case ScrollAction::pageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case ScrollAction::pageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case ScrollAction::thumbTrack:
            // QScrollBar bounds the value to its own range, so a thumb dragged past the end stops
            // at the limit.
            bar->setValue(position);
            break;
    }
}

}  // namespace app
