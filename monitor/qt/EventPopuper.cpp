/*
 * Switches the screen to an event's camera and back by posting messages, and takes the running
 * timer as the sign that a pop-up shows. popup saves the view and starts the timer; its tick or a
 * disabling posts the saved view back, while cancel only stops the timer.
 */
#include "monitor/qt/EventPopuper.h"

#include "app/ui/ControlTimers.h"
#include "platform/UiLoop.h"
#include "platform/qt/Timer.h"
#include "seams/MainMessages.h"

namespace monitor {

namespace {

constexpr int kOneTile = 0;

}  // namespace

EventPopuper::EventPopuper(platform::IUiLoop& loop, QObject& timerWindow)
    : _loop(loop),
      _timerWindow(timerWindow),
      _timer(app::makeTimer(static_cast<int>(MainTimer::eventPopup))) {}

EventPopuper::~EventPopuper() = default;

bool EventPopuper::showing() const {
    return _timer->isActive();
}

void EventPopuper::popup(std::int16_t camera, std::int16_t currentCamera, int currentLayout) {
    if (!_enabled) {
        return;
    }
    _loop.post(messageId(MainMessage::eventPopupCamera), camera, kOneTile);
    if (_timer->isActive()) {
        // The saved view is still the one from before the first pop-up of the row.
        _timer->stop();
    } else {
        _savedCamera = currentCamera;
        _savedLayout = currentLayout;
    }
    // With a duration of 0 no timer runs, so showing() answers false, a later disabling posts
    // nothing and the next pop-up saves the view it is given.
    if (_duration > 0) {
        _timer->start(&_timerWindow, _duration);
    }
}

void EventPopuper::setEnabled(bool enabled) {
    _enabled = enabled;
    if (!enabled && _timer->isActive()) {
        restore();
    }
}

void EventPopuper::setDuration(int milliseconds) {
    _duration = milliseconds;
    if (!_timer->isActive()) {
        return;
    }
    if (milliseconds > 0) {
        _timer->start(&_timerWindow, milliseconds);
    } else {
        // A zero-period window timer would fire on every pass of the loop.
        _timer->stop();
    }
}

void EventPopuper::cancel() {
    _timer->stop();
}

bool EventPopuper::onTimerEvent(int qtTimerId) {
    if (_timer->idOf(qtTimerId) != static_cast<int>(MainTimer::eventPopup)) {
        return false;
    }
    restore();
    return true;
}

void EventPopuper::restore() {
    // Stopping the timer ends the row of pop-ups, so the next one saves a fresh view.
    _timer->stop();
    _loop.post(messageId(MainMessage::eventPopupCamera), _savedCamera, _savedLayout);
}

}  // namespace monitor
