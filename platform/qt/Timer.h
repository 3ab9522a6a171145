#pragma once

#include <QObject>
#include <QPointer>

namespace platform {

// A window timer of the control library and the programs: start(window, interval) has the window's timerEvent
// called every interval until stop. Qt numbers its timers itself; idOf maps Qt's number back to
// the id the owner fixed (256 for the message windows). Destroying a running Timer stops it.
// The window is watched, never owned: a destroyed window leaves nothing to stop.
class Timer {
public:
    explicit Timer(int id) : _id(id) {}
    virtual ~Timer() { stop(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // Restarts the timer on that window; answers false when Qt could not start it.
    virtual bool start(QObject* window, int milliseconds);
    // Nothing when not running.
    virtual void stop();

    virtual bool isActive() const { return _timer != 0; }
    int id() const { return _id; }
    // The owner's id when Qt's timer number is this timer's, else 0.
    virtual int idOf(int qtTimerId) const { return _timer != 0 && qtTimerId == _timer ? _id : 0; }

private:
    QPointer<QObject> _window;
    const int _id;
    int _timer = 0;  // Qt's number of the running timer, 0 when stopped
};

}  // namespace platform
