#pragma once

#include <cstdint>
#include <optional>

#include "notifier/CallbackSettings.h"

namespace app {
class Setup;
}

namespace notifier {

// The settings the notification program follows. Read from the settings store, which another
// program writes and an imported file may fill, so every value is checked where it is used.
struct NotifierSettings {
    int port = kDefaultPort;  // "callback/Port"
    bool autoRun = false;     // "callback/AutoRunnable"
    int dateFormat = 0;       // "display/DateFormat"
    int timeFormat = 0;       // "display/TimeFormat"
    int language = 1033;      // "display/Language"
};

// current with the groups of flags read again: the port and the auto-run flag always, the
// formats with 0x2 (display), the language with 0x20000. Defaults are the store's.
NotifierSettings readNotifierSettings(app::Setup& setup, int flags, const NotifierSettings& current);

// The port to receive on, or nothing for a value no recorder can send to (outside 1-65535).
std::optional<std::uint16_t> receivePort(int port);

}  // namespace notifier
