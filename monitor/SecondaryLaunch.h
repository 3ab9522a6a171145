#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace monitor {

class ChildProcesses;

// What "system/SecondaryMonitor" asks to be started on the secondary monitor.
enum class SecondaryMonitorProgram : std::int32_t {
    none = 0,
    liveCopy = 1,
    playbackCopy = 2,
    notifier = 3,
};

// A program and its arguments, one element per switch.
struct SecondaryLaunch {
    std::filesystem::path program;
    std::vector<std::string> arguments;
};

// The monitoring program's own executable: TORVO_SELF_PROGRAM when set and not empty (tests
// name a stand-in there), else /proc/self/exe.
std::filesystem::path selfProgram();

// What the value starts: a copy of this program in live or playback mode with userName
// preselected for its login dialog and, with a loginSwitch (LoginHandOver::switchText), the
// descriptor its login is handed over on (no password travels); or the notification program of
// the edition (callbackExecutable, in the application folder); nothing for any other value.
std::optional<SecondaryLaunch> secondaryLaunch(std::int32_t value, std::string_view userName,
                                               const std::filesystem::path& applicationFolder,
                                               std::string_view callbackExecutable,
                                               std::string_view loginSwitch = {});

// Starts what the value names as a child of children, with TORVO_APP_DIR naming the
// application folder so that both programs open one set of tables, and hands a copy of this
// program the login (user name and the session's rights) through a LoginHandOver, so that it
// opens logged in. True when a child was started; false when the value names nothing or the
// start failed, with the reason in failure (for the debug log; nothing else is reported).
bool launchSecondaryMonitorProcess(ChildProcesses& children, std::int32_t value, std::string_view userName,
                                   std::uint32_t rights, const std::filesystem::path& applicationFolder,
                                   std::string_view callbackExecutable, std::string& failure);

}  // namespace monitor
