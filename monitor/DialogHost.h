#pragma once

#include <string>

#include "foundation/BitMask.h"
#include "foundation/DateTime.h"
#include "seams/LocalStorages.h"

namespace app {
class Favorite;
class Site;
}  // namespace app

namespace platform {
class IUiMessageHandler;
}

namespace monitor {

class ZeroconfServiceBrowser;

// What a backup dialog collected when Start ended it.
struct BackupChoice {
    std::string path;
    foundation::DateTime from;
    foundation::DateTime to;
    // For an MP4 file the one chosen camera's bit.
    foundation::BitMask32 channelMask;
    // Show the played data while the backup runs.
    bool preview = false;
};

// What the connection dialog takes from the main window for one run; each must outlive it.
struct ConnectionDialogPeers {
    // The main window: it takes the chosen item, and connects it, within the call.
    platform::IUiMessageHandler& mainWindow;
    // Discovery's browser; null when discovery is off.
    ZeroconfServiceBrowser* browser = nullptr;
    // The storages the control lists for a pattern.
    LocalStorageSource storage;
};

// The modal dialogs the main window runs; each answers true for OK. The site and favorite
// dialogs edit the caller's record in place, and the caller stores it on OK.
class DialogHost {
public:
    virtual ~DialogHost() = default;
    virtual bool runSiteSetupDialog(app::Site& site, bool isNew) = 0;
    virtual bool runFavoriteSetupDialog(app::Favorite& favorite, bool isNew) = 0;
    // The first-run form: OK means the logged-in user's password was changed.
    virtual bool runChangePasswordDialog() = 0;
    virtual bool runSetupDialog() = 0;
    // mode: 0 live, 1 playback, 2 remote setup. OK: a page handed its choice to peers.mainWindow.
    virtual bool runConnectionDialog(int mode, const ConnectionDialogPeers& peers) = 0;
    virtual bool runDebugDialog() = 0;
    // The backup dialog of kind (0 an MP4 file of one camera, 1 a storage-format file of a set
    // of cameras), its pickers at start, offering cameraCount cameras. True when Start ended it:
    // out then holds the choice; false for Close, and out is left as it was.
    virtual bool runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                                 BackupChoice& out) = 0;
};

}  // namespace monitor
