#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/Favorite.h"
#include "app/Site.h"
#include "control/Velmora.h"
#include "monitor/LiveRoadWindow.h"
#include "monitor/LoginPrompt.h"
#include "monitor/MainDispatch.h"
#include "monitor/SiteIdCache.h"

namespace app {
class ConnectionAutoSiteItem;
class ConnectionCallbackItem;
class ConnectionFavoriteItem;
class ConnectionSiteCameraBase;
class ConnectionSiteItem;
}  // namespace app
namespace platform {
class IUiLoop;
struct UiMessage;
}  // namespace platform

namespace monitor {

class MessageBoxes;

// The main window's live road: from a request to see a recorder (a site, a favorite, a camera,
// a discovered or notified recorder, a sequenced step, a local storage, a remote setup) to the
// control's connect calls, with the questions before it and the login it asks; and from the
// control's live-session events back to the site records, the trees and the panels. It owns
// what that road remembers: the logins the dialog gave (asked again after a refusal), what each
// recorder said of itself until its login succeeds, the favorite in view, and the parsed site
// identifiers.
//
// Threads: the UI thread calls every member, from the window's message table and event
// handlers; the road calls the window, the control, the boxes and the login prompt on the same
// thread, and posts to the loop only the sequencer's next step. The window, boxes, login prompt
// and loop must outlive the road.
class MainLiveRoad {
public:
    // The pause before a running sequencer skips a site that is no longer stored.
    static constexpr int kSequenceSitePauseMs = 100;
    // The screen's cameras a site or a storage connects.
    static constexpr int kScreenCameras = 16;

    MainLiveRoad(ILiveRoadWindow& window, MessageBoxes& boxes, LoginPrompt& login, platform::IUiLoop& loop);
    ~MainLiveRoad();
    MainLiveRoad(const MainLiveRoad&) = delete;
    MainLiveRoad& operator=(const MainLiveRoad&) = delete;

    // The window's message table: the connection requests, the sequenced steps, a storage to
    // open, the DVR status and event pop-up requests. False for an operation that is not the
    // road's, and for every operation while the window has no control.
    bool runMessage(MessageOperation operation, platform::UiMessage& message);
    // The window's pause timer of a missing sequenced site fired: the sequencer's next step is
    // posted while it still runs.
    void sequencePauseEnded();
    // The window's connection state changed: the favorite in view is shown active while
    // connected and forgotten once everything is disconnected.
    void connectionStateChanged(ConnectionState state);

    // The connect operations, also the setup and playback roads' (each asks its login first and
    // sends nothing on Cancel or a port no recorder listens on).
    void connectLiveSite(app::Site site, int kind);
    void connectLiveFavorite(const app::Favorite& favorite);
    void connectLiveCamera(app::Site site, int siteCamera, int screenCamera, int kind);
    void connectPlaybackSite(app::Site site, int kind);
    void openLocalStorage(const std::string& path);
    void connectSetupSite(app::Site site);

    // The control's live-session events, as the window's event handler receives them.
    void onLiveConnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                         std::uint32_t siteData, std::uint32_t siteCameraMask);
    void onLiveDisconnected(std::string_view siteName, std::string_view address, std::string_view siteID,
                            std::uint32_t siteData, std::int32_t reason, std::int32_t error);
    void onLiveSystemInfoReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, velmora::ComRemoteSystemInfo* info);
    void onLiveCameraInfoReceived(std::string_view siteName, std::string_view address,
                                  std::string_view siteID, const velmora::Variant& infos);
    void onLiveCameraTitleReceived(std::string_view siteName, std::string_view address,
                                   std::string_view siteID, std::int16_t camera, std::string_view title);
    void onLiveCameraStatusReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, std::int16_t camera, std::int32_t status);
    void onLiveCameraCovertReceived(std::string_view siteName, std::string_view address,
                                    std::string_view siteID, std::int16_t camera, std::int32_t covertLevel);
    void onLiveCameraPtzAvailableReceived(std::string_view siteName, std::string_view address,
                                          std::string_view siteID, std::int16_t camera, bool available);
    void onLiveCameraVoiceAvailableReceived(std::string_view siteName, std::string_view address,
                                            std::string_view siteID, std::int16_t camera, bool available);
    void onLiveVoiceTransmissionReady();
    void onLiveVoiceTransmissionStopped(std::int32_t reason);

    // What the playback road's session events share with the live sessions'.
    // The recorder's handshake kept for siteID goes into its record (its login succeeded), or
    // goes (it failed).
    void takeSystemInfo(std::string_view siteID);
    void forgetSystemInfo(std::string_view siteID);
    // The stored site's camera mask, changed in the cache only, and the trees told; dropLogin:
    // a discovered recorder's entry forgets its login.
    void setSiteMask(std::string_view siteId, std::uint32_t siteData, std::uint32_t mask, bool dropLogin);
    // The user is told of a lost or failed connection (unless the sequencer runs) and the logs
    // keep it: "site: reason", and for a storage of this machine that did not open, which file
    // and why.
    void reportDisconnection(std::string_view siteName, std::string_view address, std::int32_t reason,
                             std::int32_t error);
    // The recorder refused the login of a site the dialog gave it: the dialog again, after the
    // handler of the loss has returned.
    void askLoginAgain(std::string_view siteId, bool live);
    // ShowMessage for as long as the text's length asks.
    void showTimedMessage(const std::string& text);

    // The favorite whose tiles the last favorite connection set; null for none.
    const app::Favorite* favoriteInView() const { return _favoriteInView.get(); }

private:
    void onConnectItem(const app::ConnectionSiteItem& item, std::intptr_t purpose);
    void onConnectFavorite(const app::ConnectionFavoriteItem& item, std::intptr_t purpose);
    void onConnectDiscoveredSite(const app::ConnectionAutoSiteItem& item, std::intptr_t purpose);
    void onConnectNotifiedSite(const app::ConnectionCallbackItem& item, std::intptr_t purpose);
    void onConnectCamera(const app::ConnectionSiteCameraBase& item);
    void onSequenceSite(const foundation::UniqueID& id, std::intptr_t lParam);
    void onSequenceFavorite(const foundation::UniqueID& id, std::intptr_t lParam);
    void onRefreshDvrStatus();
    void onEventPopup(std::int16_t siteCamera);

    // Before a new connection: false when the user declined. addsCamera: only the sequencer's
    // question; liveOnly: a favorite replaces the live sessions only.
    bool confirmNewConnection(bool addsCamera, bool liveOnly);
    static bool copySite(const foundation::UniqueID& id, app::Site& out);
    static bool copyFavorite(const foundation::UniqueID& id, app::Favorite& out);
    // The site's login after the login dialog when dialogDue; nothing on Cancel. A site whose
    // stored password cannot be read is said so (a box, or the timed message while the
    // sequencer runs, which then skips it) and always asks.
    std::optional<LoginAnswer> siteLogin(const app::Site& site, bool dialogDue);
    // Whether siteLogin shows the dialog for the site.
    bool asksLogin(const app::Site& site, bool dialogDue) const;
    // A connection whose login the dialog gave is remembered, so that a refused login asks again.
    void rememberAskedLogin(const app::Site& site, int kind, bool live, bool asked);
    // Keeps a discovered recorder's login in its entry of the discovered-site tree.
    void keepDiscoveredLogin(app::Site& site, const LoginAnswer& login);
    // A whole site's connection of the kind, live or playback: its login (siteLogin), remembered
    // when the dialog gave it and kept for a discovered recorder, and the site's layout shown;
    // nothing on Cancel.
    std::optional<LoginAnswer> connectionLogin(app::Site& site, int kind, bool live, bool dialogDue);
    // The port as the control takes it; nothing, after telling the user, for a port no
    // recorder listens on.
    std::optional<std::int16_t> sitePort(const app::Site& site, int port);
    void applyLayoutField(int field);
    // Changes the record of the site with siteId, the stored one else the discovered one, and
    // writes it back when change answers true. A record for which differs answers false is left
    // alone without a copy: a stored site's copy allocates its secrets anew. Both are called as
    // bool(app::Site&) and bool(const app::Site&).
    template <class Change, class Differs>
    void changeSiteRecord(std::string_view siteId, const Change& change, const Differs& differs);
    void refreshCurrentCamera(bool ptz, bool dvr, bool voice);
    // The control, which the window holds while the road's members run (runMessage and the
    // events check first).
    velmora::IVelmora& control();

    ILiveRoadWindow& _window;
    MessageBoxes& _boxes;
    LoginPrompt& _login;
    platform::IUiLoop& _loop;
    // The sites' identifiers as their events name them, parsed once each.
    SiteIdCache _siteIds;
    std::unique_ptr<app::Favorite> _favoriteInView;
    // Per site identifier, the site and kind whose login the dialog gave, live or playback.
    struct AskedLogin {
        app::Site site;
        int kind = 0;
        bool live = true;
    };
    std::map<std::string, AskedLogin> _askedLogins;
    // What a recorder said of itself in its handshake, by site identifier: kept until its login
    // succeeds (then the site record takes it) or fails (then it goes), so that a refused login
    // or a wrong recorder at the address never changes the record.
    struct SystemInfoSeen {
        std::string mac;
        int cameras = 0;
        int audios = 0;
        int sensors = 0;
        int alarms = 0;
        std::string description;
    };
    std::map<std::string, SystemInfoSeen, std::less<>> _systemInfoSeen;
};

}  // namespace monitor
