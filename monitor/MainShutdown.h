#pragma once

#include <cstdint>
#include <functional>

#include "monitor/MainMode.h"
#include "seams/MainMessages.h"
#include "seams/PanelSlots.h"

namespace app {
class Setup;
class StringTable;
}  // namespace app
namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

class ChildProcesses;
class MessageBoxes;

// A wait that keeps the window's messages flowing: pumps until the condition holds (true) or
// the time-out passed (false; 0 waits without a limit). The window passes waitUntil over its UI
// loop; tests a pump of their own on a ManualClock.
using Waiter = std::function<bool(const std::function<bool()>& condition, std::uint32_t timeoutMs)>;

// What disconnectAll asks of the window.
class IDisconnectWindow {
public:
    virtual ~IDisconnectWindow() = default;
    // The busy cursor and the mouse grab while the connections close, and their end.
    virtual void beginBusy() = 0;
    virtual void endBusy() = 0;
    // The live connection state the live road keeps (_connectionState).
    virtual ConnectionState connectionState() const = 0;
};

// Closes the control's connections and waits until the live road reports none.
class Disconnector {
public:
    // All must outlive it; the slots are the window's own, read at each call.
    Disconnector(velmora::IVelmora& control, IDisconnectWindow& window,
                 const HostedPanel<IGpsPanel>& gpsPanel, const HostedPanel<ITextInPanel>& textInPanel,
                 Waiter wait);

    // flags: DisconnectFlag bits. Live: DisconnectLiveAll; playback: DisconnectPlaybackAll, then
    // the map panel's map reset with its next move skipped and the text-in panel's reset; setup:
    // DisconnectSetup; each waitable with timeoutMs. Then waits until the connection state is
    // disconnected, under the busy cursor: true when it is, false when timeoutMs (not 0) passed.
    bool disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs);

private:
    velmora::IVelmora& _control;
    IDisconnectWindow& _window;
    const HostedPanel<IGpsPanel>& _gpsPanel;
    const HostedPanel<ITextInPanel>& _textInPanel;
    Waiter _wait;
};

// The close command: after "IDS_CONFIRM_CLOSE" answered Yes, stores the audio volume and mute
// state in one settings transaction, stops the sequencer, hides the control's messages and
// closes every connection, waiting at most kDisconnectWaitMs (the window's end then tears down
// what is left). True when the window should end (exit 0).
class MainClose {
public:
    struct Parts {
        velmora::IVelmora& control;
        app::Setup& setup;
        const app::StringTable& texts;
        MessageBoxes& boxes;
        // The sequencer's stop and the window's disconnectAll.
        std::function<void()> stopSequencer;
        std::function<bool(std::uint32_t flags, std::uint32_t timeoutMs)> disconnectAll;
    };

    // All must outlive it. title: the program's name.
    MainClose(Parts parts, std::string title);

    // volume and muted: the window's current audio state.
    bool close(int volume, bool muted);
    // The same close without the question, as a termination signal asks for it.
    void closeUnasked(int volume, bool muted);

private:
    Parts _parts;
    std::string _title;
};

// The window's end, step by step in this order. Each step is optional (an empty function or a
// null pointer is skipped), so a window that failed half-way through its start ends what it
// began.
struct MainTeardown {
    ChildProcesses* children = nullptr;      // SIGTERM, then SIGKILL after the grace
    std::function<void()> revokeDropTarget;  // the drop target on the control's window
    velmora::IVelmora* control = nullptr;    // Cleanup once, then release
    std::function<void()> stopDiscovery;
    std::function<void()> stopSequencerTimer;
    // Site, favorite, system-log, sequence, user and debug-log tables, then the settings.
    std::function<void()> closeTables;
    std::function<void()> resetEdition;    // LnfIdentifier::reset
    std::function<void()> clearLanguages;  // LanguageIdentifier::forgetLanguages
    std::function<void()> removeSettingsListener;

    // Runs the steps once; a second call does nothing. Every step runs even when one before it
    // threw (traced), so a failing step leaves nothing else open.
    void run();

private:
    bool _done = false;
};

}  // namespace monitor
