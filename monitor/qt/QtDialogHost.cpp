/*
 * Builds the program's modal dialogs on demand, runs each until it closes and answers true when it
 * was accepted and, for a password, also stored. The site, favorite, connection, setup and
 * password dialogs first fetch their references through services() and setupTables(), which throw
 * while no source is set. The debug and backup dialogs read the language and edition from
 * process-wide instances instead, so they need neither source. The connection dialog gets
 * callbacks that open the site and favorite dialogs through this same host.
 */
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
#include "foundation/Exception.h"
#include "seams/MessageBoxes.h"

namespace monitor {

namespace {

// The setup dialog's pages in tab order, over the program's own stores and screens.
dialogs::SetupPages makeSetupPages(const HostedDialogServices& parts, const SetupDialogTables& tables,
                                   const dialogs::ProductInfo& product) {
    // Three pages are built from this one set of references; the user page takes its own smaller
    // set, with the users table and the edition. The product comes from the caller, since a local
    // here would be gone before the pages are used.
    const dialogs::SetupPageServices settings{tables.setup,
                                              parts.texts,
                                              parts.boxes,
                                              app::MultiMonitor::getInstance(),
                                              product,
                                              app::LanguageIdentifier::getInstance(),
                                              app::FontFactory::getInstance(),
                                              parts.sites,
                                              parts.favorites,
                                              tables.sequences};
    dialogs::SetupPages pages;
    pages.system = std::make_unique<dialogs::SystemSetupPage>(settings);
    pages.display = std::make_unique<dialogs::DisplaySetupPage>(settings);
    pages.sequence = std::make_unique<dialogs::SequenceSetupPage>(settings);
    pages.user = std::make_unique<dialogs::AuthoritySetupPage>(
        dialogs::UserDialogServices{tables.users, parts.texts, parts.oem, parts.boxes});
    return pages;
}

}  // namespace

QtDialogHost::QtDialogHost(FileChooser& files, MessageBoxes& boxes, QWidget* parent)
    : _parent(parent), _files(files), _boxes(boxes) {}

// Tests the source before calling it, because an empty std::function would throw
// std::bad_function_call, which does not name the dialog. The source is asked again on each call,
// so the host keeps no references between runs.
HostedDialogServices QtDialogHost::services(std::string_view dialog) const {
    if (!_services) {
        throw foundation::Exception("the " + std::string(dialog) +
                                    " dialog is asked for before the program's services");
    }
    return _services();
}

// Works like services(), but for the tables. A dialog that needs both asks for the services first,
// so that is the error seen when neither source is set.
SetupDialogTables QtDialogHost::setupTables(std::string_view dialog) const {
    if (!_setupTables) {
        throw foundation::Exception("the " + std::string(dialog) +
                                    " dialog is asked for before the program's tables");
    }
    return _setupTables();
}

bool QtDialogHost::runSiteSetupDialog(app::Site& site, bool isNew) {
    const HostedDialogServices parts = services("site setup");
    dialogs::SiteSetupDialog dialog(site, isNew, {parts.sites, parts.texts, parts.oem, parts.boxes}, _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) {
    const HostedDialogServices parts = services("favorite setup");
    dialogs::FavoriteSetupDialog dialog(favorite, isNew,
                                        {parts.sites, parts.favorites, parts.texts, parts.boxes}, _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runChangePasswordDialog() {
    const HostedDialogServices parts = services("change password");
    const SetupDialogTables tables = setupTables("change password");
    const app::User user = tables.authorizer.getUser();
    dialogs::PasswordSetupDialog dialog(user, parts.texts, parts.boxes,
                                        dialogs::PasswordSetupDialog::Form::firstRun, _parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Accepting the form is not enough: the password counts as changed once the authorizer has
    // taken it. A cancel returns false quietly, a refused change returns false after an error box.
    if (tables.authorizer.changePassword(dialog.newPassword()))
        return true;
    parts.boxes.show(MessageIcon::error,
                     app::substituteToken(parts.texts.getString("IDS_SAVE_FAILED"), user.getName()),
                     dialog.windowTitle().toStdString(), MessageButtons::ok);
    return false;
}

bool QtDialogHost::runSetupDialog() {
    const HostedDialogServices parts = services("setup");
    const SetupDialogTables tables = setupTables("setup");
    // Declared before the dialog and so destroyed after it, which matters if a page keeps a
    // reference to the product.
    const dialogs::ProductInfo product(parts.oem, dialogs::ProductInfo::processInputs());
    dialogs::SetupDialog dialog(makeSetupPages(parts, tables, product),
                                {tables.setup, tables.systemLog, parts.texts, _files, parts.boxes}, _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runConnectionDialog(int mode, const ConnectionDialogPeers& peers) {
    const HostedDialogServices parts = services("connection");
    // The last two callbacks capture this and are valid only as long as the host. Each goes
    // through services() again and opens its dialog over the host's parent, not over the
    // connection dialog. The authority also comes through a callback, so it is read when asked for
    // and not fixed here.
    dialogs::ConnectionServices connection{
        parts.sites,
        parts.favorites,
        parts.texts,
        parts.oem,
        parts.boxes,
        _files,
        peers.mainWindow,
        peers.browser,
        peers.storage,
        [] { return app::Authorizer::getInstance().getAuthority(); },
        [this](app::Site& site, bool isNew) { return runSiteSetupDialog(site, isNew); },
        [this](app::Favorite& favorite, bool isNew) { return runFavoriteSetupDialog(favorite, isNew); }};
    dialogs::ConnectionDialog dialog(mode, std::move(connection), _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runDebugDialog() {
    // Before the edition is known the unbranded one names the product.
    const app::OemBLANK11 unbranded(app::Program::Monitoring);
    // The edition may still be null here, and then info is built from the unbranded local, which
    // is declared ahead of info and the dialog and so outlives both.
    const app::Oem* oem = app::OemIdentifier::getInstance().getOem();
    const dialogs::ProductInfo info(oem != nullptr ? *oem : unbranded, dialogs::ProductInfo::processInputs());
    dialogs::DebugDialog dialog(info, app::DebugLogger::getInstance(),
                                app::LanguageIdentifier::getInstance().getStringTable(), _parent);
    return dialog.exec() == QDialog::Accepted;
}

bool QtDialogHost::runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                                   BackupChoice& out) {
    // Checked first, so a wrong kind throws before a dialog is built; past this point anything but
    // 0 can only be 1.
    if (kind != 0 && kind != 1) {
        throw foundation::Exception("no backup dialog of kind " + std::to_string(kind));
    }
    const dialogs::BackupDialogSeams seams{_files, _boxes,
                                           app::LanguageIdentifier::getInstance().getStringTable()};
    // Both kinds are held through their common base, so the code after the choice reads either one
    // the same way.
    std::unique_ptr<dialogs::SaveBackupDialog> dialog;
    if (kind == 0) {
        dialog = std::make_unique<dialogs::SaveMP4Dialog>(start, cameraCount, seams, _parent);
    } else if (const app::Oem* oem = app::OemIdentifier::getInstance().getOem()) {
        dialog = std::make_unique<dialogs::SaveOndrelDialog>(cameraCount, start, *oem, seams, _parent);
    } else {
        // Returning false here would read as a cancel, so a missing edition throws.
        throw foundation::Exception(
            "the storage-format backup dialog is asked for before the edition is known");
    }
    // The choice is written only after the dialog was confirmed; on a cancel, out keeps what the
    // caller had in it.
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
