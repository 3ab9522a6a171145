/*
 * Brings the main window to its end in two stages: closing on request, then releasing what is
 * left. MainClose stores the audio state before it touches the connections, and reaches the
 * disconnecting through a function in its Parts, so it does not depend on Disconnector directly.
 * Disconnector asks the control to close the chosen connections and then polls the window's
 * connection state through the supplied Waiter. MainTeardown runs its steps in a fixed order,
 * keeping one failing step from stopping the next.
 */
#include "monitor/MainShutdown.h"

#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "control/Velmora.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "monitor/ChildProcesses.h"
#include "seams/MessageBoxes.h"

namespace monitor {

Disconnector::Disconnector(velmora::IVelmora& control, IDisconnectWindow& window,
                           const HostedPanel<IGpsPanel>& gpsPanel,
                           const HostedPanel<ITextInPanel>& textInPanel, Waiter wait)
    : _control(control),
      _window(window),
      _gpsPanel(gpsPanel),
      _textInPanel(textInPanel),
      _wait(std::move(wait)) {}

// The same timeoutMs goes to the control's calls and again to the final wait, not a shared
// remainder. With no flag set nothing is asked to close, yet the wait still runs.
bool Disconnector::disconnectAll(std::uint32_t flags, std::uint32_t timeoutMs) {
    _window.beginBusy();
    // The results are the control's to report through its events; the wait below is what counts.
    if ((flags & kDisconnectLive) != 0) {
        _control.DisconnectLiveAll(true, timeoutMs);
    }
    if ((flags & kDisconnectPlayback) != 0) {
        _control.DisconnectPlaybackAll(true, timeoutMs);
        // The panels are reset after the playback disconnect has been requested; an unfilled slot
        // tests false and is skipped.
        if (_gpsPanel) {
            _gpsPanel->initMap();
            _gpsPanel->setSkipNextMove(true);
        }
        if (_textInPanel) {
            _textInPanel->reset();
        }
    }
    if ((flags & kDisconnectSetup) != 0) {
        _control.DisconnectSetup(true, timeoutMs);
    }
    const bool disconnected =
        _wait([this] { return _window.connectionState() == ConnectionState::disconnected; }, timeoutMs);
    _window.endBusy();
    return disconnected;
}

MainClose::MainClose(Parts parts, std::string title) : _parts(std::move(parts)), _title(std::move(title)) {}

bool MainClose::close(int volume, bool muted) {
    const MessageAnswer answer = _parts.boxes.show(
        MessageIcon::question, _parts.texts.getString("IDS_CONFIRM_CLOSE"), _title, MessageButtons::yesNo);
    if (answer != MessageAnswer::yes) {
        return false;
    }
    closeUnasked(volume, muted);
    return true;
}

// The result of disconnectAll is ignored, so a wait that times out does not hold up the close.
void MainClose::closeUnasked(int volume, bool muted) {
    try {
        // Both values are written between begin and commit, so they belong to one transaction; a
        // throw on the way skips the commit.
        app::SetupTransaction transaction = _parts.setup.begin();
        _parts.setup.table().setInt("app/AudioVolume", volume);
        _parts.setup.table().setBool("app/AudioMuted", muted);
        transaction.commit();
    } catch (const foundation::Exception& failure) {
        // The close goes on: a volume not stored is no reason to keep the window.
        foundation::traceObject("audio settings", &failure);
    }
    if (_parts.stopSequencer) {
        _parts.stopSequencer();
    }
    _parts.control.setMessageVisible(false);
    if (_parts.disconnectAll) {
        _parts.disconnectAll(kDisconnectEverything, kDisconnectWaitMs);
    }
    // After the connections' own ends, so the trail reads in the order things happened.
    app::SystemLogger::getInstance().log(app::SystemLog::kShutdown);
}

namespace {

// Runs one step of the end; a failure is traced and the end goes on.
template <class Step>
void endStep(const char* name, Step&& step) {
    try {
        step();
    } catch (const foundation::Exception& failure) {
        foundation::traceObject(name, &failure);
    } catch (const std::exception& failure) {
        foundation::tracePrint("%s: %s", name, failure.what());
    }
}

}  // namespace

void MainTeardown::run() {
    if (_done) {
        return;
    }
    // Set before the first step, so a call made while the steps are still running also returns at
    // once.
    _done = true;
    if (children != nullptr) {
        endStep("children", [this] { children->terminateAll(); });
    }
    if (revokeDropTarget) {
        endStep("drop target", revokeDropTarget);
    }
    if (control != nullptr) {
        endStep("control", [this] {
            // The member is null before Cleanup starts, so code reaching this struct during the
            // call no longer finds the control.
            velmora::IVelmora* ending = std::exchange(control, nullptr);
            ending->Cleanup();
            ending->release();
        });
    }
    // The list holds pointers because an initializer list copies its elements: this way the
    // functions themselves are not copied. The control has already ended here, before the tables
    // close.
    for (const auto& [name, step] :
         {std::pair{"discovery", &stopDiscovery}, std::pair{"sequencer timer", &stopSequencerTimer},
          std::pair{"tables", &closeTables}, std::pair{"edition", &resetEdition},
          std::pair{"languages", &clearLanguages}, std::pair{"settings listener", &removeSettingsListener}}) {
        if (*step) {
            endStep(name, *step);
        }
    }
}

}  // namespace monitor
