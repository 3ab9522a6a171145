#pragma once

#include <cstdint>

#include "seams/MainMessages.h"

namespace monitor {

// The parts of the main window that the rights, the mode switch and the close act on. Called on
// the UI thread.
class IModeWindow {
public:
    virtual ~IModeWindow() = default;

    virtual void setButtonEnabled(Command command, bool enabled) = 0;
    virtual void setButtonChecked(Command command, bool checked) = 0;
    virtual void setButtonVisible(Command command, bool visible) = 0;
    // Runs the command as its button does (the window's command handler, synchronously).
    virtual void sendCommand(Command command) = 0;
    // The selected tool tab: 0 PTZ, 1 DVR status, 2 text-in, 3 map.
    virtual int selectedToolTab() const = 0;

    virtual bool sequencerRunning() const = 0;
    // Stops the camera sequencer (a stopped one stays stopped).
    virtual void stopSequencer() = 0;

    // Redraws the whole window at once (update, erase and invalidate).
    virtual void redrawNow() = 0;
    // The window's disconnectAll (see Disconnector); true when the live state reached 0.
    virtual bool disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) = 0;
    // Starts what "system/SecondaryMonitor" asks for on the secondary monitor.
    virtual void launchSecondaryMonitorProcess() = 0;
    // Ends the remote setup session the operator opened, if one is open: closed on the recorder,
    // its screen taken off the view.
    virtual void endRemoteSetup() = 0;
};

}  // namespace monitor
