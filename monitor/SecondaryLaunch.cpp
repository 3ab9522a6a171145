/*
 * Builds the command line for the program wanted on the secondary monitor and starts it as a child
 * process. secondaryLaunch only describes the program and its arguments;
 * launchSecondaryMonitorProcess prepares the login hand-over a copy needs, asks for that
 * description and passes both to ChildProcesses.
 */
#include "monitor/SecondaryLaunch.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "monitor/ChildProcesses.h"
#include "monitor/LoginHandOver.h"

namespace monitor {

std::filesystem::path selfProgram() {
    const char* named = std::getenv("TORVO_SELF_PROGRAM");
    if (named != nullptr && *named != '\0') {
        return named;
    }
    // On Linux this link leads to the running executable, so neither the working directory nor the
    // search path matters.
    return "/proc/self/exe";
}

std::optional<SecondaryLaunch> secondaryLaunch(std::int32_t value, std::string_view userName,
                                               const std::filesystem::path& applicationFolder,
                                               std::string_view callbackExecutable,
                                               std::string_view loginSwitch) {
    const std::string user = "/user:" + std::string(userName);
    const auto copy = [&](const char* service) {
        SecondaryLaunch launch{selfProgram(),
                               {"/run:slave", service, user, "/window:max", "/monitor:secondary"}};
        // Without a hand-over the switch is left out entirely, so the copy does not receive an
        // empty argument.
        if (!loginSwitch.empty()) {
            launch.arguments.emplace_back(loginSwitch);
        }
        return launch;
    };
    // The enum has a fixed underlying type, so casting any 32-bit value is well defined. A value
    // without a case, such as 7, passes the switch and answers nothing.
    switch (static_cast<SecondaryMonitorProgram>(value)) {
        case SecondaryMonitorProgram::liveCopy:
            return copy("/service:live");
        case SecondaryMonitorProgram::playbackCopy:
            return copy("/service:playback");
        case SecondaryMonitorProgram::notifier:
            return SecondaryLaunch{applicationFolder / std::string(callbackExecutable),
                                   {"/window:max", "/monitor:secondary"}};
        case SecondaryMonitorProgram::none:
            break;
    }
    return std::nullopt;
}

bool launchSecondaryMonitorProcess(ChildProcesses& children, std::int32_t value, std::string_view userName,
                                   std::uint32_t rights, const std::filesystem::path& applicationFolder,
                                   std::string_view callbackExecutable, std::string& failure) {
    failure.clear();
    const auto program = static_cast<SecondaryMonitorProgram>(value);
    const bool copy =
        program == SecondaryMonitorProgram::liveCopy || program == SecondaryMonitorProgram::playbackCopy;
    // Declared outside the try block so that the handler can name the program. It is still empty
    // there if preparing the hand-over threw, hence the fallback text.
    std::optional<SecondaryLaunch> launch;
    try {
        // Lives to the end of the try block, so it still exists when children.start is given its
        // descriptor.
        std::optional<LoginHandOver> handOver;
        std::vector<int> inherited;
        if (copy) {
            handOver.emplace();
            // Queued before the start: the copy reads it whenever it gets there.
            handOver->send(HandedLogin{std::string(userName), rights});
            inherited.push_back(handOver->childDescriptor());
        }
        // The switch text may be a temporary: it lasts until this call returns, and
        // secondaryLaunch copies it into the arguments. The notifier gets no hand-over and so an
        // empty switch.
        launch = secondaryLaunch(value, userName, applicationFolder, callbackExecutable,
                                 handOver ? handOver->switchText() : std::string());
        if (!launch) {
            // failure stays empty here, which lets the caller tell a value that starts nothing
            // from a start that failed.
            return false;
        }
        children.start(launch->program, launch->arguments, {{"TORVO_APP_DIR", applicationFolder.string()}},
                       inherited);
        return true;
    } catch (const foundation::Exception& error) {
        failure = "cannot start " + (launch ? launch->program.string() : std::string("the secondary copy")) +
                  ": " + error.getMessage();
        return false;
    }
}

}  // namespace monitor
