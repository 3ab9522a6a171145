// Saving the settings into a file of the operator's choice: the saved file holds every row,
// private, replacing an older file whole; a failure leaves the older file and no temporary one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "dialogs/SettingsFileSave.h"
#include "tests/dialogs/SystemLogFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

using support::testing::FileSizeLimit;
using support::testing::runShell;
using testing::readAll;

// Saves an open settings store with saveSettingsFile and examines the result from outside, through
// the sqlite3 shell, stat and a listing of the folder. The fixture stores one known volume first,
// so the tests have a value to look for in the saved file. The store and the saved files share one
// temporary folder, so a file left behind by a save appears in the listing, after a success as
// well as after a failure.
class SettingsFileSaveTest : public ::testing::Test {
protected:
    SettingsFileSaveTest() {
        setup.open((folder.path() / "setup.db").string());
        app::SetupTransaction write = setup.begin();
        setup.table().setInt("app/AudioVolume", 80);
        write.commit();
    }

    // The path goes to the shell in single quotes and the SQL in double quotes, so neither may
    // contain its own kind of quote.
    std::string sqlite(const std::filesystem::path& file, const std::string& sql) {
        const support::testing::ShellRun run = runShell("sqlite3 '" + file.string() + "' \"" + sql + "\"");
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            found.push_back(entry.path().filename().string());
        }
        // directory_iterator gives entries in no particular order; sorting lets the tests compare
        // with a fixed list.
        std::sort(found.begin(), found.end());
        return found;
    }

    foundation::testing::TemporaryFolder folder{"torvo-settings-save"};
    app::SetupDefaults defaults;
    app::Setup setup{defaults, 100};
};

TEST_F(SettingsFileSaveTest, TheSavedFileIsPrivateAndHoldsEveryRow) {
    const std::filesystem::path saved = folder.path() / "saved.db";
    dialogs::saveSettingsFile(setup, saved.string());
    // stat prints the mode in octal: 600 lets the owner read and write, and gives group and others
    // nothing.
    EXPECT_EQ(runShell("stat -c %a '" + saved.string() + "'").out, "600\n");
    EXPECT_EQ(sqlite(saved, "SELECT count(*) FROM setup;"), "21\n");
    EXPECT_EQ(sqlite(saved, "SELECT value FROM setup WHERE key = 'app/AudioVolume';"), "80\n");
    // Joining the rows as key=value compares the contents of both stores in one string, where the
    // count alone would miss a changed value.
    EXPECT_EQ(sqlite(folder.path() / "setup.db", "SELECT group_concat(key || '=' || value) FROM setup;"),
              sqlite(saved, "SELECT group_concat(key || '=' || value) FROM setup;"));
    EXPECT_EQ(sqlite(saved, "SELECT count(*) FROM sqlite_master WHERE name = 'setup_idx';"), "1\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"saved.db", "setup.db"}));
}

TEST_F(SettingsFileSaveTest, SavingOverAnOlderFileReplacesItWhole) {
    const std::filesystem::path saved = folder.path() / "saved.db";
    // The older content is not a database, so a save that opened the target and wrote into it
    // would fail here; it has to put a new file in its place.
    std::ofstream(saved) << "an older file that is no database";
    dialogs::saveSettingsFile(setup, saved.string());
    EXPECT_EQ(sqlite(saved, "SELECT count(*) FROM setup;"), "21\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"saved.db", "setup.db"}));
}

TEST_F(SettingsFileSaveTest, AFailedSaveLeavesTheOlderFileAndNoTemporaryOne) {
    // A regular file used as a folder makes the path impossible even for root, where a folder
    // without write permission would not stop root.
    const std::filesystem::path blocker = folder.path() / "blocker";
    std::ofstream(blocker) << "a file, not a folder";
    try {
        dialogs::saveSettingsFile(setup, (blocker / "saved.db").string());
        ADD_FAILURE() << "saved under a regular file";
    } catch (const dialogs::SettingsSaveException& failure) {
        EXPECT_NE(std::string(failure.getMessage()).find("Not a directory"), std::string::npos)
            << failure.getMessage();
    }
    EXPECT_EQ(readAll(blocker), "a file, not a folder");

    // A write that stops part way (a file size limit stops root too).
    const std::filesystem::path saved = folder.path() / "saved.db";
    std::ofstream(saved) << "the older file";
    {
        // The limit of 1024 bytes is below a single SQLite page of the default 4096, so the write
        // breaks off. The inner block ends the limit before the files are checked.
        const FileSizeLimit limit(1024);
        EXPECT_THROW(dialogs::saveSettingsFile(setup, saved.string()), dialogs::SettingsSaveException);
    }
    EXPECT_EQ(readAll(saved), "the older file");
    // No fourth name may appear: a partly written file must be removed when the save throws.
    EXPECT_EQ(names(), (std::vector<std::string>{"blocker", "saved.db", "setup.db"}));
}

}  // namespace
}  // namespace monitor
