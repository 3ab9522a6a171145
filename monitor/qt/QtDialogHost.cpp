#include "monitor/qt/QtDialogHost.h"

#include <string>

#include "app/Authorizer.h"
#include "app/LanguageIdentifier.h"
#include "app/StringTable.h"
#include "app/SystemLogger.h"
#include "app/oem/Editions.h"
#include "app/oem/OemIdentifier.h"
#include "app/ui/DisplayServices.h"
#include "app/ui/Fonts.h"
#include "dialogs/ProductInfo.h"
#include "dialogs/qt/AuthoritySetupPage.h"
#include "dialogs/qt/ConnectionDialog.h"
#include "dialogs/qt/DebugDialog.h"
#include "dialogs/qt/DisplaySetupPage.h"
#include "dialogs/qt/FavoriteSetupDialog.h"
#include "dialogs/qt/PasswordSetupDialog.h"
#include "dialogs/qt/SaveBackupDialog.h"
#include "dialogs/qt/SequenceSetupPage.h"
#include "dialogs/qt/SetupDialog.h"
#include "dialogs/qt/SiteSetupDialog.h"
#include "dialogs/qt/SystemSetupPage.h"
#include "foundation/Trace.h"
#include "monitor/MessageBoxes.h"

namespace monitor {

namespace {

// The setup dialog's pages in tab order, over the program's own stores and screens.
SetupPages makeSetupPages(const HostedDialogServices& parts, const SetupDialogTables& tables,
                          const ProductInfo& product) {
    const SetupPageServices settings{tables.setup,
                                     parts.texts,
                                     parts.boxes,
                                     app::MultiMonitor::getInstance(),
                                     product,
                                     app::LanguageIdentifier::getInstance(),
                                     app::FontFactory::getInstance(),
                                     parts.sites,
                                     parts.favorites,
                                     tables.sequences};
    SetupPages pages;
    pages.system = std::make_unique<SystemSetupPage>(settings);
    pages.display = std::make_unique<DisplaySetupPage>(settings);
    pages.sequence = std::make_unique<SequenceSetupPage>(settings);
    pages.user = std::make_unique<AuthoritySetupPage>(
        UserDialogServices{tables.users, parts.texts, parts.oem, parts.boxes});
    return pages;
}

}  // namespace

QtDialogHost::QtDialogHost(QWidget* parent, DebugLog debugLog, FileChooser* files, MessageBoxes* boxes)
    : _parent(parent), _debugLog(std::move(debugLog)), _files(files), _boxes(boxes) {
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

std::optional<HostedDialogServices> QtDialogHost::services() const {
    if (!_services)
        return std::nullopt;
    return _services();
}

bool QtDialogHost::runSiteSetupDialog(app::Site& site, bool isNew) {
    const std::optional<HostedDialogServices> parts = services();
    if (!parts)
        return notBuilt(isNew ? "site setup (add)" : "site setup (edit)");
    SiteSetupDialog dialog(site, isNew, {parts->sites, parts->texts, parts->oem, parts->boxes}, _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) {
    const std::optional<HostedDialogServices> parts = services();
    if (!parts)
        return notBuilt(isNew ? "favorite setup (add)" : "favorite setup (edit)");
    FavoriteSetupDialog dialog(favorite, isNew, {parts->sites, parts->favorites, parts->texts, parts->boxes},
                               _parent);
    return dialog.exec() == QDialog::Accepted;
}

std::optional<SetupDialogTables> QtDialogHost::setupTables() const {
    if (!_setupTables)
        return std::nullopt;
    return _setupTables();
}

bool QtDialogHost::runChangePasswordDialog() {
    const std::optional<HostedDialogServices> parts = services();
    const std::optional<SetupDialogTables> tables = setupTables();
    if (!parts || !tables)
        return notBuilt("change password");
    const app::User user = tables->authorizer.getUser();
    PasswordSetupDialog dialog(user, parts->texts, parts->boxes, PasswordSetupDialog::Form::firstRun,
                               _parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    if (tables->authorizer.changePassword(dialog.newPassword()))
        return true;
    parts->boxes.show(MessageIcon::error,
                      app::substituteToken(parts->texts.getString("IDS_SAVE_FAILED"), user.getName()),
                      dialog.windowTitle().toStdString(), MessageButtons::ok);
    return false;
}

bool QtDialogHost::runSetupDialog() {
    const std::optional<HostedDialogServices> parts = services();
    const std::optional<SetupDialogTables> tables = setupTables();
    if (!parts || !tables || _files == nullptr)
        return notBuilt("setup");
    const ProductInfo product(parts->oem, ProductInfo::processInputs());
    SetupDialog dialog(makeSetupPages(*parts, *tables, product),
                       {tables->setup, tables->systemLog, parts->texts, *_files, parts->boxes}, _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runConnectionDialog(int mode, const ConnectionDialogPeers& peers) {
    const std::optional<HostedDialogServices> parts = services();
    if (!parts || _files == nullptr)
        return notBuilt("connection (mode " + std::to_string(mode) + ")");
    ConnectionServices connection{
        parts->sites,
        parts->favorites,
        parts->texts,
        parts->oem,
        parts->boxes,
        *_files,
        peers.mainWindow,
        peers.browser,
        peers.storage,
        [] { return app::Authorizer::getInstance().getAuthority(); },
        [this](app::Site& site, bool isNew) { return runSiteSetupDialog(site, isNew); },
        [this](app::Favorite& favorite, bool isNew) { return runFavoriteSetupDialog(favorite, isNew); }};
    ConnectionDialog dialog(mode, std::move(connection), _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runDebugDialog() {
    // Before the edition is known the unbranded one names the product.
    const app::OemBLANK11 unbranded(app::Program::Monitoring);
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    const ProductInfo info(oem != nullptr ? *oem : unbranded, ProductInfo::processInputs());
    DebugDialog dialog(info, app::DebugLogger::getInstance(),
                       app::LanguageIdentifier::getInstance().getStringTable(), _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                                   BackupChoice& out) {
    if (_files == nullptr || _boxes == nullptr || (kind != 0 && kind != 1)) {
        return notBuilt("backup (kind " + std::to_string(kind) + ")");
    }
    const BackupDialogSeams seams{*_files, *_boxes, app::LanguageIdentifier::getInstance().getStringTable()};
    std::unique_ptr<SaveBackupDialog> dialog;
    if (kind == 0) {
        dialog = std::make_unique<SaveMP4Dialog>(start, cameraCount, seams, _parent);
    } else if (const app::Oem* oem = app::OemIdentifier::getInstance().getOem()) {
        dialog = std::make_unique<SaveOndrelDialog>(cameraCount, start, *oem, seams, _parent);
    } else {
        return notBuilt("backup (kind 1, no edition)");
    }
    if (!dialog->runModal()) {
        return false;
    }
    out.path = dialog->filePath();
    out.from = dialog->from();
    out.to = dialog->to();
    out.channelMask = foundation::BitMask32(dialog->chosenMask());
    out.preview = dialog->showPlaybackData();
    return true;
}

}  // namespace monitor
