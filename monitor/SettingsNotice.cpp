/*
 * Sends the changed settings groups as one request line to the notification program and waits for
 * its reply. Delivery is best effort: a reply other than "OK" or a caught exception ends up in the
 * trace, and the caller gets no result.
 */
#include "monitor/SettingsNotice.h"

#include <string>
#include <utility>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "platform/ProgramChannel.h"

namespace monitor {

ChannelSettingsNotice::ChannelSettingsNotice(std::filesystem::path socketPath, std::uint32_t timeoutMs)
    : _socketPath(std::move(socketPath)), _timeoutMs(timeoutMs) {}

void ChannelSettingsNotice::settingsChanged(int flags) noexcept {
    try {
        const std::string line = platform::formatProgramRequest(
            {platform::ProgramRequest::Kind::settings, static_cast<std::uint32_t>(flags)});
        const std::filesystem::path socket =
            _socketPath.empty() ? platform::notifierSocketPath() : _socketPath;
        const std::string reply = platform::ProgramChannelClient::request(socket, line, _timeoutMs);
        if (reply != "OK") {
            foundation::tracePrint("SettingsNotice: %s answered %s\n", line.c_str(), reply.c_str());
        }
    } catch (const foundation::Exception& error) {
        // Most often the notification program is simply not running.
        foundation::tracePrint("SettingsNotice: not delivered: %s\n", error.getMessage());
    } catch (const std::exception& error) {
        // The method is noexcept, so a standard exception escaping it, such as a failed
        // allocation, would end the program through std::terminate.
        foundation::tracePrint("SettingsNotice: not delivered: %s\n", error.what());
    }
}

}  // namespace monitor
