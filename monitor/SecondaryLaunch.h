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

// What the value starts: a copy of this program in live or playback mode that shows its own
// login with userName preselected (no password travels), or the notification program of the
// edition (callbackExecutable, in the application folder); nothing for any other value.
std::optional<SecondaryLaunch> secondaryLaunch(std::int32_t value, std::string_view userName,
                                               const std::filesystem::path& applicationFolder,
                                               std::string_view callbackExecutable);

// Starts what the value names as a child of children, with TORVO_APP_DIR naming the
// application folder so that both programs open one set of tables. True when a child was
// started; false when the value names nothing or the start failed, with the reason in failure
// (for the debug log; nothing else is reported).
bool launchSecondaryMonitorProcess(ChildProcesses& children, std::int32_t value, std::string_view userName,
                                   const std::filesystem::path& applicationFolder,
                                   std::string_view callbackExecutable, std::string& failure);

}  // namespace monitor
