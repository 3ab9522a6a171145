#pragma once

#include <cstdint>
#include <memory>

class QObject;

namespace platform {
class IUiLoop;
class Timer;
}  // namespace platform

namespace monitor {

// The event pop-up: an event on a camera switches the screen to that camera alone for the
// pop-up period, then brings back the camera and layout shown before the first of several
// pop-ups in a row. It changes the screen only by posting WM_USER+261 (the camera in wParam,
// the layout index in lParam) to the window's loop; the period runs on timer 258
// (app::makeTimer), started on the main window, whose timerEvent hands its ticks to
// onTimerEvent. A period of 0 keeps a pop-up until something else changes the screen.
// UI thread only.
class EventPopuper {
public:
    // The layout the restore brings back before any pop-up saved one: 16 tiles.
    static constexpr int kInitialLayout = 3;

    // loop: the window's, which receives the posts; timerWindow: the window whose timerEvent
    // receives timer 258. Both must outlive the pop-up.
    EventPopuper(platform::IUiLoop& loop, QObject& timerWindow);
    ~EventPopuper();
    EventPopuper(const EventPopuper&) = delete;
    EventPopuper& operator=(const EventPopuper&) = delete;

    // Shows screen camera camera alone, saving the current view unless a pop-up already shows;
    // nothing while disabled.
    void popup(std::int16_t camera, std::int16_t currentCamera, int currentLayout);
    // The DVR-status panel's check box: disabling while a pop-up shows restores at once.
    void setEnabled(bool enabled);
    // The period in milliseconds; a running timer restarts with it, or stops for 0 (the pop-up
    // then stays).
    void setDuration(int milliseconds);
    // The layout and page commands: the operator chose a view, so the pop-up's timer stops
    // without restoring.
    void cancel();
    // For the window's timerEvent: restores when qtTimerId is timer 258's and answers whether it
    // was.
    bool onTimerEvent(int qtTimerId);

    bool enabled() const { return _enabled; }
    bool showing() const;
    int duration() const { return _duration; }

private:
    void restore();

    platform::IUiLoop& _loop;
    QObject& _timerWindow;
    bool _enabled = false;
    int _duration = 0;
    std::int16_t _savedCamera = 0;
    int _savedLayout = kInitialLayout;
    std::unique_ptr<platform::Timer> _timer;
};

}  // namespace monitor
