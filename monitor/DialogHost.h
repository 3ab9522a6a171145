#pragma once

#include <string>

#include "foundation/BitMask.h"
#include "foundation/DateTime.h"

namespace app {
class Favorite;
class Site;
}  // namespace app

namespace monitor {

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
    // mode: 0 live, 1 playback, 2 remote setup.
    virtual bool runConnectionDialog(int mode) = 0;
    virtual bool runDebugDialog() = 0;
    // The backup dialog of kind (0 an MP4 file of one camera, 1 a storage-format file of a set
    // of cameras), its pickers at start, offering cameraCount cameras. True when Start ended it:
    // out then holds the choice; false for Close, and out is left as it was.
    virtual bool runBackupDialog(int kind, const foundation::DateTime& start, int cameraCount,
                                 BackupChoice& out) = 0;
};

}  // namespace monitor
