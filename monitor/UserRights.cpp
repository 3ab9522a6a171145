/*
 * Turns the rights of a logged-in user into enabled mode buttons and a starting mode, and carries
 * out each switch between live and playback. applyUserRights sets the buttons first, then lets the
 * command line's service mode choose the path; its branches lead into setMode, which does the
 * switching. setMode closes the other mode's connections before it rearranges buttons, trees and
 * tabs. The stored mode is shared state: it is written only in setMode, and what is logged depends
 * on its previous value.
 */
#include "monitor/UserRights.h"

#include "app/Setup.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/User.h"
#include "control/Velmora.h"
#include "monitor/CommandLineConnect.h"
#include "monitor/CommandLineInfo.h"
#include "monitor/ModeWindow.h"
#include "platform/UiLoop.h"
#include "seams/MainMessages.h"
#include "seams/MessageBoxes.h"

namespace monitor {
namespace {

using app::User;

// True as soon as one bit is shared, so a right made of several bits would count as held with any
// one of them.
constexpr bool holds(std::uint32_t rights, std::uint32_t right) {
    return (rights & right) != 0;
}

// The selected tool tab of each mode's pair.
constexpr int kPtzTab = 0;
constexpr int kDvrStatusTab = 1;
constexpr int kTextInTab = 2;
constexpr int kMapTab = 3;

}  // namespace

UserRights::UserRights(const CommandLineInfo& commandLine, Parts parts, std::string title)
    : _commandLine(commandLine), _parts(parts), _title(std::move(title)) {}

void UserRights::applyUserRights(std::uint32_t rights) {
    const bool live = holds(rights, User::kRemoteLive);
    const bool playback = holds(rights, User::kRemotePlayback);
    IModeWindow& window = _parts.window;
    window.setButtonEnabled(Command::remoteLive, live);
    window.setButtonEnabled(Command::remotePlayback, playback);
    // Setup alone is enough here, so a user who may only configure recorders can still open the
    // connect command.
    window.setButtonEnabled(Command::connect, live || playback || holds(rights, User::kSetup));

    switch (_commandLine.serviceMode()) {
        case CommandLineInfo::ServiceMode::live:
            if (live) {
                // The mode comes before the connection, since setMode closes connections of the
                // other mode and resets the buttons.
                setMode(MainMode::live);
                _parts.connect.connectFromCommandLine(MainMode::live);
            } else {
                warn("IDS_NO_LIVE_PERMISSION");
                // The fallback changes the mode but makes no connection. With neither right,
                // setMode is not called and the mode stays as it was.
                if (playback) {
                    setMode(MainMode::playback);
                }
            }
            break;
        case CommandLineInfo::ServiceMode::playback:
            if (playback) {
                setMode(MainMode::playback);
                _parts.connect.connectFromCommandLine(MainMode::playback);
            } else {
                warn("IDS_NO_PLAYBACK_PERMISSION");
            }
            break;
        case CommandLineInfo::ServiceMode::storageFile:
            openStorageFromCommandLine(_commandLine.storageFile());
            break;
        case CommandLineInfo::ServiceMode::none:
            if (live) {
                setMode(MainMode::live);
            } else if (playback) {
                setMode(MainMode::playback);
            }
            // Stands after the mode choice and outside it, so it is also reached when the user has
            // neither right.
            if (_parts.setup.getInt("system/SecondaryMonitor", 0) > 0) {
                window.launchSecondaryMonitorProcess();
            }
            break;
    }
}

void UserRights::setMode(MainMode mode) {
    // Compared before _mode is overwritten. The result decides only about the log entry; the rest
    // is applied again even when the mode stays the same. As _mode starts as live, a first
    // setMode(live) logs nothing.
    const bool changed = mode != _mode;
    _mode = mode;
    IModeWindow& window = _parts.window;
    const bool live = mode == MainMode::live;
    if (!live && window.sequencerRunning()) {
        window.stopSequencer();
    }
    // Connections still being made count as well as finished ones, so none can complete into the
    // mode being left.
    if (_parts.control.ConnectingAny() || _parts.control.ConnectedAny()) {
        window.disconnectAll(live ? kDisconnectPlayback : kDisconnectLive, kDisconnectWaitMs);
    }
    // The recorder's setup screen belongs to the pictures it was opened over.
    window.endRemoteSetup();
    if (changed) {
        app::SystemLogger::getInstance().log(live ? app::SystemLog::kLiveMode
                                                  : app::SystemLog::kPlaybackMode);
    }
    window.setButtonChecked(live ? Command::remoteLive : Command::remotePlayback, true);
    window.setButtonVisible(Command::voiceTransmission, live);
    window.setButtonVisible(Command::sequence, live);
    window.setButtonVisible(Command::screenshot, true);
    window.setButtonVisible(Command::storage, !live);
    window.setButtonVisible(Command::backup, !live);
    // Walks the numeric ids from goToBeginning to goToEnd inclusive and disables them in both
    // modes. Any command given an id inside that range is disabled too.
    for (std::uint32_t command = commandId(Command::goToBeginning); command <= commandId(Command::goToEnd);
         ++command) {
        window.setButtonEnabled(static_cast<Command>(command), false);
    }
    for (const Command search : {Command::calendarSearch, Command::eventSearch, Command::textInSearch}) {
        window.setButtonEnabled(search, !live);
    }
    if (live) {
        platform::UiMessage hide{messageId(MainMessage::hideSearchPanels), kAllSearchPanels, 0, nullptr};
        _parts.messages.handleMessage(hide);
        window.setButtonEnabled(Command::favoriteTreeTab, true);
        window.setButtonEnabled(Command::discoveredTreeTab, true);
    } else {
        window.setButtonEnabled(Command::favoriteTreeTab, false);
    }
    // The site tree is chosen in both modes, so the selection does not rest on the favorite tab
    // that playback has just disabled.
    window.setButtonChecked(Command::siteTreeTab, true);
    window.sendCommand(Command::siteTreeTab);
    window.setButtonEnabled(Command::ptzTab, live);
    window.setButtonEnabled(Command::dvrStatusTab, live);
    window.setButtonEnabled(Command::textInTab, !live);
    window.setButtonEnabled(Command::mapTab, !live);
    // A tab of the new mode's own pair is kept; otherwise the mode's default is chosen. Going to
    // playback with tab 1 selected matches neither 2 nor 3, so the text-in tab opens, while tab 3
    // would stay.
    const int tab = window.selectedToolTab();
    if (live && tab != kPtzTab && tab != kDvrStatusTab) {
        window.setButtonChecked(Command::dvrStatusTab, true);
        window.sendCommand(Command::dvrStatusTab);
    } else if (!live && tab != kTextInTab && tab != kMapTab) {
        window.setButtonChecked(Command::textInTab, true);
        window.sendCommand(Command::textInTab);
    }
}

void UserRights::openStorageFromCommandLine(const std::string& path) {
    if (!isStorageFileName(path)) {
        return;
    }
    setMode(MainMode::playback);
    // The message below is handled before handleMessage returns, so the playback look must be
    // drawn first to be seen while the file opens.
    _parts.window.redrawNow();
    platform::UiMessage open{messageId(MainMessage::openBackupFile), reinterpret_cast<std::intptr_t>(&path),
                             static_cast<std::intptr_t>(ConnectPurpose::playback), nullptr};
    _parts.messages.handleMessage(open);
}

void UserRights::warn(const char* key) {
    _parts.boxes.show(MessageIcon::warning, _parts.texts.getString(key), _title, MessageButtons::ok);
}

}  // namespace monitor
