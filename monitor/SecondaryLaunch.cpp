#include "monitor/SecondaryLaunch.h"

#include <cstdlib>
#include <string>

#include "foundation/Exception.h"
#include "monitor/ChildProcesses.h"

namespace monitor {

std::filesystem::path selfProgram() {
    const char* named = std::getenv("TORVO_SELF_PROGRAM");
    if (named != nullptr && *named != '\0') {
        return named;
    }
    return "/proc/self/exe";
}

std::optional<SecondaryLaunch> secondaryLaunch(std::int32_t value, std::string_view userName,
                                               const std::filesystem::path& applicationFolder,
                                               std::string_view callbackExecutable) {
    const std::string user = "/user:" + std::string(userName);
    switch (static_cast<SecondaryMonitorProgram>(value)) {
        case SecondaryMonitorProgram::liveCopy:
            return SecondaryLaunch{
                selfProgram(), {"/run:slave", "/service:live", user, "/window:max", "/monitor:secondary"}};
        case SecondaryMonitorProgram::playbackCopy:
            return SecondaryLaunch{
                selfProgram(),
                {"/run:slave", "/service:playback", user, "/window:max", "/monitor:secondary"}};
        case SecondaryMonitorProgram::notifier:
            return SecondaryLaunch{applicationFolder / std::string(callbackExecutable),
                                   {"/window:max", "/monitor:secondary"}};
        case SecondaryMonitorProgram::none:
            break;
    }
    return std::nullopt;
}

bool launchSecondaryMonitorProcess(ChildProcesses& children, std::int32_t value, std::string_view userName,
                                   const std::filesystem::path& applicationFolder,
                                   std::string_view callbackExecutable, std::string& failure) {
    failure.clear();
    const std::optional<SecondaryLaunch> launch =
        secondaryLaunch(value, userName, applicationFolder, callbackExecutable);
    if (!launch) {
        return false;
    }
    try {
        children.start(launch->program, launch->arguments, {{"TORVO_APP_DIR", applicationFolder.string()}});
        return true;
    } catch (const foundation::Exception& error) {
        failure = "cannot start " + launch->program.string() + ": " + error.getMessage();
        return false;
    }
}

}  // namespace monitor
