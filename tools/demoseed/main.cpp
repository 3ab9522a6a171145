// demoseed: seeds the monitoring program's demonstration folder (never installed).
//   demoseed --app-dir DIR --password-file F --recorder NAME=ADDRESS:LIVEPORT[:CAMERAS] ...
// Prints "site <name> <identifier>" per recorder, in the order given.
#include <cstdio>
#include <string>
#include <string_view>

#include "app/PasswordFile.h"
#include "foundation/Exception.h"
#include "tools/demoseed/DemoSeed.h"

namespace {

// Returns 2 so that main can end with its result; a wrong command line thus differs from a failed
// run, which ends with 1.
int usage() {
    std::fputs(
        "usage: demoseed --app-dir DIR --password-file F --recorder NAME=ADDRESS:LIVEPORT[:CAMERAS] ...\n"
        "                [--favorite-of-all]\n"
        "Writes into DIR/app.db a site per recorder (fixed identifiers, so a second run updates\n"
        "the ports), logged in automatically as 'admin' with the first line of F (mode 0600),\n"
        "sealed with the site key of $XDG_DATA_HOME; a favorite of the first recorder's cameras\n"
        "(of every recorder's, in the smallest layout that shows them, with --favorite-of-all)\n"
        "and a sequence of all sites. The playback and setup ports follow the live port.\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    std::string passwordFile;
    demoseed::Seed seed;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view argument = argv[i];
            // An option that needs a value but stands last fails this test, matches no branch
            // below and ends in usage().
            const bool hasValue = i + 1 < argc;
            if (argument == "--app-dir" && hasValue) {
                // The ++i steps over the value, so that it is not read as an option. A repeated
                // --app-dir replaces the earlier one, while a repeated --recorder adds to the
                // list.
                folder = argv[++i];
            } else if (argument == "--password-file" && hasValue) {
                passwordFile = argv[++i];
            } else if (argument == "--recorder" && hasValue) {
                seed.recorders.push_back(demoseed::parseRecorder(argv[++i]));
            } else if (argument == "--favorite-of-all") {
                seed.favoriteOfAll = true;
            } else {
                return usage();
            }
        }
        if (folder.empty() || passwordFile.empty() || seed.recorders.empty()) {
            return usage();
        }
        seed.password = app::readPasswordFile(passwordFile);
        demoseed::writeSeed(folder, seed);
    } catch (const foundation::Exception& error) {
        std::fprintf(stderr, "demoseed: %s\n", error.getMessage());
        return 1;
    }
    // Reached only when writeSeed has returned without an exception, so these lines also tell a
    // calling script that the seed was written. The identifier comes from the position alone:
    // swapping two --recorder arguments swaps their identifiers.
    for (std::size_t i = 0; i < seed.recorders.size(); ++i) {
        std::printf("site %s %s\n", seed.recorders[i].name.c_str(),
                    demoseed::siteId(static_cast<int>(i)).text().c_str());
    }
    return 0;
}
