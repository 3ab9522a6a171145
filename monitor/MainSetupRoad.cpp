/*
 * Starts and ends the remote setup session of a recorder and answers what the screen control asks
 * while one runs. A menu choice either opens a session through the window or closes the open one,
 * and the control's notices then drive the rest: begin, end, upgrade, export and import. Two flags
 * carry the state: _open covers the span from the connect attempt, _begun only a session whose
 * begin was logged. Methods that need the control fetch it anew from the window and do nothing
 * further when it is null.
 */
#include "monitor/MainSetupRoad.h"

#include "app/StringTable.h"
#include "app/SystemLog.h"
#include "app/SystemLogger.h"
#include "app/User.h"
#include "control/Velmora.h"
#include "monitor/DialogHost.h"
#include "monitor/LiveNotices.h"
#include "monitor/RemoteSetup.h"
#include "monitor/SetupAnswers.h"
#include "seams/FileChooser.h"
#include "seams/MessageBoxes.h"

namespace monitor {

MainSetupRoad::MainSetupRoad(ISetupRoadWindow& window, SetupRoadSeams seams)
    : _window(window), _seams(seams) {}

void MainSetupRoad::menuChosen(int item) {
    switch (item) {
        case kSetupItem:
            _seams.dialogs.runSetupDialog();
            return;
        case kRemoteSetupItem:
            // The test is on _open, not _begun, so choosing the entry while a connect is still
            // pending ends that attempt instead of starting a second one.
            if (_open) {
                endRemoteSetup();
            } else {
                startRemoteSetup();
            }
            return;
        default:
            return;
    }
}

void MainSetupRoad::endRemoteSetup() {
    velmora::IVelmora* control = _window.control();
    if (!_open || control == nullptr) {
        return;
    }
    // Cleared before the call, so a second endRemoteSetup during the wait returns at the check
    // above.
    _open = false;
    // The control reports the end (the operator's own, so without a message) inside the wait.
    control->DisconnectSetup(true, kDisconnectWaitMs);
}

void MainSetupRoad::startRemoteSetup() {
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    const RemoteSetupTarget target =
        remoteSetupTarget(*control, _window.mode(), _window.sites(), _window.discoveredTree());
    switch (target.kind) {
        case RemoteSetupTarget::Kind::connectionDialog:
            _window.runConnectionDialog(kRemoteSetupDialog);
            return;
        case RemoteSetupTarget::Kind::portOutOfRange: {
            const std::string text = _window.texts().getString("IDS_REMOTE_SITE_NOT_FOUND");
            control->ShowMessage(text, static_cast<std::uint32_t>(messageDurationMs(text)));
            return;
        }
        case RemoteSetupTarget::Kind::site:
            // _open is not set here: the operator may still decline the login, and the window
            // calls opening() only when it goes on to connect.
            _window.connectSetupSite(target.site);
            return;
    }
}

void MainSetupRoad::onConnected() {
    _begun = true;
    _window.systemLog().log(app::SystemLog::kRemoteSetupBegin);
}

// The flags and the end record come before the control check, so they are settled even when the
// window has no control left; only the message and the menu entry are skipped then.
void MainSetupRoad::onDisconnected(std::string_view siteName, std::int32_t reason) {
    _open = false;
    // A refused connect arrives here with _open true but _begun false, so the log gets no end
    // without a begin.
    if (_begun) {
        _begun = false;
        _window.systemLog().log(app::SystemLog::kRemoteSetupEnd);
    }
    if (_window.control() == nullptr) {
        return;
    }
    if (isSetupDisconnectionShown(reason)) {
        const std::string text =
            std::string(siteName) + ": " + disconnectionReasonText(reason, _window.texts());
        logConnectionFailure(text, connectionFailureLevel(reason));
        _window.showTimedMessage(text);
    }
    // The entry is offered again only to a user whose rights include the remote setup bit.
    if ((_window.userRights() & app::User::kRemoteSetup) != 0) {
        _window.enableRemoteSetupItem();
    }
}

void MainSetupRoad::onUpgradeReady(std::string_view packageCode, std::int32_t packageInfoLength,
                                   bool littleEndian) {
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    // A cancelled choice sends the control nothing, unlike export and import below.
    if (const std::optional<std::string> path = _seams.files.openFile(upgradePackageChoice())) {
        control->Upgrade(*path, packageCode, packageInfoLength, littleEndian);
    }
}

// The operator started the upgrade and waits for its outcome: success is said as plainly as
// failure.
void MainSetupRoad::onUpgradeCompleted() {
    if (_window.control() == nullptr) {
        return;
    }
    _seams.boxes.show(MessageIcon::information, upgradeCompletedText(_window.texts()), _window.boxTitle(),
                      MessageButtons::ok);
}

void MainSetupRoad::onUpgradeFailed(std::int32_t reason) {
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    _seams.boxes.show(MessageIcon::error, upgradeFailureText(reason, _window.texts()), _window.boxTitle(),
                      MessageButtons::ok);
    // A refused package left the recorder as it was: the session stays so that the operator
    // can choose the right package.
    if (isUpgradePackageRefused(reason)) {
        return;
    }
    // A recorder whose upgrade failed may answer nothing more: the wait is bounded as every close's.
    control->DisconnectSetup(true, kDisconnectWaitMs);
}

void MainSetupRoad::onExport(std::int16_t handle, std::int32_t fileType) {
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    const std::optional<std::string> path = _seams.files.saveFile(exportChoice(fileType));
    // The control is answered on cancel too, with false and an empty path, so the request
    // identified by handle does not stay open.
    control->SetupExport(handle, path.has_value(), path.value_or(std::string()));
}

void MainSetupRoad::onImport(std::int16_t handle) {
    velmora::IVelmora* control = _window.control();
    if (control == nullptr) {
        return;
    }
    const std::optional<std::string> path = _seams.files.openFile(importChoice());
    control->SetupImport(handle, path.has_value(), path.value_or(std::string()));
}

}  // namespace monitor
