#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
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

// The main window's dialogs on Qt Widgets. A dialog whose window is not built yet answers Cancel
// and says so in the debug log, so the window behaves as after a Cancel and nothing is reported
// as done that was not. The backup dialogs need the file chooser and message boxes, the setup
// dialog the file chooser; without them they count as not built.
class QtDialogHost final : public DialogHost {
public:
    // Takes each debug-log line; the default writes it to the program's debug log.
    using DebugLog = std::function<void(std::string_view line)>;

    // Answers the services at the time a dialog runs, or none before the program has them
    // (the edition is known only once the window started); a dialog then answers Cancel.
    using ServicesSource = std::function<std::optional<HostedDialogServices>()>;

    explicit QtDialogHost(QWidget* parent = nullptr, DebugLog debugLog = {}, FileChooser* files = nullptr,
                          MessageBoxes* boxes = nullptr);

    // The window the dialogs open over from now on: owned by it, centred over it and never behind
    // it. The program's dialogs exist before its window, which names itself once made.
    void setOwner(QWidget* owner) { _parent = owner; }

    // Answers the tables at the time the setup dialog or the first-run form runs, or none.
    using SetupTablesSource = std::function<std::optional<SetupDialogTables>()>;

    // Unset: every dialog answers Cancel as one not built.
    void setServices(ServicesSource services) { _services = std::move(services); }
    // Unset: the setup dialog and the first-run form answer Cancel as not built.
    void setSetupTables(SetupTablesSource tables) { _setupTables = std::move(tables); }

    bool runSiteSetupDialog(app::Site& site, bool isNew) override;
    bool runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) override;
    bool runChangePasswordDialog() override;
    bool runSetupDialog() override;
    bool runConnectionDialog(int mode, const ConnectionDialogPeers& peers) override;
    bool runDebugDialog() override;
    bool runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                         BackupChoice& out) override;

private:
    bool notBuilt(std::string_view dialog);

    std::optional<HostedDialogServices> services() const;
    std::optional<SetupDialogTables> setupTables() const;

    QPointer<QWidget> _parent;  // the dialogs' parent, cleared when it goes
    DebugLog _debugLog;
    FileChooser* _files;
    MessageBoxes* _boxes;
    ServicesSource _services;
    SetupTablesSource _setupTables;
};

}  // namespace monitor
