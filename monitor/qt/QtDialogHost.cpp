#include "monitor/qt/QtDialogHost.h"

#include <string>

#include "app/SystemLogger.h"
#include "foundation/Trace.h"

namespace monitor {

QtDialogHost::QtDialogHost(QWidget* parent, DebugLog debugLog)
    : _parent(parent), _debugLog(std::move(debugLog)) {
    if (!_debugLog) {
        _debugLog = [](std::string_view line) {
            app::DebugLogger::getInstance().log(std::string(line).c_str());
        };
    }
}

bool QtDialogHost::notBuilt(std::string_view dialog) {
    const std::string line = std::string(dialog) + ": this dialog is not available yet";
    foundation::tracePrint("MONITOR: %s", line.c_str());
    _debugLog(line);
    return false;
}

bool QtDialogHost::runSiteSetupDialog(app::Site& /*site*/, bool isNew) {
    return notBuilt(isNew ? "site setup (add)" : "site setup (edit)");
}

bool QtDialogHost::runFavoriteSetupDialog(app::Favorite& /*favorite*/, bool isNew) {
    return notBuilt(isNew ? "favorite setup (add)" : "favorite setup (edit)");
}

bool QtDialogHost::runChangePasswordDialog() {
    return notBuilt("change password");
}

bool QtDialogHost::runSetupDialog() {
    return notBuilt("setup");
}

bool QtDialogHost::runConnectionDialog(int mode) {
    return notBuilt("connection (mode " + std::to_string(mode) + ")");
}

bool QtDialogHost::runDebugDialog() {
    return notBuilt("debug");
}

bool QtDialogHost::runBackupDialog(int kind, const foundation::DateTime& /*start*/, int /*cameraCount*/,
                                   BackupChoice& /*out*/) {
    return notBuilt("backup (kind " + std::to_string(kind) + ")");
}

}  // namespace monitor
