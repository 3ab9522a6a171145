/*
 * Opens and closes the window's tables on files whose names come from the edition object and whose
 * folder is fixed at construction. The open methods build a path with pathOf and, for the logs,
 * data and users, pass the result through require, which turns a false into an exception. A throw
 * leaves the tables opened before it open, and close can then be called to end them.
 */
#include "monitor/MainTables.h"

#include "app/FavoriteContainer.h"
#include "app/SequenceContainer.h"
#include "app/Setup.h"
#include "app/SiteContainer.h"
#include "app/SystemLogger.h"
#include "app/UserContainer.h"
#include "app/oem/Oem.h"
#include "foundation/Exception.h"

namespace monitor {
namespace {

void require(bool opened, const std::string& path) {
    if (!opened) {
        throw foundation::Exception("Exception", 0, "cannot open " + path);
    }
}

}  // namespace

MainTables::MainTables(TableSet tables, const app::Oem& oem, std::filesystem::path applicationFolder)
    : _tables(tables), _oem(oem), _folder(std::move(applicationFolder)) {}

std::string MainTables::pathOf(const std::string& fileName) const {
    // The path library lets an absolute fileName replace the folder, so names are expected to be
    // relative.
    return (_folder / fileName).string();
}

void MainTables::openLogs() {
    const std::string systemLog = pathOf(_oem.getSystemLogFileName());
    require(_tables.systemLog.open(systemLog), systemLog);
    const std::string debugLog = pathOf(_oem.getDebugLogFileName());
    require(_tables.debugLog.open(debugLog), debugLog);
}

void MainTables::openSettings() {
    _tables.setup.open(pathOf(_oem.getSetupFileName()));
}

void MainTables::openData() {
    const std::string data = pathOf(_oem.getDataFileName());
    // Three containers share one file, so a failure names the same path whichever of them failed.
    require(_tables.sites.open(data), data);
    require(_tables.favorites.open(data), data);
    require(_tables.sequences.open(data), data);
}

bool MainTables::openUsers() {
    const std::string users = pathOf(_oem.getUserFileName());
    require(_tables.users.open(users), users);
    // The administrator can be added only once the table is open, so this follows the check.
    return _tables.users.addDefaultAdministrator(_oem.getAdministratorName());
}

// Being noexcept, this ends the process if a close throws.
void MainTables::close() noexcept {
    _tables.sites.close();
    _tables.favorites.close();
    _tables.systemLog.close();
    _tables.sequences.close();
    _tables.users.close();
    _tables.debugLog.close();
    _tables.setup.table().close();
}

}  // namespace monitor
