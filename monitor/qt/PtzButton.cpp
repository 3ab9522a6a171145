/*
 * Turns mouse and timer events into steering codes: each handler feeds _hold, and apply() carries
 * out the answer, starting or stopping the timer first and then reporting the code if there is
 * one.
 */
#include "monitor/qt/PtzButton.h"

#include <QTimerEvent>

#include "app/ui/ControlTimers.h"
#include "platform/qt/Timer.h"

namespace monitor {

PtzButton::PtzButton(Report report) : _report(std::move(report)) {}

PtzButton::~PtzButton() = default;

void PtzButton::onLButtonDown() {
    _pressed = true;
    apply(_hold.press());
    update();
}

void PtzButton::onLButtonUp() {
    apply(_hold.release());
    _pressed = false;
    update();
}

void PtzButton::onMouseLeave() {
    apply(_hold.leave());
    _pressed = false;
    setHovering(false);
    update();
}

void PtzButton::timerEvent(QTimerEvent* event) {
    // Ticks of the button's own timer end here; the rest go on to ImageButton, which would
    // otherwise miss its own.
    if (_timer != nullptr && _timer->idOf(event->timerId()) == kPtzHoldTimerId) {
        apply(_hold.tick());
        return;
    }
    ImageButton::timerEvent(event);
}

void PtzButton::apply(const PtzHoldAnswer& answer) {
    if (answer.timer == TimerAction::start) {
        if (_timer == nullptr) {
            _timer = app::makeTimer(kPtzHoldTimerId);
        }
        _timer->start(this, kPtzHoldTickMs);
    } else if (answer.timer == TimerAction::stop && _timer != nullptr) {
        _timer->stop();
    }
    if (answer.code.has_value() && _report) {
        _report(controlId(), *answer.code);
    }
}

}  // namespace monitor
