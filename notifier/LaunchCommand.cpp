/*
 * Builds the argument list for one event, with the live and playback forms sharing the same order
 * of switches. Playback differs in its service name, its port and a closing time switch taken from
 * the event.
 */
#include "notifier/LaunchCommand.h"

#include <cstdint>
#include <cstdio>

namespace notifier {

std::vector<std::string> makeLaunchArguments(const CallbackEventInfo& event, LaunchService service) {
    const bool playback = service == LaunchService::Playback;
    std::vector<std::string> arguments;
    arguments.emplace_back("/run:slave");
    arguments.emplace_back(playback ? "/service:playback" : "/service:live");
    arguments.push_back("/sitename:" + (event.dvrName.empty() ? std::string("Callback") : event.dvrName));
    arguments.push_back("/siteaddr:" + event.siteAddress);
    // In 64 bits, so the largest port a datagram can carry does not overflow.
    const std::int64_t port = static_cast<std::int64_t>(event.sitePort) + (playback ? 1 : 0);
    // An event with port 8000 gives 8000 for live and 8001 for playback.
    arguments.push_back("/siteport:" + std::to_string(port));
    if (playback) {
        const foundation::Date& date = event.dateTime.date();
        const foundation::Time& time = event.dateTime.time();
        char text[64];
        // Month, day and time are padded with zeros to two digits, as in 2024-03-05 07:08:09, and
        // the size argument keeps the text within the buffer.
        std::snprintf(text, sizeof text, "%4d-%02d-%02d %02d:%02d:%02d", static_cast<int>(date.getYear()),
                      static_cast<int>(date.getMonth()), static_cast<int>(date.getDay()),
                      static_cast<int>(time.getHour()), static_cast<int>(time.getMinute()),
                      static_cast<int>(time.getSecond()));
        arguments.push_back(std::string("/time:") + text);
    }
    return arguments;
}

}  // namespace notifier
