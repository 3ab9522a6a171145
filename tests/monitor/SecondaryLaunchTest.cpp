// The programs the main window starts on a secondary monitor: one argument per switch, never a
// password, and the same application folder; the copy is the stand-in named by
// TORVO_SELF_PROGRAM, which records how it was started.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/User.h"
#include "monitor/ChildProcesses.h"
#include "monitor/SecondaryLaunch.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

using foundation::testing::TemporaryFolder;

// Sets one environment variable for the life of a scope, then puts back its earlier value or
// unsets it. The environment belongs to the whole process, so each object must be made before the
// code under test reads the variable.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : _name(name) {
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid after the variable changes.
        if (const char* previous = std::getenv(name)) {
            _previous = previous;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (_previous) {
            ::setenv(_name, _previous->c_str(), 1);
        } else {
            ::unsetenv(_name);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* _name;
    // No value means the variable was unset before, which differs from one that was set but empty.
    std::optional<std::string> _previous;
};

std::string launchedFileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits, under a hang guard, until the file holds a whole line.
bool waitForLine(const std::filesystem::path& path) {
    const auto deadline =
        std::chrono::steady_clock::now() + network::testing::hangGuard(std::chrono::seconds(20));
    while (std::chrono::steady_clock::now() < deadline) {
        // A missing file reads as empty text, so a program that has not yet created its record is
        // waited for in the same way as one that is halfway through a line.
        if (launchedFileText(path).find('\n') != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(SecondaryLaunch, EachValueStartsItsProgramWithOneElementPerSwitch) {
    ScopedVariable self("TORVO_SELF_PROGRAM", "/opt/torvo/torvo2");
    struct Case {
        std::int32_t value;
        std::optional<std::filesystem::path> program;
        std::vector<std::string> arguments;
    };
    // Values 1 and 2 start the same program and differ only in the service switch. Value 3 takes
    // its program from the application folder and gets no user. Values on either side of that
    // range, 0, 4 and -1, give no launch. The space and slash in the user name show that it stays
    // one element, without quotes or splitting.
    const Case cases[] = {
        {1,
         "/opt/torvo/torvo2",
         {"/run:slave", "/service:live", "/user:Night Shift/2", "/window:max", "/monitor:secondary"}},
        {2,
         "/opt/torvo/torvo2",
         {"/run:slave", "/service:playback", "/user:Night Shift/2", "/window:max", "/monitor:secondary"}},
        {3, "/srv/app/torvo-callback2", {"/window:max", "/monitor:secondary"}},
        {0, std::nullopt, {}},
        {4, std::nullopt, {}},
        {-1, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<SecondaryLaunch> launch =
            secondaryLaunch(c.value, "Night Shift/2", "/srv/app", "torvo-callback2");
        // This has to be an ASSERT, since the lines below dereference both optionals once a launch
        // exists.
        ASSERT_EQ(launch.has_value(), c.program.has_value());
        if (launch) {
            EXPECT_EQ(launch->program, *c.program);
            EXPECT_EQ(launch->arguments, c.arguments);
        }
    }
}

TEST(SecondaryLaunch, WithoutTheVariableTheCopyIsThisExecutable) {
    ScopedVariable self("TORVO_SELF_PROGRAM", "");
    // Linux resolves this link to the running executable, so the path depends neither on the
    // working folder nor on argv[0].
    EXPECT_EQ(selfProgram(), "/proc/self/exe");
}

TEST(SecondaryLaunch, TheCopyGetsTheUserButNoPasswordAndTheSameApplicationFolder) {
    TemporaryFolder folder("torvo2-launch");
    const std::filesystem::path record = folder.path() / "record.jsonl";
    ScopedVariable self("TORVO_SELF_PROGRAM", MONITORSTUB_PATH);
    ScopedVariable stubRecord("TORVO_STUB_RECORD", record.string());
    ScopedVariable appDir("TORVO_APP_DIR", "/somewhere/else");

    ChildProcesses children;
    std::string failure;
    ASSERT_TRUE(launchSecondaryMonitorProcess(children, 1, "Night Shift/2", app::User::kRemoteLive,
                                              folder.path(), "torvo-callback2", failure))
        << failure;
    EXPECT_EQ(children.size(), 1u);
    // The record must be complete before terminateAll, or the copy could be ended before it has
    // written its line.
    ASSERT_TRUE(waitForLine(record)) << "the copy did not record its start";
    const std::vector<ChildProcesses::Ended> ended = children.terminateAll();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_FALSE(ended[0].killed);
    EXPECT_EQ(children.size(), 0u);

    const std::string text = launchedFileText(record);
    // The login goes over the descriptor the last switch names, never as an argument.
    EXPECT_NE(
        text.find("\"argv\": [\"/run:slave\", \"/service:live\", \"/user:Night Shift/2\", \"/window:max\", "
                  "\"/monitor:secondary\", \"/login-fd:"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("passwd"), std::string::npos) << text;
    EXPECT_NE(text.find("\"TORVO_APP_DIR\""), std::string::npos) << text;
}

TEST(SecondaryLaunch, AProgramThatCannotStartIsReportedAndNotKept) {
    TemporaryFolder folder("torvo2-launch");
    ChildProcesses children;
    std::string failure;
    // The temporary folder holds no such program, so the start fails; the message must name the
    // program and no entry may stay among the children.
    EXPECT_FALSE(launchSecondaryMonitorProcess(children, 3, "Administrator", app::User::kAllRights,
                                               folder.path(), "torvo-callback2", failure));
    EXPECT_NE(failure.find("torvo-callback2"), std::string::npos) << failure;
    EXPECT_EQ(children.size(), 0u);

    // Value 0 asks for no program, which also returns false but is not an error. The text left by
    // the failed start above must be cleared, so an empty failure tells the two cases apart.
    EXPECT_FALSE(launchSecondaryMonitorProcess(children, 0, "Administrator", app::User::kAllRights,
                                               folder.path(), "torvo-callback2", failure));
    EXPECT_TRUE(failure.empty());
}

}  // namespace
}  // namespace monitor
