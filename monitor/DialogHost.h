#pragma once

namespace app {
class Favorite;
class Site;
}  // namespace app

namespace monitor {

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
};

}  // namespace monitor
