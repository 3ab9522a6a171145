#pragma once

#include <functional>
#include <memory>

#include "monitor/ModeWindow.h"

class QObject;

namespace app {
class SequenceContainer;
}  // namespace app
namespace platform {
class IUiMessageHandler;
class Timer;
}  // namespace platform
namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

// The camera sequencer: while it runs, it shows the stored sequence's sites and favorites one
// after the other in live view, wrapping from the last entry to the first. Each step copies the
// next entry under the sequence table's mutex, releases it, and sends the window WM_USER+271
// (site) or +272 (favorite) by a direct call of its handler, wParam pointing at the entry's
// target identifier for the length of the call. The period runs on timer 256 (app::makeTimer),
// started on the main window, whose timerEvent hands its ticks to onTimerEvent; the live-connected
// handler restarts it with the period, and the live-disconnected handler and WM_USER+275 take the
// next step. UI thread only.
class LiveSequencer {
public:
    // What it acts on; each must outlive the sequencer. window: the sequence button and the
    // live-reconnect setting's home; owner: the window's message handler; timerWindow: the
    // window whose timerEvent receives timer 256; liveReconnectable: the window's cached
    // "system/LiveReconnectable".
    struct Parts {
        velmora::IVelmora& control;
        app::SequenceContainer& sequences;
        IModeWindow& window;
        platform::IUiMessageHandler& owner;
        QObject& timerWindow;
        std::function<bool()> liveReconnectable;
    };

    explicit LiveSequencer(Parts parts);
    ~LiveSequencer();
    LiveSequencer(const LiveSequencer&) = delete;
    LiveSequencer& operator=(const LiveSequencer&) = delete;

    // The sequence command's start: the control stops reconnecting lost live connections, the
    // sequence begins at entry 0, the sequence button is checked, and the first tick is queued
    // on the window's event loop, so the first step follows at once.
    void startSequence();
    // The sequence command's stop, and every other road's: the timer stops, the button is
    // unchecked and the control reconnects again as the setting says.
    void stopSequence();
    // The close's stop: the timer stops, the button and the control are left as they are.
    void stop();
    bool running() const { return _running; }
    // The index of the entry the next step shows.
    int nextIndex() const { return _nextIndex; }

    // The next step; an empty sequence stops the sequencer as stopSequence does and sends nothing.
    void step();
    // Timer 256's tick: the timer stops; while anything is connecting or connected the control
    // disconnects every live camera without waiting (the live-disconnected handler then takes the
    // step), else the tick takes the step itself.
    void tick();
    // For the window's timerEvent: runs the tick when qtTimerId is timer 256's and answers whether
    // it was.
    bool onTimerEvent(int qtTimerId);
    // Starts timer 256 with the sequence period (the live-connected handler, while running).
    void startTimer(int milliseconds);

private:
    Parts _parts;
    bool _running = false;
    int _nextIndex = 0;
    std::unique_ptr<platform::Timer> _timer;
    // Guards the queued first tick against a sequencer gone or stopped meanwhile.
    std::unique_ptr<QObject> _queue;
};

}  // namespace monitor
