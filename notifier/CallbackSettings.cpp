/*
 * Reads, checks and stores the notification program's port and autostart choice. The port text is
 * parsed and range-checked before applySetupChoice, which does not check it again. That function
 * saves first, then restarts the receiver if the port changed, then updates the autostart entry.
 */
#include "notifier/CallbackSettings.h"

#include <charconv>
#include <limits>

#include "app/Setup.h"
#include "app/StringTable.h"
#include "foundation/DatabaseException.h"
#include "notifier/AutoRunEntry.h"

namespace notifier {

int parsePortText(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A digit must follow the sign, since from_chars takes a minus itself: "--5" would otherwise
    // read as 5.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return 0;
    }
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A number followed by anything else, such as "1500x", stops short of the end and reads 0, as
    // does one too large for long long.
    if (error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    value = negative ? -value : value;
    // Checked in the wider type after the sign is applied: -2147483648 fits an int although
    // 2147483648 does not.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        return 0;
    }
    return static_cast<int>(value);
}

bool isPortInRange(int port) {
    return port >= kMinPort && port <= kMaxPort;
}

std::string portRangeMessage() {
    return "Enter an integer between " + std::to_string(kMinPort) + " and " + std::to_string(kMaxPort) + ".";
}

CallbackSettingsValues readCallbackSettings(app::Setup& setup) {
    CallbackSettingsValues values;
    values.port = setup.getInt(kPortKey, kDefaultPort);
    values.autoRunnable = setup.getBool(kAutoRunnableKey, false);
    return values;
}

void saveCallbackSettings(app::Setup& setup, const CallbackSettingsValues& values) {
    app::SetupTransaction transaction = setup.begin();
    setup.table().setInt(kPortKey, values.port);
    setup.table().setInt(kAutoRunnableKey, values.autoRunnable ? 1 : 0);
    transaction.commit();
}

bool applySetupChoice(app::Setup& setup, const app::StringTable& texts, AutoRunEntry& autoRun,
                      ISetupDlgHost& host, const CallbackSettingsValues& chosen, bool& autoRunnable) {
    try {
        saveCallbackSettings(setup, chosen);
    } catch (const foundation::DatabaseException& error) {
        host.reportFailure(
            app::substituteToken(texts.getString("IDS_SETTINGS_SAVE_FAILED"), error.getMessage()));
        return false;
    }
    // Compared with the port the receiver was opened on, not the stored one; an equal port leaves
    // it running undisturbed.
    if (chosen.port != host.receiverPort()) {
        host.restartReceiver(chosen.port);
    }
    autoRunnable = chosen.autoRunnable;
    // Runs even when the flag is unchanged. A failure is reported but the answer stays true, as
    // the settings are already stored.
    if (const std::optional<std::string> failure = autoRun.apply(autoRunnable)) {
        host.reportFailure(app::substituteToken(texts.getString("IDS_AUTO_RUN_FAILED"), *failure));
    }
    return true;
}

}  // namespace notifier
