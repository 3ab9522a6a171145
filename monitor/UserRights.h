#pragma once

#include <cstdint>
#include <string>

#include "monitor/MainMode.h"

namespace app {
class Setup;
class StringTable;
}  // namespace app
namespace platform {
class IUiMessageHandler;
}  // namespace platform
namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

class CommandLineConnect;
class CommandLineInfo;
class IModeWindow;
class MessageBoxes;

// After a login: the mode buttons by the user's rights, then the command line's service mode
// (live, playback, a storage file, or none), and the switch between live and playback mode.
class UserRights {
public:
    struct Parts {
        velmora::IVelmora& control;
        app::Setup& setup;
        const app::StringTable& texts;
        MessageBoxes& boxes;
        IModeWindow& window;
        // Where the hide-search-panels and open-storage messages are sent (synchronously).
        platform::IUiMessageHandler& messages;
        CommandLineConnect& connect;
    };

    // All must outlive it. title: the program's name, for the warning boxes.
    UserRights(const CommandLineInfo& commandLine, Parts parts, std::string title);

    // rights: the logged-in user's authority bits. Live mode needs "Remote Live" (without it:
    // "IDS_NO_LIVE_PERMISSION", then playback mode with "Remote Playback", and no connection);
    // playback mode "Remote Playback" ("IDS_NO_PLAYBACK_PERMISSION"); a storage file no right.
    // Without a service mode the first mode the rights allow, then the secondary-monitor
    // program when "system/SecondaryMonitor" is above 0.
    void applyUserRights(std::uint32_t rights);

    // Stores the mode, closes the other mode's connections (without a time-out) when the control
    // connects or is connected, and sets the buttons, tabs and search panels of the mode.
    void setMode(MainMode mode);
    MainMode mode() const { return _mode; }

    // A path ending in "strg" or "strgx" (any case): playback mode, an immediate redraw, and the
    // path sent as the openBackupFile message (wParam: the const std::string path, the caller's,
    // read during the call only; lParam: ConnectPurpose playback). Another path does nothing.
    void openStorageFromCommandLine(const std::string& path);

private:
    void warn(const char* key);

    const CommandLineInfo& _commandLine;
    Parts _parts;
    std::string _title;
    MainMode _mode = MainMode::live;
};

}  // namespace monitor
