// The setup menu of the main window: the program's own setup, and the remote setup of the
// recorder behind the current camera.
#include <QPoint>

#include "app/LanguageIdentifier.h"
#include "app/SiteContainer.h"
#include "app/ui/Buttons.h"
#include "app/ui/PopupMenu.h"
#include "control/Velmora.h"
#include "monitor/DialogHost.h"
#include "monitor/LiveNotices.h"
#include "monitor/RemoteSetup.h"
#include "monitor/UserRights.h"
#include "monitor/qt/Torvo2Dlg.h"

namespace monitor {

namespace {

// The menu's top-left corner at the given point.
constexpr int kMenuBelowRight = 0x11;
// The remote-setup mode of the connection dialog.
constexpr int kRemoteSetupDialog = 2;

}  // namespace

void Torvo2Dlg::setupMenuCommand() {
    const app::ImageButton* setup = button(static_cast<int>(commandId(Command::setup)));
    if (_setupMenu == nullptr || setup == nullptr) {
        return;
    }
    const QPoint corner = setup->mapToGlobal(QPoint(setup->width(), setup->height()));
    switch (_setupMenu->track(corner.x(), corner.y(), kMenuBelowRight)) {
        case kSetupItem:
            _seams.dialogs.runSetupDialog();
            return;
        case kRemoteSetupItem:
            if (_remoteSetupOpen) {
                endRemoteSetup();
            } else {
                remoteSetupCommand();
            }
            return;
        default:
            return;
    }
}

void Torvo2Dlg::endRemoteSetup() {
    if (!_remoteSetupOpen || _control == nullptr) {
        return;
    }
    _remoteSetupOpen = false;
    // The control reports the end (the operator's own, so without a message) inside the wait.
    _control->DisconnectSetup(true, kDisconnectWaitMs);
}

void Torvo2Dlg::remoteSetupCommand() {
    if (_control == nullptr) {
        return;
    }
    const RemoteSetupTarget target = remoteSetupTarget(
        *_control, _rights->mode(), app::SiteContainer::getInstance(), _discoveredTree.panel);
    switch (target.kind) {
        case RemoteSetupTarget::Kind::connectionDialog:
            runConnectionDialog(kRemoteSetupDialog);
            return;
        case RemoteSetupTarget::Kind::portOutOfRange: {
            const std::string text = app::LanguageIdentifier::getInstance().getStringTable().getString(
                "IDS_REMOTE_SITE_NOT_FOUND");
            _control->ShowMessage(text, static_cast<std::uint32_t>(messageDurationMs(text)));
            return;
        }
        case RemoteSetupTarget::Kind::site:
            connectSetupSite(target.site);
            return;
    }
}

}  // namespace monitor
