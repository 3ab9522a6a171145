// Loading settings from a file of the operator's choice: files that are no settings file change
// nothing and say why, each row is checked, and a file this program saved loads back whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/Setup.h"
#include "app/SetupDefaults.h"
#include "dialogs/SettingsFileCheck.h"
#include "dialogs/SettingsFileSave.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

using support::testing::runShell;
using support::testing::sha256Of;

// Keeps a settings store in a temporary folder, hands files of several kinds to SettingsFileCheck,
// and asks the sqlite3 shell what reached the store. Loading runs in two steps: constructing the
// check reads the file and sorts its rows into accepted and refused, or throws, and applyTo then
// writes the accepted rows into the open Setup. Store contents queried before and after a load are
// compared, so a rejected file or row that left a trace would show.
class SettingsFileCheckTest : public ::testing::Test {
protected:
    SettingsFileCheckTest() { setup.open(store()); }

    std::string store() const { return (folder.path() / "setup.db").string(); }
    std::string file(const std::string& name) const { return (folder.path() / name).string(); }

    // The shell sees the path in single quotes and the SQL in double quotes, so the SQL may hold
    // 'text' literals but no double quote, and the path no single quote. EXPECT is used because
    // ASSERT needs a function returning void.
    std::string sqlite(const std::string& path, const std::string& sql) {
        const support::testing::ShellRun run = runShell("sqlite3 '" + path + "' \"" + sql + "\"");
        EXPECT_EQ(run.status, 0) << run.out;
        return run.out;
    }

    // Members are destroyed in reverse order, so setup goes before the defaults it was built from
    // and the folder its database lies in.
    foundation::testing::TemporaryFolder folder{"torvo-settings-load"};
    app::SetupDefaults defaults;
    app::Setup setup{defaults, 100};
};

TEST_F(SettingsFileCheckTest, FilesThatAreNoSettingsFileChangeNothingAndSayWhy) {
    constexpr char kRandom[] = "\x13\x37\xfe\xed random bytes, no header";
    // The length is given so that the literal's terminating null stays out of the file.
    std::ofstream(file("random"), std::ios::binary) << std::string(kRandom, sizeof kRandom - 1);
    // SQLite opens a file of zero bytes as a valid empty database, so the expected reason is the
    // lacking table, not a bad format.
    std::ofstream(file("empty")).flush();
    sqlite(file("other.db"), "CREATE TABLE other(key, value);");
    // The view has the right name, the right columns and a usable row, and must still be refused
    // because it is not a table.
    sqlite(file("view.db"),
           "CREATE TABLE t(key, value); INSERT INTO t VALUES('app/AudioVolume', 1);"
           "CREATE VIEW setup AS SELECT * FROM t;");
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {file("random"), "not a database"},
        {file("empty"), "holds no settings table"},
        {file("other.db"), "holds no settings table"},
        {file("view.db"), "holds no settings table"},
        {file("it's; missing.db"), "unable to open"},
    };
    const std::string before = sqlite(store(), ".dump");
    for (const auto& c : cases) {
        const std::string bytes = sha256Of(c.path);
        try {
            dialogs::SettingsFileCheck check(c.path);
            ADD_FAILURE() << c.path << " was read";
        } catch (const dialogs::SettingsFileException& failure) {
            EXPECT_NE(std::string(failure.getMessage()).find(c.reason), std::string::npos)
                << failure.getMessage();
        }
        EXPECT_EQ(sha256Of(c.path), bytes) << c.path;
    }
    // SQLite creates a missing file when it opens one with its default flags, so a refused load
    // must also be shown to have created nothing.
    EXPECT_FALSE(std::filesystem::exists(file("it's; missing.db")));
    EXPECT_EQ(sqlite(store(), ".dump"), before);
}

TEST_F(SettingsFileCheckTest, OnlyCheckedRowsAreStored) {
    // The value column has no type, so SQLite keeps 0 an integer and 'ten' a text. Four rows must
    // be refused, app/AudioVolume stored, and Magic and Version ignored.
    sqlite(file("mixed.db"),
           "CREATE TABLE setup(key text NOT NULL COLLATE NOCASE, value NOT NULL DEFAULT '', UNIQUE(key));"
           "INSERT INTO setup VALUES('callback/Port', 0), ('display/DateFormat', 42), ('sequence/Duration', "
           "'ten'),"
           "('no/SuchKey', 1), ('app/AudioVolume', 80), ('Magic', 7), ('Version', '9.9');");
    const std::string before =
        sqlite(store(), "SELECT key, value FROM setup WHERE key != 'app/AudioVolume';");
    const dialogs::SettingsFileCheck check(file("mixed.db"));
    // Refused keys are expected in the order they were inserted; Magic and Version are not
    // reported.
    EXPECT_EQ(check.rows().refused, (std::vector<std::string>{"callback/Port", "display/DateFormat",
                                                              "sequence/Duration", "no/SuchKey"}));
    check.applyTo(setup);
    EXPECT_EQ(sqlite(store(), "SELECT value FROM setup WHERE key = 'app/AudioVolume';"), "80\n");
    EXPECT_EQ(sqlite(store(), "SELECT key, value FROM setup WHERE key != 'app/AudioVolume';"), before);
}

TEST_F(SettingsFileCheckTest, AFileThisProgramSavedLoadsBackWholeKeepingTheIdentity) {
    foundation::testing::TemporaryFolder otherFolder("torvo-settings-other");
    app::SetupDefaults otherDefaults;
    app::Setup other(otherDefaults, 100);
    const std::string otherStore = (otherFolder.path() / "setup.db").string();
    other.open(otherStore);
    {
        app::SetupTransaction write = other.begin();
        other.table().setInt("callback/Port", 20000);
        other.table().setInt("display/DateFormat", 6);
        other.table().setInt("sequence/Duration", 3600);
        other.table().setInt("Magic", 1234);
        write.commit();
    }
    dialogs::saveSettingsFile(other, file("saved.db"));
    const dialogs::SettingsFileCheck check(file("saved.db"));
    EXPECT_TRUE(check.rows().refused.empty());
    // The sizes match when each importable key came through: a saved file's 21 rows less Magic and
    // Version give 19.
    EXPECT_EQ(check.rows().accepted.size(), dialogs::importableSettingsKeys().size());
    check.applyTo(setup);
    const std::string rows =
        "SELECT group_concat(key || '=' || value, ' ') FROM setup WHERE key NOT IN ('Magic');";
    EXPECT_EQ(sqlite(store(), rows), sqlite(otherStore, rows));
    // The store keeps its own Magic, 0x4B0083, which the shell prints in decimal as 4915331, and
    // not the 1234 from the file.
    EXPECT_EQ(sqlite(store(), "SELECT value FROM setup WHERE key = 'Magic';"),
              std::to_string(0x4B0083) + "\n");
}

}  // namespace
}  // namespace monitor
