#pragma once

#include <string>
#include <string_view>

namespace app {
class Setup;
class StringTable;
}  // namespace app

namespace notifier {

class AutoRunEntry;

// The notification program's own settings in the store it shares with the monitoring program.
inline constexpr std::string_view kPortKey = "callback/Port";
inline constexpr std::string_view kAutoRunnableKey = "callback/AutoRunnable";
inline constexpr int kDefaultPort = 10110;
// The ports the setup dialog accepts.
inline constexpr int kMinPort = 1500;
inline constexpr int kMaxPort = 32000;

struct CallbackSettingsValues {
    int port = kDefaultPort;
    bool autoRunnable = false;

    bool operator==(const CallbackSettingsValues&) const = default;
};

// The port edit's text as a signed decimal: blanks around it and one sign are allowed; text
// that is not a whole number, or one past the int range, reads 0 (which no check accepts).
int parsePortText(std::string_view text);
bool isPortInRange(int port);
// The dialog's range message, literal as the dialog resource has it.
std::string portRangeMessage();

// Reads both keys; a missing key is inserted with its default.
CallbackSettingsValues readCallbackSettings(app::Setup& setup);
// Stores both keys in one transaction; no settings listener is told. Throws DatabaseException,
// and then the store is as it was.
void saveCallbackSettings(app::Setup& setup, const CallbackSettingsValues& values);

// What the main window lends to the handling of the setup dialog's OK.
class ISetupDlgHost {
public:
    virtual ~ISetupDlgHost() = default;
    // The port the receiver was opened on.
    virtual int receiverPort() const = 0;
    // Stops and joins the receiver, closes its socket, opens it on port and starts it again.
    virtual void restartReceiver(int port) = 0;
    // Tells the operator of a failure in a message box on the window.
    virtual void reportFailure(const std::string& text) = 0;
};

// After the setup dialog's OK with chosen (already in range): stores both keys first, so that a
// store that fails (the monitoring program holds it, the disk is full) changes nothing: the
// operator is told "IDS_SETTINGS_SAVE_FAILED" with the reason, and the receiver, the kept flag
// and the autostart file stay as they were. Once stored: restarts the receiver when the port
// differs from its own, keeps the flag in autoRunnable, and makes or removes the autostart file,
// telling "IDS_AUTO_RUN_FAILED" with the reason when that fails. Answers whether it was stored.
bool applySetupChoice(app::Setup& setup, const app::StringTable& texts, AutoRunEntry& autoRun,
                      ISetupDlgHost& host, const CallbackSettingsValues& chosen, bool& autoRunnable);

}  // namespace notifier
