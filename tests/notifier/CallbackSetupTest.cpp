// The notification program's own settings and its start at log-in, on real files: the settings
// store with the sqlite3 shell as the oracle, the desktop entry with desktop-file-validate and
// gio, and the stub as the program that gio starts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/Setup.h"
#include "app/StringTable.h"
#include "foundation/Database.h"
#include "notifier/AutoRunEntry.h"
#include "notifier/CallbackSettings.h"
#include "tests/support/ShellRun.h"
#include "tests/support/TemporaryFolder.h"

namespace notifier {
namespace {

// A fresh folder, removed with everything in it (made writable again first).
class SetupTempFolder {
public:
    SetupTempFolder() = default;
    // The body runs before the member _folder is destroyed, so the folders are writable again when
    // the removal starts. Without this, an ordinary user could not delete what lies in a folder
    // that a test had made read-only.
    ~SetupTempFolder() {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path(), ignored)) {
            if (entry.is_directory(ignored)) {
                // The owner's bits are added to those already there; nothing is taken away.
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
            }
        }
    }
    SetupTempFolder(const SetupTempFolder&) = delete;
    SetupTempFolder& operator=(const SetupTempFolder&) = delete;
    const std::filesystem::path& path() const { return _folder.path(); }

private:
    foundation::testing::TemporaryFolder _folder{"torvo-setup"};
};

// A file that does not exist reads as an empty string. The gio test relies on this while it waits
// for the record to appear.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Runs a command line through the shell; answers its output and sets status to its exit code.
std::string run(const std::string& command, int& status) {
    support::testing::ShellRun result = support::testing::runShell(command);
    status = result.status;
    // A member of a local object is not moved by a plain return, so the move is written out to
    // save a copy.
    return std::move(result.out);
}

// Makes one shell word of any text. Within single quotes the shell takes each character as it
// stands, except the quote itself, which closes the word, is added escaped, and opens it again:
// it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

// ---- Port text and range

TEST(SetupPort, TheEditReadsAsASignedDecimalAndAnythingElseAsZero) {
    // Blanks around the number and a leading plus are accepted. A blank inside, trailing letters,
    // a hexadecimal prefix or a value above 2147483647 give 0. As 0 is outside the accepted range,
    // unreadable text is refused just like a wrong port.
    const std::vector<std::pair<std::string, int>> cases{{"10110", 10110},   {"1500", 1500},
                                                         {"32000", 32000},   {" 1500 ", 1500},
                                                         {"+1500", 1500},    {"-5", -5},
                                                         {"abc", 0},         {"", 0},
                                                         {"12abc", 0},       {"1 500", 0},
                                                         {"0x20", 0},        {"-", 0},
                                                         {"99999999999", 0}, {"2147483647", 2147483647}};
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parsePortText(text), expected) << text;
    }
}

// Both ends belong to the range: 1500 and 32000 pass, while their neighbours 1499 and 32001 do
// not.
TEST(SetupPort, OnlyPortsFrom1500To32000AreAccepted) {
    for (const int port : {1500, 10110, 32000}) {
        EXPECT_TRUE(isPortInRange(port)) << port;
    }
    for (const int port : {1499, 32001, 0, -1, 65535}) {
        EXPECT_FALSE(isPortInRange(port)) << port;
    }
    EXPECT_EQ(portRangeMessage(), "Enter an integer between 1500 and 32000.");
}

// ---- The desktop entry

TEST(AutoRunEntryText, ExecQuotesTheExecutableAsTheDesktopEntryRulesSay) {
    // An executable path and the whole Exec line expected for it. Escaping happens twice: a"b
    // first becomes a\"b as a quoted argument, then a\\"b as a string in the file. One backslash
    // thus ends up as four. A percent sign is doubled, because a single one would start a field
    // code.
    struct Case {
        std::string executable;
        std::string exec;
    };
    // In the file, a quoted argument's backslash escapes are escaped once more as a string.
    const std::vector<Case> cases{
        {"/opt/torvo/torvo-callback2",
         R"(Exec=env "TORVO_APP_DIR=/srv/app folder" "/opt/torvo/torvo-callback2" /window:hide)"},
        {"/opt/my torvo/torvo-callback2",
         R"(Exec=env "TORVO_APP_DIR=/srv/app folder" "/opt/my torvo/torvo-callback2" /window:hide)"},
        {"/opt/a\"b/x", R"(Exec=env "TORVO_APP_DIR=/srv/app folder" "/opt/a\\"b/x" /window:hide)"},
        {"/opt/$HOME`id`/x",
         R"(Exec=env "TORVO_APP_DIR=/srv/app folder" "/opt/\\$HOME\\`id\\`/x" /window:hide)"},
        {"/opt/back\\slash/x",
         R"(Exec=env "TORVO_APP_DIR=/srv/app folder" "/opt/back\\\\slash/x" /window:hide)"},
        {"/opt/100%u/x", R"(Exec=env "TORVO_APP_DIR=/srv/app folder" "/opt/100%%u/x" /window:hide)"},
    };
    for (const Case& c : cases) {
        const AutoRunEntry entry("/autostart", "TORVO Callback", "Network Notification Software",
                                 c.executable, "/srv/app folder");
        const std::string text = entry.contents();
        // The newlines on both sides make this a match of the whole line, not of a part of it.
        EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
    }
    // The Path value below has no quotes in spite of its blank, as it is one string and not a
    // command line.
    const AutoRunEntry entry("/autostart", "TORVO Callback", "Network Notification Software", "/x",
                             "/srv/app folder");
    EXPECT_EQ(entry.path(), "/autostart/TORVO Callback.desktop");
    EXPECT_EQ(
        entry.contents(),
        "[Desktop Entry]\nType=Application\nName=TORVO Callback\nComment=Network Notification Software\n"
        "Exec=env \"TORVO_APP_DIR=/srv/app folder\" \"/x\" /window:hide\nPath=/srv/app "
        "folder\nTerminal=false\n");
}

TEST(AutoRunEntryText, TheFolderFollowsXdgConfigHomeElseHome) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string, because the pointer from getenv need not stay valid once setenv has
    // changed the variable.
    const std::string saved = config != nullptr ? config : "";
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(AutoRunEntry::defaultAutostartFolder(), "/cfg/autostart");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME is passed over, and the folder is then taken from HOME.
    EXPECT_EQ(AutoRunEntry::defaultAutostartFolder(),
              std::filesystem::path(home != nullptr ? home : "") / ".config" / "autostart");
    // An unset variable is unset again and not left empty, so that later tests in this process
    // find the environment as it was.
    if (config != nullptr) {
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
    EXPECT_TRUE(AutoRunEntry::ownExecutable().is_absolute());
}

class AutoRunFileTest : public ::testing::Test {
protected:
    AutoRunEntry entryFor(const std::filesystem::path& executable) const {
        return AutoRunEntry(autostart, "TORVO Callback", "Network Notification Software", executable,
                            appFolder);
    }

    // Must stay the first member: the two paths below are built from it, and members are
    // initialised in the order of their declaration.
    SetupTempFolder temp;
    // The blanks in both folder names put the quoting to the test. Some tests do not create this
    // folder, so make() has to create it with its parent.
    std::filesystem::path autostart = temp.path() / "config home" / "autostart";
    std::filesystem::path appFolder = temp.path() / "app folder";
};

TEST_F(AutoRunFileTest, TheFileIsWhole0644AndValidForAPathWithABlank) {
    std::filesystem::create_directories(appFolder);
    AutoRunEntry entry = entryFor(temp.path() / "my programs" / "torvo-callback2");
    entry.make();
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    // The mask strips the file type from st_mode and leaves the permission bits, including setuid,
    // setgid and sticky.
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(readText(entry.path()), entry.contents());
    // Written beside and renamed: nothing else is left in the folder.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(autostart), std::filesystem::directory_iterator()),
        1);
    int status = 0;
    const std::string output =
        run(std::string(TORVO_DESKTOP_FILE_VALIDATE) + " " + shellQuote(entry.path()), status);
    EXPECT_EQ(status, 0) << output;
    // The validator must be silent as well, so a mere warning or hint fails the test even when the
    // exit code is 0.
    EXPECT_EQ(output, "");
}

TEST_F(AutoRunFileTest, GioStartsTheEntryWithWindowHideInTheApplicationFolder) {
    // The folder has to exist, since the entry names it as the working folder for the started
    // program.
    std::filesystem::create_directories(appFolder);
    const std::filesystem::path record = temp.path() / "record.jsonl";
    AutoRunEntry entry = entryFor(TORVO_MONITORSTUB);
    entry.make();
    int status = 0;
    // The record's path is set in gio's environment, and the stub that gio starts inherits it.
    const std::string output = run("env TORVO_STUB_RECORD=" + shellQuote(record) + " " + TORVO_GIO +
                                       " launch " + shellQuote(entry.path()),
                                   status);
    ASSERT_EQ(status, 0) << output;
    // gio does not wait for the program: the record's line is the event.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Waiting for the newline and not just for the file keeps a half-written line from being
    // compared.
    while (readText(record).find('\n') == std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "hang guard";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string line = readText(record);
    // Compared only up to the env part. The sole argument is /window:hide, which shows that env
    // took the TORVO_APP_DIR assignment for itself and did not pass it on.
    EXPECT_EQ(line.substr(0, line.find(", \"env\"")),
              R"({"argv": ["/window:hide"], "cwd": ")" + appFolder.string() + "\"");
    // The program is told its folder as well: it never takes the working folder for it.
    EXPECT_NE(line.find(R"("appDir": ")" + appFolder.string() + "\"}"), std::string::npos) << line;
}

TEST_F(AutoRunFileTest, AnUnknownExecutableMakesNoEntry) {
    AutoRunEntry entry = entryFor("");
    // The two ways in differ on failure: make() throws, while apply() answers the failure as text.
    EXPECT_THROW(entry.make(), AutoRunException);
    EXPECT_FALSE(std::filesystem::exists(entry.path()));
    EXPECT_TRUE(entry.apply(true).has_value());
}

TEST_F(AutoRunFileTest, OffRemovesTheFileAndRemovingTwiceIsFine) {
    AutoRunEntry entry = entryFor("/opt/torvo/torvo-callback2");
    // No text means success, both for making and for removing the file.
    EXPECT_EQ(entry.apply(true), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(entry.path()));
    EXPECT_EQ(entry.apply(false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(entry.path()));
    EXPECT_EQ(entry.apply(false), std::nullopt);
    EXPECT_NO_THROW(entry.remove());
}

TEST_F(AutoRunFileTest, AFolderThatCannotBeWrittenIsToldOncePerChange) {
    if (::geteuid() == 0) {
        // Root writes into a read-only folder; a file in the folder's place fails for anyone.
        std::filesystem::create_directories(autostart.parent_path());
        // A plain file under the folder's name prevents the folder from being created, which stops
        // root too.
        std::ofstream(autostart) << "in the way";
    } else {
        std::filesystem::create_directories(autostart);
        // Read and execute without write: the folder can still be listed and entered, but no file
        // can be created in it.
        std::filesystem::permissions(autostart,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    AutoRunEntry entry = entryFor("/opt/torvo/torvo-callback2");
    const std::optional<std::string> first = entry.apply(true);
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->find("autostart"), std::string::npos) << *first;
    // The same setting again (every SETTINGS message applies it): not told again.
    EXPECT_EQ(entry.apply(true), std::nullopt);
    EXPECT_EQ(entry.apply(true), std::nullopt);
    // Switched off, there is nothing to remove: fine. Switched on again: told again.
    EXPECT_EQ(entry.apply(false), std::nullopt);
    EXPECT_TRUE(entry.apply(true).has_value());
}

// ---- Storing the settings and the dialog's OK

class RecordingHost : public ISetupDlgHost {
public:
    int receiverPort() const override { return port; }
    void restartReceiver(int newPort) override {
        restarts.push_back(newPort);
        // The port follows the restart, so receiverPort() answers the new one from then on.
        port = newPort;
    }
    void reportFailure(const std::string& text) override { failures.push_back(text); }

    int port = kDefaultPort;
    std::vector<int> restarts;
    std::vector<std::string> failures;
};

class SetupChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The real English texts are loaded, because the tests compare the beginnings of the
        // failure messages.
        ASSERT_TRUE(texts.load(TORVO_SOURCE_DIR + std::string("/app/lang/English.lng")));
        setup.open(database.string());
    }

    // A key's stored value, read by the sqlite3 shell.
    std::string stored(std::string_view key) const {
        // Read by a separate program, so the check sees what was committed to the file and not
        // what the setup object holds in memory.
        int status = 0;
        std::string output = run(std::string(TORVO_SQLITE3_SHELL) + " " + shellQuote(database) +
                                     " \"SELECT value FROM setup WHERE key = '" + std::string(key) + "';\"",
                                 status);
        // The shell ends each row with a newline, which is cut off for the comparison. A key
        // without a row gives an empty string.
        if (!output.empty() && output.back() == '\n') {
            output.pop_back();
        }
        return output;
    }

    SetupTempFolder temp;
    std::filesystem::path database = temp.path() / "setup.db";
    app::StringTable texts;
    // No busy wait: a store held by another connection fails at once.
    app::Setup setup{app::SetupDefaults::process(), 0};
    AutoRunEntry autoRun{temp.path() / "autostart", "TORVO Callback", "Network Notification Software",
                         "/opt/torvo/torvo-callback2", temp.path()};
    RecordingHost host;
};

TEST_F(SetupChoiceTest, ReadingInsertsTheDefaultsAndSavingStoresBothKeys) {
    EXPECT_EQ(readCallbackSettings(setup), (CallbackSettingsValues{10110, false}));
    saveCallbackSettings(setup, {20000, true});
    EXPECT_EQ(stored(kPortKey), "20000");
    EXPECT_EQ(stored(kAutoRunnableKey), "1");
    EXPECT_EQ(readCallbackSettings(setup), (CallbackSettingsValues{20000, true}));
}

TEST_F(SetupChoiceTest, TheSamePortWithAChangedFlagStoresAndMakesTheFileWithoutARestart) {
    bool autoRunnable = false;
    // The chosen port equals host.port, so no restart is due, yet both keys are stored. The new
    // flag comes back through the last argument.
    ASSERT_TRUE(applySetupChoice(setup, texts, autoRun, host, {kDefaultPort, true}, autoRunnable));
    EXPECT_TRUE(host.restarts.empty());
    EXPECT_TRUE(autoRunnable);
    EXPECT_EQ(stored(kPortKey), "10110");
    EXPECT_EQ(stored(kAutoRunnableKey), "1");
    EXPECT_TRUE(std::filesystem::exists(autoRun.path()));

    ASSERT_TRUE(applySetupChoice(setup, texts, autoRun, host, {kDefaultPort, false}, autoRunnable));
    EXPECT_TRUE(host.restarts.empty());
    EXPECT_FALSE(autoRunnable);
    EXPECT_EQ(stored(kAutoRunnableKey), "0");
    EXPECT_FALSE(std::filesystem::exists(autoRun.path()));
    EXPECT_TRUE(host.failures.empty());
}

TEST_F(SetupChoiceTest, AChangedPortRestartsTheReceiverOnIt) {
    bool autoRunnable = false;
    ASSERT_TRUE(applySetupChoice(setup, texts, autoRun, host, {12345, false}, autoRunnable));
    EXPECT_EQ(host.restarts, std::vector<int>{12345});
    EXPECT_EQ(stored(kPortKey), "12345");
}

// The monitoring program holds the store: nothing changes, and the operator hears why.
TEST_F(SetupChoiceTest, AStoreThatFailsChangesNothingAndIsTold) {
    // The old values are stored first, so that the end of the test can tell them from the refused
    // ones: 10110 and 0 against 20000 and 1.
    saveCallbackSettings(setup, {kDefaultPort, false});
    foundation::Database other;
    other.open(database.c_str(), 0);
    // BEGIN IMMEDIATE takes the write lock at once, without a write. Reading stays possible, but
    // the other connection cannot store, and with no busy wait it fails straight away.
    other.execute("BEGIN IMMEDIATE;");
    bool autoRunnable = false;
    EXPECT_FALSE(applySetupChoice(setup, texts, autoRun, host, {20000, true}, autoRunnable));
    // The lock is given up before the checks; the values read below are then what the failed
    // attempt left behind.
    other.execute("COMMIT;");
    EXPECT_TRUE(host.restarts.empty());
    EXPECT_FALSE(autoRunnable);
    EXPECT_FALSE(std::filesystem::exists(autoRun.path()));
    ASSERT_EQ(host.failures.size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, so this tests for a
    // prefix.
    EXPECT_EQ(host.failures[0].rfind("The settings were not stored: ", 0), 0u) << host.failures[0];
    EXPECT_NE(host.failures[0].find("locked"), std::string::npos) << host.failures[0];
    EXPECT_EQ(stored(kPortKey), "10110");
    EXPECT_EQ(stored(kAutoRunnableKey), "0");
}

TEST_F(SetupChoiceTest, AnAutostartThatFailsIsToldWhileTheSettingIsStored) {
    // The file takes the place of the folder that autoRun wants to create. The temporary stream is
    // closed at the end of this statement, so the file is there before the choice is applied.
    std::ofstream(temp.path() / "autostart") << "in the way";
    bool autoRunnable = false;
    // Still true: the store took the setting, and the failed entry is only reported. The flag
    // therefore stays on although no file was made.
    EXPECT_TRUE(applySetupChoice(setup, texts, autoRun, host, {kDefaultPort, true}, autoRunnable));
    EXPECT_TRUE(autoRunnable);
    EXPECT_EQ(stored(kAutoRunnableKey), "1");
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0].rfind("The start at log-in could not be changed: ", 0), 0u)
        << host.failures[0];
}

}  // namespace
}  // namespace notifier
