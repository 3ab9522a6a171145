#pragma once

#include <QObject>
#include <QTimerEvent>
#include <functional>
#include <vector>

namespace monitor::testing {

// The main window as its timers see it: a timer event goes to the first route that takes it, as
// the window's timerEvent routes by the timers' ids.
class TimerWindow final : public QObject {
public:
    std::vector<std::function<bool(int qtTimerId)>> routes;

protected:
    void timerEvent(QTimerEvent* event) override {
        for (const auto& route : routes) {
            if (route(event->timerId())) {
                return;
            }
        }
    }
};

}  // namespace monitor::testing
