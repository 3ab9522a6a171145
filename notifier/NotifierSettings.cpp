#include "notifier/NotifierSettings.h"

#include "app/Setup.h"

namespace notifier {

NotifierSettings readNotifierSettings(app::Setup& setup, int flags, const NotifierSettings& current) {
    NotifierSettings settings = current;
    settings.port = setup.getInt("callback/Port", NotifierSettings::kDefaultPort);
    settings.autoRun = setup.getBool("callback/AutoRunnable", false);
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
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(port);
}

}  // namespace notifier
