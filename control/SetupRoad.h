#pragma once

#include <cstdint>
#include <string_view>

#include "control/ConnectionTable.h"
#include "control/ControlServices.h"
#include "control/ExportFile.h"
#include "control/SetupRoadContext.h"
#include "platform/UiLoop.h"

namespace network {
class SelectDispatcher;
class SetupClient;
}  // namespace network

namespace velmora {

// The control's remote setup: the one setup session, its dispatcher and client, the recorder's
// screen in the remote setup dialog, the upgrade, and the settings files sent and received.
//
// Threads: every member runs on the control's UI thread, the setup notices included (the
// client posts or sends them to the UI loop from its dispatcher thread); make, drop and the
// automation methods assert it in a debug build. Upgrade, SetupImport
// and the waiting disconnect pump the UI loop: the host's handlers run inside them, and the
// control (with this road) may be gone when they return.
class SetupRoad final {
public:
    // The colour the dialog's screen shows through where it is keyed.
    static constexpr screen::Argb kRemoteSetupKey = 0xFFFF00FF;
    // A recorder that logged in and sent no piece of its screen by then is given up: the
    // session ends as one that does not respond, so the operator is never left before a
    // loading sign that nothing will replace.
    static constexpr std::uint32_t kFirstPieceWaitMs = 10'000;

    explicit SetupRoad(ISetupRoadContext& control);
    SetupRoad(const SetupRoad&) = delete;
    SetupRoad& operator=(const SetupRoad&) = delete;

    // Init: the dispatcher, the client over the control's UI loop and the dialog.
    void make(platform::IUiLoop& window);
    // Cleanup: the client stops (releasing a dispatcher blocked in a sent notice) and all goes.
    void drop();

    // The automation methods of the road, as the control's face names them.
    void connect(std::string_view name, std::string_view addr, std::int16_t port, std::string_view user,
                 std::string_view passwd, std::string_view siteID);
    // The operator's end: the screen and the loading sign go at once, whatever the recorder does.
    bool disconnect(bool waitable, std::uint32_t timeout);
    void upgrade(std::string_view filename, std::string_view packageCode, std::int32_t packageInfoLength);
    void exportTo(std::int16_t handle, bool state, std::string_view filePath);
    void importFrom(std::int16_t handle, bool state, std::string_view filePath);

    network::SetupClient* client() { return _client.get(); }
    IRemoteSetupDialog* dialog() { return _dialog.get(); }
    const SetupConnectionTable& table() const { return _table; }
    // The code of the recorder's last export notice (101, 102 or 103), read by exportTo.
    std::int32_t lastExportCode() const { return _lastExportCode; }

private:
    void routeNotices();
    void onConnected();
    void onDisconnected(const platform::UiMessage& message);
    void onUpgradeReady(const platform::UiMessage& message);
    void onUpgradeFailed(const platform::UiMessage& message);
    void onExport(const platform::UiMessage& message);
    void onScreenInfo(const platform::UiMessage& message);
    void onScreenImage(const platform::UiMessage& message);
    void onPieceCopied(const platform::UiMessage& message);
    // The first piece did not come in time.
    void onScreenSilent();
    void hideScreen();
    void onTitles(const platform::UiMessage& message);
    void onExportData(const platform::UiMessage& message);
    // The session's client for a file transfer the host answered; null when there is no
    // session, or when the host declined and the recorder has been told so.
    network::SetupClient* acceptedTransfer(std::int16_t handle, bool state);
    // Streams a settings file to the recorder; any failure sends the recorder feedback 2.
    void importFile(std::int16_t handle, std::string_view path);

    ISetupRoadContext& _control;
    Owned<network::SelectDispatcher> _dispatcher;
    Owned<network::SetupClient> _client;
    Owned<IRemoteSetupDialog> _dialog;
    SetupConnectionTable _table;
    std::int32_t _lastExportCode = 0;
    // Open from exportTo until the export's last block or its failure.
    ExportFile _exportFile;
    // From the login until the first piece is drawn or the session ends.
    Owned<IDeadline> _firstPiece;
    // The session is being ended because its screen never came.
    bool _screenSilent = false;
};

}  // namespace velmora
