/*
 * Refreshes the notifier's settings from the store by group and checks the port's range.
 */
#include "notifier/NotifierSettings.h"

#include "app/Setup.h"
#include "notifier/CallbackSettings.h"

namespace notifier {

NotifierSettings readNotifierSettings(app::Setup& setup, int flags, const NotifierSettings& current) {
    // Starting from the current values keeps the formats and the language when their flags are not
    // set.
    NotifierSettings settings = current;
    const CallbackSettingsValues own = readCallbackSettings(setup);
    settings.port = own.port;
    settings.autoRun = own.autoRunnable;
    if ((flags & app::Setup::kDisplay) != 0) {
        settings.dateFormat = setup.getInt("display/DateFormat", setup.defaults().dateFormat);
        settings.timeFormat = setup.getInt("display/TimeFormat", setup.defaults().timeFormat);
    }
    if ((flags & app::Setup::kLanguage) != 0) {
        settings.language = setup.getInt("display/Language", setup.defaults().language);
    }
    return settings;
}

std::optional<std::uint16_t> receivePort(int port) {
    // Checked before the narrowing cast, which would turn 65536 into 0 and 65537 into 1.
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

}  // namespace notifier
