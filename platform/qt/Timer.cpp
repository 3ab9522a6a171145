/*
 * Runs at most one Qt timer per object, remembering its number for the later kill.
 */
#include "platform/qt/Timer.h"

namespace platform {

bool Timer::start(QObject* window, int milliseconds) {
    // Without this the old timer's number would be overwritten and that timer could no longer be
    // killed.
    stop();
    _window = window;
    _timer = window != nullptr ? window->startTimer(milliseconds) : 0;
    return _timer != 0;
}

void Timer::stop() {
    if (_timer != 0) {
        if (_window != nullptr) {
            _window->killTimer(_timer);
        }
        _timer = 0;
    }
}

}  // namespace platform
