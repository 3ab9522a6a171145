#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "monitor/DialogHost.h"

class QWidget;

namespace monitor {

class FileChooser;
class MessageBoxes;

// The main window's dialogs on Qt Widgets. A dialog whose window is not built yet answers Cancel
// and says so in the debug log, so the window behaves as after a Cancel and nothing is reported
// as done that was not. The backup dialogs need the file chooser and message boxes; without them
// they count as not built.
class QtDialogHost final : public DialogHost {
public:
    // Takes each debug-log line; the default writes it to the program's debug log.
    using DebugLog = std::function<void(std::string_view line)>;

    explicit QtDialogHost(QWidget* parent = nullptr, DebugLog debugLog = {}, FileChooser* files = nullptr,
                          MessageBoxes* boxes = nullptr);

    bool runSiteSetupDialog(app::Site& site, bool isNew) override;
    bool runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) override;
    bool runChangePasswordDialog() override;
    bool runSetupDialog() override;
    bool runConnectionDialog(int mode) override;
    bool runDebugDialog() override;
    bool runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                         BackupChoice& out) override;

private:
    bool notBuilt(std::string_view dialog);

    QWidget* _parent;  // the dialogs' parent
    DebugLog _debugLog;
    FileChooser* _files;
    MessageBoxes* _boxes;
};

}  // namespace monitor
