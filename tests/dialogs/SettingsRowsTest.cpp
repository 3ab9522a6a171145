// The rows a settings file from elsewhere may set: the importable keys are the store's own, and
// each value must be an integer in its key's range.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "dialogs/SettingsRows.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

// Checks the table of importable keys against a store that Setup has just created, and
// checksSettingsRows against a list of rows with good and bad values. The first test keeps that
// table in step with the store: a key added to one and not the other makes the lists differ. The
// second feeds rows straight to the function, without a file.
TEST(SettingsRows, TheImportableKeysAreTheKeysAFreshStoreWritesButItsIdentity) {
    foundation::testing::TemporaryFolder folder("torvo-settings-keys");
    app::SetupDefaults defaults;
    app::Setup setup(defaults, 100);
    const std::string path = (folder.path() / "setup.db").string();
    setup.open(path);
    // COLLATE BINARY orders by bytes, as std::sort does below, whatever collation the column has.
    const support::testing::ShellRun listed = support::testing::runShell(
        "sqlite3 '" + path +
        "' \"SELECT key FROM setup WHERE key NOT IN ('Magic', 'Version') ORDER BY key COLLATE BINARY;\"");
    ASSERT_EQ(listed.status, 0) << listed.out;
    std::vector<std::string> ours;
    for (const dialogs::SettingsKeyRange& range : dialogs::importableSettingsKeys()) {
        ours.emplace_back(range.key);
    }
    std::sort(ours.begin(), ours.end());
    std::string joined;
    for (const std::string& key : ours) {
        // Ending each key with a newline copies the shell's output of one row per line.
        joined += key + "\n";
    }
    EXPECT_EQ(joined, listed.out);
}

TEST(SettingsRows, OnlyKnownKeysWithIntegersInRangeAreAcceptedAndTheIdentityIsPassedOver) {
    // Several keys come twice, on either side of a limit: volume 80 passes and 101 does not, popup
    // duration 3600 passes and 4 does not. 1LL << 32 would become 0 if cut to 32 bits, so it must
    // be refused before it is narrowed.
    const dialogs::SettingsFileRow rows[] = {
        {"callback/Port", 0},
        {"display/DateFormat", 42},
        {"sequence/Duration", std::nullopt},  // 'ten'
        {"no/SuchKey", 1},
        {"app/AudioVolume", 80},
        {"Magic", 1},
        {"Version", 1},
        {"CALLBACK/PORT", 1500},
        {"callback/Port", 32001},
        {"system/EventPopupDuration", 4},
        {"system/EventPopupDuration", 3600},
        {"display/Language", 0},
        {"display/Language", 65535},
        {"display/Font", -7},
        {"display/Font", 1LL << 32},
        {"system/SecondaryMonitor", 3},
        {"app/AudioVolume", 101},
    };
    const dialogs::CheckedSettingsRows checked = dialogs::checkSettingsRows(rows);
    // CALLBACK/PORT is matched without regard to case and comes back in the table's own spelling.
    // Of the 17 rows, 6 are accepted, 9 refused, and Magic and Version appear in neither list.
    const std::vector<std::pair<std::string_view, int>> accepted = {
        {"app/AudioVolume", 80},     {"callback/Port", 1500}, {"system/EventPopupDuration", 3600},
        {"display/Language", 65535}, {"display/Font", -7},    {"system/SecondaryMonitor", 3},
    };
    EXPECT_EQ(checked.accepted, accepted);
    EXPECT_EQ(checked.refused,
              (std::vector<std::string>{"callback/Port", "display/DateFormat", "sequence/Duration",
                                        "no/SuchKey", "callback/Port", "system/EventPopupDuration",
                                        "display/Language", "display/Font", "app/AudioVolume"}));
}

}  // namespace
}  // namespace monitor
