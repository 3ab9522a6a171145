#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/UniqueID.h"

// What the monitoring program's demonstration finds in its application folder before its first
// start: one stored site per simulated recorder, logged in automatically, a favorite of the
// first recorder's cameras and a sequence of every site. Users stay the program's own business:
// it makes its administrator on the first start, as it does for anyone.
namespace demoseed {

class DemoSeedException : public foundation::Exception {
public:
    explicit DemoSeedException(std::string_view message,
                               std::source_location where = std::source_location::current()) noexcept
        : Exception("DemoSeedException", 0, message, where) {}
};

// A simulated recorder: its live port, with the playback and setup ports after it, as the
// simulator lays them out.
struct Recorder {
    std::string name;
    std::string address;
    int livePort = 0;
    int cameras = 16;
};

// NAME=ADDRESS:LIVEPORT[:CAMERAS]: a name, an address, a port 1 to 65533 and 1 to 16 cameras.
// Throws DemoSeedException naming what does not hold.
Recorder parseRecorder(std::string_view text);

// The fixed identifier of the index-th recorder's site (0 to 254), so that a second run finds
// and updates the sites of the first.
foundation::UniqueID siteId(int index);
// The fixed identifier of the demonstration's favorite.
foundation::UniqueID favoriteId();

struct Seed {
    std::vector<Recorder> recorders;
    // The recorders' login: user "admin" and this password, which the site table seals.
    std::string password;
    // The favorite holds every recorder's cameras, one after the other (up to 64 tiles, in the
    // smallest layout that shows them), instead of the first recorder's alone.
    bool favoriteOfAll = false;
};

// Writes the seed into app.db of folder: each site added or, when its identifier is stored,
// updated; the favorite likewise; the sequence replaced. The sites' passwords are sealed with
// the key of app::SiteSecrets' default path (XDG_DATA_HOME), the one the program opens them
// with. Throws DemoSeedException when a table cannot be opened or written.
void writeSeed(const std::filesystem::path& folder, const Seed& seed);

}  // namespace demoseed
