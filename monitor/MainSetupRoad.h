#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/Site.h"
#include "monitor/MainMode.h"

namespace app {
class SiteContainer;
class StringTable;
class SystemLogger;
}  // namespace app
namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

class DialogHost;
class FileChooser;
class IDiscoveredTree;
class MessageBoxes;

// What the setup road asks of the main window. Called on the UI thread only.
class ISetupRoadWindow {
public:
    virtual ~ISetupRoadWindow() = default;
    // The screen control; null before the start-up made it and after the teardown.
    virtual velmora::IVelmora* control() = 0;
    virtual MainMode mode() const = 0;
    virtual std::uint32_t userRights() const = 0;
    // The stored sites, read when a setup starts.
    virtual app::SiteContainer& sites() = 0;
    // The discovered-site tree; null without one.
    virtual IDiscoveredTree* discoveredTree() = 0;
    // The connection dialog of the mode; its choice reaches the window's connect road inside.
    virtual void runConnectionDialog(int mode) = 0;
    // The site's login, then the setup session (which calls opening before the control's
    // connect); nothing when the operator declines.
    virtual void connectSetupSite(app::Site site) = 0;
    // A message on the screen for as long as its length asks.
    virtual void showTimedMessage(const std::string& text) = 0;
    // The setup menu's remote-setup entry offered again.
    virtual void enableRemoteSetupItem() = 0;
    // The title of the window's boxes.
    virtual std::string_view boxTitle() const = 0;
    // The language's texts as the window shows them now, and the system log.
    virtual const app::StringTable& texts() const = 0;
    virtual app::SystemLogger& systemLog() = 0;
};

// What the setup road asks through besides the window; each must outlive the road.
struct SetupRoadSeams {
    MessageBoxes& boxes;
    FileChooser& files;
    DialogHost& dialogs;
};

// The main window's setup road: the setup menu's two entries, the remote setup session of the
// recorder behind the current camera from its connect to its end, and the operator's answers a
// session asks for (an upgrade package, a settings file to export or import). It owns whether a
// session is open and whether its begin is in the system log. Every member runs on the UI
// thread; the control's setup notices reach it through the event sink on that thread.
class MainSetupRoad final {
public:
    // The setup menu's entries, by index.
    static constexpr int kSetupItem = 0;
    static constexpr int kRemoteSetupItem = 1;
    // The remote-setup mode of the connection dialog.
    static constexpr int kRemoteSetupDialog = 2;

    MainSetupRoad(ISetupRoadWindow& window, SetupRoadSeams seams);
    MainSetupRoad(const MainSetupRoad&) = delete;
    MainSetupRoad& operator=(const MainSetupRoad&) = delete;

    // The entry the operator chose in the setup menu (-1: none).
    void menuChosen(int item);
    // The remote setup of the current camera's recorder, or the connection dialog to pick one.
    void startRemoteSetup();
    // Waits at most kDisconnectWaitMs for the recorder's close; the screen goes at once.
    void endRemoteSetup();
    // The window connects a setup session: open from before the control's connect, since a
    // refusal is reported inside it.
    void opening() { _open = true; }
    // From the session's connect until the control reports its end.
    bool isOpen() const { return _open; }

    void onConnected();
    void onDisconnected(std::string_view siteName, std::int32_t reason);
    void onUpgradeReady(std::string_view packageCode, std::int32_t packageInfoLength, bool littleEndian);
    void onUpgradeCompleted();
    void onUpgradeFailed(std::int32_t reason);
    void onExport(std::int16_t handle, std::int32_t fileType);
    void onImport(std::int16_t handle);

private:
    ISetupRoadWindow& _window;
    SetupRoadSeams _seams;
    bool _open = false;
    // The recorder's session began (SetupConnected) and its end is still to be recorded.
    bool _begun = false;
};

}  // namespace monitor
