// The setup menu of the main window: the program's own setup, and the remote setup of the
// recorder behind the current camera, whose road (MainSetupRoad) holds the session.
#include <QPoint>

#include "app/ui/Buttons.h"
#include "app/ui/PopupMenu.h"
#include "monitor/qt/Torvo2Dlg.h"
#include "monitor/qt/Torvo2DlgRoads.h"

namespace monitor {

void Torvo2Dlg::setupMenuCommand() {
    const app::ImageButton* setup = button(static_cast<int>(commandId(Command::setup)));
    if (_setupMenu == nullptr || setup == nullptr) {
        return;
    }
    // The menu's top-left corner at the given point.
    static constexpr int kMenuBelowRight = 0x11;
    const QPoint corner = setup->mapToGlobal(QPoint(setup->width(), setup->height()));
    _setupRoad->menuChosen(_setupMenu->track(corner.x(), corner.y(), kMenuBelowRight));
}

void Torvo2Dlg::endRemoteSetup() {
    _setupRoad->endRemoteSetup();
}

void Torvo2Dlg::onSetupConnected(std::string_view /*siteName*/, std::string_view /*address*/,
                                 std::string_view /*siteID*/) {
    _setupRoad->onConnected();
}

void Torvo2Dlg::onSetupDisconnected(std::string_view siteName, std::string_view /*address*/,
                                    std::string_view /*siteID*/, std::int32_t reason,
                                    std::int32_t /*error*/) {
    _setupRoad->onDisconnected(siteName, reason);
}

void Torvo2Dlg::onUpgradeReadyReceived(std::string_view packageCode, std::int32_t packageInfoLength,
                                       bool littleEndian) {
    _setupRoad->onUpgradeReady(packageCode, packageInfoLength, littleEndian);
}

void Torvo2Dlg::onUpgradeCompleted() {
    _setupRoad->onUpgradeCompleted();
}

void Torvo2Dlg::onUpgradeFailed(std::int32_t reason, std::int32_t /*error*/) {
    _setupRoad->onUpgradeFailed(reason);
}

void Torvo2Dlg::onExportReceived(std::int16_t handle, std::int32_t fileType) {
    _setupRoad->onExport(handle, fileType);
}

void Torvo2Dlg::onImportReceived(std::int16_t handle) {
    _setupRoad->onImport(handle);
}

}  // namespace monitor
