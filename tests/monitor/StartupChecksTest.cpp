// The start-up's checks: the fatal report of the guarded block (the app.ini of a kit folder
// without its "Lnf"), the screens, and the secondary-monitor setting read back by the sqlite3
// shell.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/Setup.h"
#include "app/StartupFiles.h"
#include "foundation/Exception.h"
#include "monitor/StartupChecks.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/monitor/Scripted.h"
#include "tests/support/monitor/TestTables.h"

namespace monitor {
namespace {

using foundation::testing::sqliteShell;

// The screen functions get made-up ScreenArea values, the setting reset runs against a setup.db on
// disk, and the guarded runner is driven through a fixture that records its message boxes and log
// lines. The fixture's run() hands the steps to runGuardedStartup, which returns true when they
// finish and false once a thrown failure has been reported. Tests that expect a failure queue the
// box's answer first, then run the steps, then inspect the recorded texts.
TEST(StartupResolution, TheScreenMustHoldAtLeast1024By620) {
    struct Case {
        std::int32_t width;
        std::int32_t height;
        bool supported;
    };
    // The cases sit on both sides of each limit: 1023 x 620 fails on width alone and 1024 x 619 on
    // height alone, while 1024 x 620 passes, so both limits are inclusive.
    for (const Case& c : {Case{1280, 600, false}, Case{1024, 620, true}, Case{1023, 620, false},
                          Case{1024, 619, false}, Case{1920, 1080, true}, Case{0, 0, false}}) {
        EXPECT_EQ(resolutionSupported(ScreenArea{0, 0, c.width, c.height, true}), c.supported)
            << c.width << " x " << c.height;
    }
}

TEST(StartupScreens, TheSecondaryScreenIsTheFirstThatIsNotPrimary) {
    const ScreenArea primary{0, 0, 1920, 1080, true};
    const ScreenArea left{-1280, 0, 1280, 1024, false};
    const ScreenArea right{1920, 0, 1600, 900, false};
    EXPECT_FALSE(secondaryScreen(std::vector<ScreenArea>{primary}).has_value())
        << "one screen: the window stays";
    EXPECT_FALSE(secondaryScreen(std::vector<ScreenArea>{}).has_value());
    // The right screen comes before the left one here, so x = 1920 proves that list order decides.
    // Choosing by position from the left would give -1280.
    const auto chosen = secondaryScreen(std::vector<ScreenArea>{primary, right, left});
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->x, 1920);
    // With the primary last, the answer is element 0, so simply taking the second entry would
    // fail.
    const auto first = secondaryScreen(std::vector<ScreenArea>{left, primary});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->x, -1280);
}

class Listened final : public app::ISetupListener {
public:
    int calls = 0;
    void onSetupChanged(int) override { ++calls; }
};

TEST(StartupScreens, OneScreenResetsTheSecondaryMonitorSettingWithoutTellingAnyone) {
    testing::TestTables tables{testing::kitFolder()};
    Listened listener;
    tables.setup.addListener(&listener);
    // The value is read from the file by a separate shell, so a change held only in the table
    // object's memory would not pass.
    const auto stored = [&] {
        return sqliteShell(tables.file("setup.db"),
                           "SELECT value FROM setup WHERE key = 'system/SecondaryMonitor';");
    };
    tables.setup.table().setInt("system/SecondaryMonitor", 1);
    // The second argument is the number of screens. Two leave the stored 1 alone and return false;
    // one stores 0 and returns true.
    EXPECT_FALSE(resetSecondaryMonitorOnOneScreen(tables.setup, 2));
    EXPECT_EQ(stored(), "1");
    EXPECT_TRUE(resetSecondaryMonitorOnOneScreen(tables.setup, 1));
    EXPECT_EQ(stored(), "0");
    EXPECT_EQ(listener.calls, 0);
    // The listener is declared after the tables and so destroyed before them; removing it here
    // keeps the setup from holding a pointer to a dead object.
    tables.setup.removeListener(&listener);
}

class GuardedStartupTest : public ::testing::Test {
protected:
    // Each line arrives as a string_view, so it is copied into a string that can still be read
    // after the call returns.
    bool run(const std::function<void()>& steps) {
        return runGuardedStartup(steps, boxes, "TORVO",
                                 [this](std::string_view line) { lines.emplace_back(line); });
    }

    testing::AppFolder folder{testing::kitFolder()};
    testing::ScriptedMessageBoxes boxes;
    std::vector<std::string> lines;
};

TEST_F(GuardedStartupTest, AnAppIniWithoutLnfEndsWithTheExactFatalText) {
    // Truncating replaces the whole file, leaving the section without its Lnf key. The unnamed
    // stream closes at the end of this statement, so the text is on disk before the guarded steps
    // read it.
    std::ofstream(folder.path() / "app.ini", std::ios::trunc) << "[TORVO2]\r\nLanguage=lang\r\n";
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(run([&] { app::readStartupFolders(folder.path(), "TORVO2"); }));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].text,
              "A fatal error has occurred during initialization.\r\n"
              "Please reinstall this product if this problem persists.\r\n"
              "\r\n"
              "ERROR: No system file found or may be corrupted.");
    EXPECT_EQ(boxes.shown()[0].icon, MessageIcon::error);
    EXPECT_EQ(boxes.shown()[0].buttons, MessageButtons::ok);
    EXPECT_EQ(boxes.shown()[0].title, "TORVO");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Exception");
    EXPECT_EQ(lines[1], "No system file found or may be corrupted.");
    // The last two lines carry the function and source file of the throw. They are searched rather
    // than compared whole, since compilers spell signatures and paths differently.
    EXPECT_NE(lines[2].find("readStartupFolders"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("StartupFiles.cpp"), std::string::npos) << lines[3];
}

TEST_F(GuardedStartupTest, TheFourDebugLinesNameTheFailure) {
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(
        run([] { throw foundation::Exception("DatabaseException", 14, "unable to open database file"); }));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "DatabaseException");
    EXPECT_EQ(lines[1], "unable to open database file");
    // The throw sits in a lambda inside the test, and TestBody is the method that the TEST_F macro
    // generates around it.
    EXPECT_NE(lines[2].find("TestBody"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("StartupChecksTest.cpp"), std::string::npos) << lines[3];
    EXPECT_TRUE(boxes.shown()[0].text.ends_with("\r\n\r\nERROR: unable to open database file"));
}

TEST_F(GuardedStartupTest, AFailureWithoutAMessageHasNoErrorLine) {
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(run([] { throw foundation::Exception(""); }));
    // With an empty message the blank line goes along with the ERROR line, so the text stops right
    // after the second sentence with no trailing line break.
    EXPECT_EQ(boxes.shown()[0].text,
              "A fatal error has occurred during initialization.\r\n"
              "Please reinstall this product if this problem persists.");
}

TEST_F(GuardedStartupTest, StepsThatRunThroughShowNothing) {
    EXPECT_TRUE(run([&] {
        const app::StartupFolders folders = app::readStartupFolders(folder.path(), "TORVO2");
        EXPECT_EQ(folders.lnf, "lnf/default");
    }));
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(lines.empty());
}

TEST_F(GuardedStartupTest, ATableThatCannotBeOpenedIsFatal) {
    testing::TestTables tables{testing::kitFolder(), false};
    std::filesystem::create_directory(tables.folder.path() / "app.db");  // a folder where the file goes
    boxes.answer(MessageAnswer::ok);
    EXPECT_FALSE(run([&] {
        tables.tables.openLogs();
        tables.tables.openSettings();
        tables.tables.openData();
    }));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_NE(boxes.shown()[0].text.find("app.db"), std::string::npos) << boxes.shown()[0].text;
}

}  // namespace
}  // namespace monitor
