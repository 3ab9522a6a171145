#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <string_view>

#include "monitor/DialogHost.h"

namespace app {
class Authorizer;
class FavoriteContainer;
class Oem;
class SequenceContainer;
class Setup;
class SiteContainer;
class StringTable;
class SystemLogger;
class UserContainer;
}  // namespace app

namespace monitor {

class FileChooser;
class MessageBoxes;

// What the built dialogs read; each must outlive the dialog that uses it.
struct HostedDialogServices {
    app::SiteContainer& sites;
    app::FavoriteContainer& favorites;
    const app::StringTable& texts;
    const app::Oem& oem;
    MessageBoxes& boxes;
};

// What the setup dialog and the first-run password form read and write besides the hosted
// services; each must outlive the dialog that uses it.
struct SetupDialogTables {
    app::Setup& setup;
    app::SequenceContainer& sequences;
    app::UserContainer& users;
    app::SystemLogger& systemLog;
    app::Authorizer& authorizer;
};

// The main window's dialogs on Qt Widgets. The services and tables are read when a dialog runs:
// the program has them only once its window started (the edition is known then), before any
// dialog can be asked for. A dialog asked for without them is the caller's fault and throws
// foundation::Exception, never answering as though the operator had cancelled. Called on the UI
// thread only.
class QtDialogHost final : public DialogHost {
public:
    // Answer the services and the tables at the time a dialog runs; each throws when it cannot.
    using ServicesSource = std::function<HostedDialogServices()>;
    using SetupTablesSource = std::function<SetupDialogTables()>;

    // files and boxes: the backup and setup dialogs' own; both must outlive the host.
    QtDialogHost(FileChooser& files, MessageBoxes& boxes, QWidget* parent = nullptr);

    // The window the dialogs open over from now on: owned by it, centred over it and never behind
    // it. The program's dialogs exist before its window, which names itself once made.
    void setOwner(QWidget* owner) { _parent = owner; }

    // The site, favorite, connection and setup dialogs and the first-run form need the services;
    // the setup dialog and the first-run form the tables too.
    void setServices(ServicesSource services) { _services = std::move(services); }
    void setSetupTables(SetupTablesSource tables) { _setupTables = std::move(tables); }

    bool runSiteSetupDialog(app::Site& site, bool isNew) override;
    bool runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) override;
    bool runChangePasswordDialog() override;
    bool runSetupDialog() override;
    bool runConnectionDialog(int mode, const ConnectionDialogPeers& peers) override;
    bool runDebugDialog() override;
    // kind 0 or 1; any other throws.
    bool runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                         BackupChoice& out) override;

private:
    HostedDialogServices services(std::string_view dialog) const;
    SetupDialogTables setupTables(std::string_view dialog) const;

    QPointer<QWidget> _parent;  // the dialogs' parent, cleared when it goes
    FileChooser& _files;
    MessageBoxes& _boxes;
    ServicesSource _services;
    SetupTablesSource _setupTables;
};

}  // namespace monitor
