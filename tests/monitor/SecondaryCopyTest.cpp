// The copy a logged-in torvo2 starts on its secondary monitor: the real program offscreen on two
// screens of 1920 x 1080, "system/SecondaryMonitor" 1, the parent logged in from a password
// file. The copy logs in from the login its parent handed over (its after-login settings notice
// reaches an in-test channel server beside the parent's) with no password on its command line,
// and it ends when its parent ends, in order (SIGTERM) or not (SIGKILL: it watches its parent's
// process descriptor and ends through its own orderly close, status 0).
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ProgramChannel.h"
#include "tests/foundation/SqliteShell.h"
#include "tests/monitor/KitFolder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HangGuard.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/monitor/AppFolder.h"
#include "tests/support/monitor/NotifierStandIn.h"
#include "tests/support/monitor/WindowSeams.h"

namespace monitor {
namespace {

using foundation::testing::sqliteShell;
using network::testing::hangGuard;

constexpr std::uint32_t kLoggedInNotice = 12;  // the sequence and users bits

class NoticeCount final : public platform::IUiMessageHandler {
public:
    void handleMessage(platform::UiMessage& message) override {
        if (message.id == platform::kSettingsChangedMessage && message.lParam == kLoggedInNotice) {
            std::lock_guard lock(_mutex);
            ++_loggedIn;
        }
    }
    int loggedIn() const {
        std::lock_guard lock(_mutex);
        return _loggedIn;
    }

private:
    mutable std::mutex _mutex;
    int _loggedIn = 0;
};

bool waitUntil(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + hangGuard(std::chrono::seconds(120));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The children of pid's main thread (the UI thread starts the copy).
std::vector<pid_t> childrenOf(pid_t pid) {
    std::istringstream list(
        fileText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    std::vector<pid_t> children;
    for (pid_t child = 0; list >> child;) {
        children.push_back(child);
    }
    return children;
}

// This process adopts the orphans of its descendants while it lives, so a copy whose parent
// was killed is reaped here and its end seen.
class Subreaper {
public:
    Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

class SecondaryCopyTest : public ::testing::TestWithParam<int> {};

TEST_P(SecondaryCopyTest, TheCopyOpensLoggedInByItsParentAndEndsWithIt) {
    const Subreaper subreaper;
    const testing::AppFolder folder(testing::kitFolder());
    const std::string setup = (folder.path() / "setup.db").string();
    sqliteShell(setup,
                "CREATE TABLE IF NOT EXISTS setup(key text NOT NULL COLLATE NOCASE,value NOT NULL DEFAULT '',"
                "UNIQUE(key));"
                "INSERT OR REPLACE INTO setup(key, value) VALUES('system/SecondaryMonitor', 1);");
    const foundation::testing::TemporaryFolder runtime("torvo2-copy");
    const std::filesystem::path socket =
        platform::programChannelFolder(runtime.path().c_str(), std::filesystem::temp_directory_path(),
                                       ::geteuid()) /
        platform::kNotifierSocketName;
    NoticeCount notices;
    const testing::NotifierStandIn standIn(socket, notices);
    const std::filesystem::path screens = runtime.path() / "screens.json";
    std::ofstream(screens) << R"({"screens": [)"
                           << R"({"name": "first", "x": 0, "y": 0, "width": 1920, "height": 1080, )"
                           << R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}, )"
                           << R"({"name": "second", "x": 1920, "y": 0, "width": 1920, "height": 1080, )"
                           << R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

    recsim::testing::ChildProcess parent(
        {TORVO2_PATH, "/user:Administrator", testing::passwordFileSwitch(folder.path(), "copy-secret")},
        {"QT_QPA_PLATFORM=offscreen:configfile=" + screens.string(), "ALSOFT_DRIVERS=null",
         "XDG_RUNTIME_DIR=" + runtime.path().string(),
         "XDG_CONFIG_HOME=" + (runtime.path() / "config").string(),
         "XDG_DATA_HOME=" + (runtime.path() / "data").string()});
    // The parent's notice, then the copy's: the copy never shows a dialog it would wait on. Its
    // debug line says which login it took.
    const std::string debugLog = (folder.path() / "debug.log").string();
    ASSERT_TRUE(waitUntil([&] {
        return (notices.loggedIn() >= 2 &&
                sqliteShell(debugLog, ".dump").find("handed over by the program that started this copy") !=
                    std::string::npos) ||
               parent.wait(0).has_value();
    })) << "logged in: "
        << notices.loggedIn();
    ASSERT_FALSE(parent.wait(0).has_value()) << parent.readAll(0);
    const std::vector<pid_t> children = childrenOf(parent.pid());
    ASSERT_EQ(children.size(), 1u);
    const pid_t copy = children[0];
    std::string arguments = fileText("/proc/" + std::to_string(copy) + "/cmdline");
    std::replace(arguments.begin(), arguments.end(), '\0', ' ');
    EXPECT_NE(arguments.find("/login-fd:"), std::string::npos) << arguments;
    EXPECT_NE(arguments.find("/monitor:secondary"), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find("copy-secret"), std::string::npos) << arguments;
    EXPECT_EQ(arguments.find("passwd"), std::string::npos) << arguments;
    EXPECT_EQ(fileText("/proc/" + std::to_string(copy) + "/environ").find("copy-secret"), std::string::npos);

    parent.signal(GetParam());
    const int guardMs = static_cast<int>(hangGuard(std::chrono::seconds(120)).count());
    const std::optional<int> parentStatus = parent.wait(guardMs);
    ASSERT_TRUE(parentStatus.has_value());
    // Killed, the parent reaped nothing: the copy comes to this process, which sees its end.
    int copyStatus = -1;
    ASSERT_TRUE(waitUntil([&] {
        const pid_t reaped = ::waitpid(copy, &copyStatus, WNOHANG);
        return reaped == copy || (reaped < 0 && !std::filesystem::exists("/proc/" + std::to_string(copy)));
    })) << "the copy outlived its parent";
    if (GetParam() == SIGKILL) {
        EXPECT_TRUE(WIFEXITED(copyStatus) && WEXITSTATUS(copyStatus) == 0)
            << "the copy ends in order on its parent's death, status " << copyStatus << "\n"
            << parent.readAll(0);
    } else {
        EXPECT_EQ(*parentStatus, 0) << parent.readAll(0);
    }
}

INSTANTIATE_TEST_SUITE_P(ParentEnds, SecondaryCopyTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(signal.param == SIGTERM ? "InOrder" : "Killed");
                         });

}  // namespace
}  // namespace monitor
