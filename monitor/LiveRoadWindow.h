#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "foundation/DateTime.h"
#include "monitor/MainMode.h"
#include "seams/MainMessages.h"

namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

class IDiscoveredTree;
class IDvrPanel;
class IFavoriteTree;
class ISiteTree;

// What the main window's live road asks of the window: the control it hosts, the panels and
// trees in their slots, the state its buttons show, the sequencer and the event pop-up it runs,
// and a turn of its loop. The window (or a test's stand-in) answers; every call comes on the UI
// thread, from inside one of the road's members.
class ILiveRoadWindow {
public:
    virtual ~ILiveRoadWindow() = default;

    // The screen control; null before the start-up made it and after the teardown.
    virtual velmora::IVelmora* control() = 0;
    // The program's name, the title of the road's message boxes.
    virtual std::string_view programName() const = 0;
    // Live or playback, as the user's rights and the mode button left it.
    virtual MainMode mode() const = 0;

    // The panels and trees in the window's slots; null where the window hosts none.
    virtual ISiteTree* siteTree() = 0;
    virtual IFavoriteTree* favoriteTree() = 0;
    virtual IDiscoveredTree* discoveredTree() = 0;
    virtual IDvrPanel* dvrPanel() = 0;
    // The event search panel's cameras, for a storage of this machine the road opens.
    virtual void setEventCameraCount(int count) = 0;

    // The connect and disconnect buttons, the screenshot and backup buttons and the bandwidth
    // display follow the state; the window tells the road back through connectionStateChanged.
    virtual void setConnectionState(ConnectionState state) = 0;
    // Stores a screen layout of 0 to 7 and shows it.
    virtual void setLayout(int index) = 0;
    // The current camera's PTZ and DVR status panels and voice button.
    virtual void updatePtzPanel(bool available) = 0;
    virtual void updateDvrPanel(bool connected) = 0;
    virtual void enableVoiceButton(bool allowed) = 0;
    // The voice button unchecked and redrawn, when it is checked.
    virtual void releaseVoiceButton() = 0;
    // Closes the control's sessions of the flags (kDisconnectLive, kDisconnectPlayback),
    // waiting at most timeoutMs for each; false when the user's wait was cut short.
    virtual bool disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) = 0;

    // The camera sequencer: whether it runs, its stop, the dwell on the step just connected
    // (the settings' duration), and its next step.
    virtual bool sequencerRunning() const = 0;
    virtual void stopSequencer() = 0;
    virtual void startSequenceDwell() = 0;
    virtual void stepSequencer() = 0;
    // Starts the window's one-shot timer of the pause before a missing sequenced site is skipped;
    // when it fires, the window calls the road's sequencePauseEnded.
    virtual void startSequencePause(int milliseconds) = 0;

    // The event pop-up: whether it is on, and the pop-up of a tile over the current camera.
    virtual bool eventPopupEnabled() const = 0;
    virtual void popupEvent(std::int16_t tile, std::int16_t current) = 0;

    // The playback road's: the calendar search opened, and the moment its next play jumps to.
    virtual void openCalendarSearch() = 0;
    virtual void setPendingJump(const foundation::DateTime& moment) = 0;
    // The setup road's: a remote setup session is about to be asked of the control.
    virtual void remoteSetupOpening() = 0;

    // Runs work on the UI thread once the current handler has returned, unless the window has
    // been torn down meanwhile.
    virtual void runLater(std::function<void()> work) = 0;
};

}  // namespace monitor
