#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QTimerEvent>
#include <memory>
#include <vector>

#include "app/ui/ControlTimers.h"
#include "platform/qt/Timer.h"

namespace app::testing {

// A timer that only the test ticks: start and stop are recorded, tick delivers one timer event
// to the window while it runs.
class FakeTimer final : public platform::Timer {
public:
    // Each id its own Qt timer id, so that a window running several fake timers tells their
    // ticks apart as it does real ones.
    static constexpr int fakeQtIdBase = 0x7A11;

    explicit FakeTimer(int id) : platform::Timer(id), fakeQtId(fakeQtIdBase + id) {}
    ~FakeTimer() override { _running = false; }

    bool start(QObject* window, int milliseconds) override {
        _window = window;
        interval = milliseconds;
        _running = true;
        ++starts;
        return true;
    }
    void stop() override { _running = false; }
    bool isActive() const override { return _running; }
    int idOf(int qtTimerId) const override { return _running && qtTimerId == fakeQtId ? id() : 0; }

    // Answers whether a tick was delivered.
    bool tick() {
        if (!_running || _window == nullptr) {
            return false;
        }
        QTimerEvent event(fakeQtId);
        QCoreApplication::sendEvent(_window, &event);
        return true;
    }

    // The window of the last start; null before the first.
    QObject* window() const { return _window; }

    const int fakeQtId;
    int interval = 0;
    int starts = 0;

private:
    QObject* _window = nullptr;
    bool _running = false;
};

// Puts fake timers into every control made while it lives and keeps them for ticking.
class FakeTimers {
public:
    FakeTimers() {
        setTimerFactory([this](int id) {
            auto timer = std::make_unique<FakeTimer>(id);
            made.push_back(timer.get());
            return std::unique_ptr<platform::Timer>(std::move(timer));
        });
    }
    ~FakeTimers() { setTimerFactory({}); }
    FakeTimers(const FakeTimers&) = delete;
    FakeTimers& operator=(const FakeTimers&) = delete;

    std::vector<FakeTimer*> made;
};

}  // namespace app::testing
