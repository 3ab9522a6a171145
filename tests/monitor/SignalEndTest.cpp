// The program's end on SIGTERM and SIGINT: the real torvo2 offscreen, on a screen of 1920 x 1080,
// on a copy of the kit, logged in from a password file.
// Once its after-login settings notice reached an in-test channel server, the signal ends it
// through the close path with no question asked (a question box would wait for ever), status 0,
// and the audio state the close stores written over what the test put in the file meanwhile.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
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

// The notification program's window: the flags of each settings notice.
class NoticeWindow final : public platform::IUiMessageHandler {
public:
    void handleMessage(platform::UiMessage& message) override {
        if (message.id == platform::kSettingsChangedMessage) {
            std::lock_guard lock(_mutex);
            _flags.push_back(static_cast<std::uint32_t>(message.lParam));
        }
    }
    bool received(std::uint32_t flags) const {
        std::lock_guard lock(_mutex);
        return std::find(_flags.begin(), _flags.end(), flags) != _flags.end();
    }

private:
    mutable std::mutex _mutex;
    std::vector<std::uint32_t> _flags;
};

// Waits for a condition another thread or process makes true; the limit is a hang guard only.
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

class SignalEndTest : public ::testing::TestWithParam<int> {};

TEST_P(SignalEndTest, EndsThroughTheCloseWithoutAQuestionAndStatusZero) {
    const testing::AppFolder folder(testing::kitFolder());
    const std::string setup = (folder.path() / "setup.db").string();
    const foundation::testing::TemporaryFolder runtime("torvo2-signal");
    const std::filesystem::path socket =
        platform::programChannelFolder(runtime.path().c_str(), std::filesystem::temp_directory_path(),
                                       ::geteuid()) /
        platform::kNotifierSocketName;
    NoticeWindow notifier;
    const testing::NotifierStandIn standIn(socket, notifier);
    // The offscreen platform's own screen, 800 x 600, is below the smallest the program runs on:
    // it would stop at its unsupported-resolution box and never log in.
    const std::filesystem::path screens = runtime.path() / "screens.json";
    std::ofstream(screens) << R"({"screens": [{"name": "offscreen", "x": 0, "y": 0, "width": 1920, )"
                           << R"("height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

    recsim::testing::ChildProcess program(
        {TORVO2_PATH, "/user:Administrator", testing::passwordFileSwitch(folder.path(), "signal-secret")},
        {"QT_QPA_PLATFORM=offscreen:configfile=" + screens.string(), "ALSOFT_DRIVERS=null",
         "XDG_RUNTIME_DIR=" + runtime.path().string(),
         "XDG_CONFIG_HOME=" + (runtime.path() / "config").string(),
         "XDG_DATA_HOME=" + (runtime.path() / "data").string()});
    // The sequence and users bits: the notice the program sends once logged in.
    ASSERT_TRUE(waitUntil([&] { return notifier.received(12) || program.wait(0).has_value(); }));
    ASSERT_FALSE(program.wait(0).has_value()) << program.readAll(0);
    // Changed behind the program's back: only the close writes the volume it holds again.
    sqliteShell(setup,
                "UPDATE setup SET value = '17' WHERE key = 'app/AudioVolume';"
                "UPDATE setup SET value = '1' WHERE key = 'app/AudioMuted';");

    program.signal(GetParam());
    const int guardMs = static_cast<int>(hangGuard(std::chrono::seconds(120)).count());
    const std::string output = program.readAll(guardMs);
    EXPECT_EQ(program.wait(guardMs), 0) << output;
    EXPECT_EQ(sqliteShell(setup, "SELECT value FROM setup WHERE key = 'app/AudioVolume';"), "50");
    EXPECT_EQ(sqliteShell(setup, "SELECT value FROM setup WHERE key = 'app/AudioMuted';"), "0");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEndTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& signal) {
                             return std::string(signal.param == SIGTERM ? "Term" : "Int");
                         });

}  // namespace
}  // namespace monitor
