// The main window's live road: from a request to see a recorder to the control's connect calls,
// and from the control's live-session events back to the site records, the trees and the
// panels. Every function runs on the UI thread.
#include "monitor/MainLiveRoad.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/ConnectionItem.h"
#include "app/Favorite.h"
#include "app/FavoriteContainer.h"
#include "app/LanguageIdentifier.h"
#include "app/Site.h"
#include "app/SiteContainer.h"
#include "app/StoredLogin.h"
#include "app/SystemLogger.h"
#include "app/oem/OemIdentifier.h"
#include "control/Velmora.h"
#include "monitor/ControlWrapper.h"
#include "monitor/FavoriteLogins.h"
#include "monitor/LiveNotices.h"
#include "monitor/MainLayout.h"
#include "platform/UiLoop.h"
#include "seams/MessageBoxes.h"
#include "seams/PanelSlots.h"
#include "seams/SearchPanels.h"

namespace monitor {

namespace {

using app::ConnectionItem;

// Kept as the unsigned type in which SetLiveCamera is given the connection kind elsewhere.
constexpr std::uint32_t kFavoriteKind = ConnectionItem::kFavorite;

// The DISPIDs of the data objects' properties the road reads and writes.
namespace dispid {
// These numbers are unique only within one class of object: 2 is the MAC of a system object but
// the status of a camera object. An id must therefore be used with the object its name starts
// with.
constexpr int kSystemMac = 2;
constexpr int kSystemCameras = 3;
constexpr int kSystemAudios = 4;
constexpr int kSystemSensors = 5;
constexpr int kSystemAlarms = 6;
constexpr int kSystemDescription = 7;
constexpr int kCameraTitle = 1;
constexpr int kCameraStatus = 2;
constexpr int kCameraCovert = 3;
constexpr int kCameraPtz = 4;
constexpr int kCameraVoice = 5;
constexpr int kDvrCameraCount = 6;
constexpr int kDvrVideoLoss = 7;
constexpr int kDvrMotion = 8;
constexpr int kDvrSensorCount = 9;
constexpr int kDvrSensors = 10;
constexpr int kDvrAlarmCount = 13;
constexpr int kDvrAlarms = 14;
}  // namespace dispid

// The process's language texts, as the window shows them.
const app::StringTable& windowTexts() {
    return app::LanguageIdentifier::getInstance().getStringTable();
}

void debugLog(const std::string& line) {
    app::DebugLogger::getInstance().log(line.c_str());
}

// A data object of the library, released by its holder.
struct ComRelease {
    // The holder gives the object up through release() instead of deleting it, because the library
    // owns its destruction.
    void operator()(velmora::ComObject* object) const { object->release(); }
};
using ComHolder = std::unique_ptr<velmora::ComObject, ComRelease>;

ComHolder createComObject(const velmora::identity::ClassIdentity& identity) {
    // The class name is copied into a string to get the terminating null that a string_view does
    // not promise. The temporary lives until the call returns.
    ComHolder made(VelmoraCreateObject(std::string(identity.progId).c_str()));
    // An object of another class is released and answered as null. Callers cast the result
    // statically to the concrete class, so this check is what makes those casts valid.
    if (made != nullptr && made->classInfo().progId != identity.progId) {
        made.reset();
    }
    return made;
}

std::int64_t readInteger(const velmora::ComObject& object, int id) {
    velmora::Variant value;
    // A failed read and a value that is no integer both give 0, so callers cannot tell a missing
    // property from a real 0.
    if (object.get(id, value) != velmora::HResult::Ok) {
        return 0;
    }
    return value.integer().value_or(0);
}

std::string readText(const velmora::ComObject& object, int id) {
    velmora::Variant value;
    // As with integers, a failure or another type becomes an empty text. The text is returned as a
    // copy because the Variant holding it ends with this function.
    if (object.get(id, value) != velmora::HResult::Ok || value.text() == nullptr) {
        return {};
    }
    return *value.text();
}

// Element i of the control's array of camera-information objects; null for anything else.
const velmora::ComObject* cameraInfoAt(const velmora::SafeArray& array, std::size_t i) {
    // The type is checked before the pointer is taken as an object, since the cast itself checks
    // nothing.
    if (array.at(i).type() != velmora::VarType::Object) {
        return nullptr;
    }
    // The face's object arrays hold its data objects, whose class is checked by identity.
    const auto* object = static_cast<const velmora::ComObject*>(array.at(i).objectPointer());
    return object != nullptr && object->classInfo().progId == velmora::identity::kCameraInfo.progId ? object
                                                                                                    : nullptr;
}

// Whether a camera index names one of a site's cameras.
bool isSiteCamera(int camera) {
    // Guards the per-camera arrays of a site record. Camera numbers arrive signed and are
    // converted to size_t, where -1 would turn into a huge index.
    return camera >= 0 && camera < app::Site::kCameras;
}

// Sets value to next and answers whether it changed.
template <class T>
bool changeTo(T& value, const T& next) {
    // The answer lets callers skip writing a record when a message only repeats values already
    // known.
    if (value == next) {
        return false;
    }
    value = next;
    return true;
}

}  // namespace

MainLiveRoad::MainLiveRoad(ILiveRoadWindow& window, MessageBoxes& boxes, LoginPrompt& login,
                           platform::IUiLoop& loop)
    : _window(window), _boxes(boxes), _login(login), _loop(loop) {}

// Defined here, where app::Favorite is a complete type, as deleting the favorite held in
// _favoriteInView requires.
MainLiveRoad::~MainLiveRoad() = default;

velmora::IVelmora& MainLiveRoad::control() {
    // Dereferences without a test, so callers must first have seen that the window has a control.
    // The message entry and the event handlers that use the control test it at their start.
    return *_window.control();
}

// ---- the requests

bool MainLiveRoad::runMessage(MessageOperation operation, platform::UiMessage& message) {
    using MO = MessageOperation;
    // Valid as an item only for the connect operations. Other messages carry an id, a path or a
    // number in wParam, so item must not be dereferenced in their cases.
    const auto* item = reinterpret_cast<const ConnectionItem*>(message.wParam);
    const std::intptr_t lParam = message.lParam;
    if (_window.control() == nullptr) {
        // Without a control the message is reported as not handled, whatever its operation.
        return false;
    }
    switch (operation) {
        case MO::onConnectItem:
            // The cast gives null for a null item and for an item of another kind. Such a message
            // still counts as handled but connects nothing; the connect cases below follow the
            // same pattern.
            if (const auto* site = dynamic_cast<const app::ConnectionSiteItem*>(item)) {
                onConnectItem(*site, lParam);
            }
            return true;
        case MO::onConnectFavorite:
            if (const auto* favorite = dynamic_cast<const app::ConnectionFavoriteItem*>(item)) {
                onConnectFavorite(*favorite, lParam);
            }
            return true;
        case MO::onConnectDiscoveredSite:
            if (const auto* site = dynamic_cast<const app::ConnectionAutoSiteItem*>(item)) {
                onConnectDiscoveredSite(*site, lParam);
            }
            return true;
        case MO::onConnectNotifiedSite:
            if (const auto* site = dynamic_cast<const app::ConnectionCallbackItem*>(item)) {
                onConnectNotifiedSite(*site, lParam);
            }
            return true;
        case MO::onConnectSiteCamera:
            if (const auto* camera = dynamic_cast<const app::ConnectionSiteCameraItem*>(item)) {
                onConnectCamera(*camera);
            }
            return true;
        case MO::onConnectDiscoveredCamera:
            if (const auto* camera = dynamic_cast<const app::ConnectionAutoSiteCameraItem*>(item)) {
                onConnectCamera(*camera);
            }
            return true;
        case MO::onSequenceSite:
            if (const auto* id = reinterpret_cast<const foundation::UniqueID*>(message.wParam)) {
                onSequenceSite(*id, lParam);
            }
            return true;
        case MO::onSequenceFavorite:
            if (const auto* id = reinterpret_cast<const foundation::UniqueID*>(message.wParam)) {
                onSequenceFavorite(*id, lParam);
            }
            return true;
        // A path is opened only when lParam is 1; with another value the message is consumed
        // without effect.
        case MO::onOpenStorage:
            if (const auto* path = reinterpret_cast<const std::string*>(message.wParam);
                path != nullptr && lParam == 1) {
                openLocalStorage(*path);
            }
            return true;
        case MO::onRefreshDvrStatus:
            onRefreshDvrStatus();
            return true;
        case MO::onEventPopup:
            // The camera number travels in wParam itself, not behind a pointer.
            onEventPopup(static_cast<std::int16_t>(message.wParam));
            return true;
        default:
            return false;
    }
}

bool MainLiveRoad::confirmNewConnection(bool addsCamera, bool liveOnly) {
    const auto agreed = [this](std::string_view key) {
        return _boxes.show(MessageIcon::question, windowTexts().getString(key), _window.programName(),
                           MessageButtons::yesNo) == MessageAnswer::yes;
    };
    // Tested before addsCamera, so adding a single camera also asks when a sequence is running.
    if (_window.sequencerRunning()) {
        if (!agreed("IDS_CONFIRM_STOP_SEQUENCE")) {
            return false;
        }
        // The sequencer stops before the sessions do. Were it still running when the last session
        // ended, onLiveDisconnected would step it to its next entry.
        _window.stopSequencer();
        _window.disconnectAll(kDisconnectLive, kDisconnectWaitMs);
        return true;
    }
    // A camera added to the screen leaves the running sessions alone, so there is nothing to
    // confirm.
    if (addsCamera) {
        return true;
    }
    // Sessions still being set up count as well, as they too would be ended by the new connection.
    if (control().ConnectingAny() || control().ConnectedAny()) {
        if (!agreed("IDS_CONFIRM_NEW_CONNECTION")) {
            return false;
        }
        // A favorite passes liveOnly, so only live sessions are ended for it; a whole site ends
        // live and playback sessions.
        _window.disconnectAll(liveOnly ? kDisconnectLive : kDisconnectLive | kDisconnectPlayback,
                              kDisconnectWaitMs);
    }
    return true;
}

void MainLiveRoad::onConnectItem(const app::ConnectionSiteItem& item, std::intptr_t purpose) {
    // A purpose outside the three cases matches none of them and does nothing. Remote setup goes
    // ahead without a confirmation, as it ends no session.
    switch (static_cast<ConnectPurpose>(purpose)) {
        case ConnectPurpose::remoteSetup:
            connectSetupSite(item._site);
            return;
        case ConnectPurpose::live:
            if (confirmNewConnection(false, false)) {
                connectLiveSite(item._site, ConnectionItem::kSite);
            }
            return;
        case ConnectPurpose::playback:
            if (!confirmNewConnection(false, false)) {
                return;
            }
            // An item without a time sets no jump. One with a time sets it before connecting
            // begins, and only after the user has agreed.
            if (!item._dateTime.isUnset()) {
                _window.setPendingJump(item._dateTime);
            }
            connectPlaybackSite(item._site, ConnectionItem::kSite);
            return;
    }
}

void MainLiveRoad::onConnectFavorite(const app::ConnectionFavoriteItem& item, std::intptr_t purpose) {
    // The purpose is tested first, so a purpose that leads nowhere raises no question. Setup and
    // playback do not exist for favorites.
    if (purpose == static_cast<std::intptr_t>(ConnectPurpose::live) && confirmNewConnection(false, true)) {
        connectLiveFavorite(item._favorite);
    }
}

void MainLiveRoad::onConnectDiscoveredSite(const app::ConnectionAutoSiteItem& item, std::intptr_t purpose) {
    // A discovered recorder's login is always asked: what the tree remembers may be stale.
    app::Site site = item._site;
    // Clears the login in a local copy, so the item's own record is left as it was.
    site.setAccount("", "", false);
    if (purpose == static_cast<std::intptr_t>(ConnectPurpose::remoteSetup)) {
        // The connection page's remote setup of a discovered recorder, which asks nothing first.
        connectSetupSite(site);
        return;
    }
    const bool live = purpose == static_cast<std::intptr_t>(ConnectPurpose::live);
    // Any purpose other than setup and live is treated as playback, and that is accepted only
    // while the window is in playback mode.
    if (!live && _window.mode() != MainMode::playback) {
        return;
    }
    if (!confirmNewConnection(false, false)) {
        return;
    }
    if (live) {
        connectLiveSite(site, ConnectionItem::kAutoSite);
    } else {
        connectPlaybackSite(site, ConnectionItem::kAutoSite);
    }
}

void MainLiveRoad::onConnectNotifiedSite(const app::ConnectionCallbackItem& item, std::intptr_t purpose) {
    // There is no setup branch here: a purpose that is not live counts as playback.
    const bool live = purpose == static_cast<std::intptr_t>(ConnectPurpose::live);
    if (!live && _window.mode() != MainMode::playback) {
        return;
    }
    if (!confirmNewConnection(false, false)) {
        return;
    }
    app::Site site = item._site;
    if (!site.getMac().empty()) {
        // A MAC address is anyone's to put in a block: the stored site stands in for the
        // notified one only when it is also the recorder at that address and port.
        const app::SitePortKind kind = live ? app::SitePortKind::live : app::SitePortKind::playback;
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        // The lock covers both the search and the copy, and ends with this block. The connect
        // calls below may open a login dialog, which must not happen while the cache is locked.
        foundation::MutexLock lock(sites._cacheMutex);
        const auto stored =
            std::find_if(sites._cache.begin(), sites._cache.end(), [&site, kind](const auto& entry) {
                return entry.second->getMac() == site.getMac() &&
                       app::isSameRecorder(*entry.second, site, kind);
            });
        if (stored != sites._cache.end()) {
            // Taking the stored record brings in its stored login and layout field, which the
            // connect calls below then use.
            site = *stored->second;
        }
    }
    if (live) {
        connectLiveSite(site, ConnectionItem::kCallback);
        return;
    }
    _window.openCalendarSearch();
    // Set without testing for an unset time, unlike the site item's playback path.
    _window.setPendingJump(item._dateTime);
    connectPlaybackSite(site, ConnectionItem::kCallback);
}

void MainLiveRoad::onConnectCamera(const app::ConnectionSiteCameraBase& item) {
    // Only negative numbers are refused here; connectLiveCamera checks the upper bound of the
    // site's camera.
    if (item._siteCamera < 0 || item._screenCamera < 0 || _window.mode() != MainMode::live) {
        return;
    }
    // Passing addsCamera means a question appears only if a sequence is running.
    if (confirmNewConnection(true, false)) {
        connectLiveCamera(item._site, item._siteCamera, item._screenCamera, item.getKind());
    }
}

void MainLiveRoad::onSequenceSite(const foundation::UniqueID& id, std::intptr_t lParam) {
    app::Site site(app::kForLoad);
    if (copySite(id, site)) {
        // A site that is found but not wanted now, because the window left live mode or lParam is
        // not 0, is dropped without a log line or a pause.
        if (_window.mode() == MainMode::live && lParam == 0) {
            connectLiveSite(site, ConnectionItem::kSite);
        }
        return;
    }
    // Reached when the id is no longer in the site table. With a running sequence a pause follows,
    // after which sequencePauseEnded asks for the next step.
    debugLog("NO CONNECTING SITE(SEQ): " + id.text());
    if (!_window.sequencerRunning()) {
        return;
    }
    // The pause runs on a timer, so the window goes on answering meanwhile.
    _window.startSequencePause(kSequenceSitePauseMs);
}

void MainLiveRoad::sequencePauseEnded() {
    // Tested again because the sequence may have been stopped while the pause ran.
    if (_window.sequencerRunning()) {
        _loop.post(messageId(MainMessage::sequenceNextStep), 0, 0);
    }
}

void MainLiveRoad::connectionStateChanged(ConnectionState state) {
    // Connecting changes nothing in the tree, as the outcome is not yet known.
    if (state == ConnectionState::connecting) {
        return;
    }
    // Marks the favorite active on connected and inactive on disconnected. While a single site is
    // in view there may be no favorite, and the tree is left alone.
    if (_favoriteInView != nullptr) {
        if (IFavoriteTree* favorites = _window.favoriteTree()) {
            favorites->setFavoriteActive(*_favoriteInView, state == ConnectionState::connected);
        }
    }
    // Forgotten only after the tree has been told, since the call above still needs the favorite.
    if (state == ConnectionState::disconnected) {
        _favoriteInView.reset();
    }
}

void MainLiveRoad::onSequenceFavorite(const foundation::UniqueID& id, std::intptr_t lParam) {
    // Works on a copy taken under the lock, so connecting and its dialogs run with the favorite
    // table unlocked.
    app::Favorite favorite(app::kForLoad);
    if (!copyFavorite(id, favorite)) {
        debugLog("NO CONNECTING FAVORITE(SEQ): " + id.text());
        return;
    }
    if (_window.mode() == MainMode::live && lParam == 0) {
        connectLiveFavorite(favorite);
    }
}

// ---- the connect operations

bool MainLiveRoad::copySite(const foundation::UniqueID& id, app::Site& out) {
    app::SiteContainer& sites = app::SiteContainer::getInstance();
    // The record is copied while the lock is held, because the pointer from find is safe to read
    // only that long. When the id is unknown, out stays untouched.
    foundation::MutexLock lock(sites._cacheMutex);
    const app::Site* found = sites.find(id);
    if (found == nullptr) {
        return false;
    }
    out = *found;
    return true;
}

bool MainLiveRoad::copyFavorite(const foundation::UniqueID& id, app::Favorite& out) {
    app::FavoriteContainer& favorites = app::FavoriteContainer::getInstance();
    // Same rule as copySite: the found pointer does not leave the lock, only the copy does.
    foundation::MutexLock lock(favorites._cacheMutex);
    const app::Favorite* found = favorites.find(id);
    if (found == nullptr) {
        return false;
    }
    out = *found;
    return true;
}

bool MainLiveRoad::asksLogin(const app::Site& site, bool dialogDue) const {
    // Foretells whether siteLogin will ask the user, so it has to follow the same conditions: a
    // due dialog, or an unreadable password outside a sequence. Changing one without the other
    // would make rememberAskedLogin record the wrong thing.
    return dialogDue || (site.isPasswordUnreadable() && !_window.sequencerRunning());
}

std::optional<LoginAnswer> MainLiveRoad::siteLogin(const app::Site& site, bool dialogDue) {
    if (site.isPasswordUnreadable()) {
        // Its empty stand-in would only be refused by the recorder as a wrong password.
        const std::string text =
            site.getName() + ": " + windowTexts().getString("IDS_STORED_PASSWORD_UNREADABLE");
        logConnectionFailure(text, app::SystemLog::kError);
        // A sequence runs without anyone to answer, so it gets a message that goes away by itself
        // and no login, which makes the caller pass over the site.
        if (_window.sequencerRunning()) {
            showTimedMessage(text);
            return std::nullopt;
        }
        _boxes.show(MessageIcon::warning, text, _window.programName(), MessageButtons::ok);
        // After the warning the user is asked even if the site would normally log in by itself.
        dialogDue = true;
    }
    if (!dialogDue) {
        // The usual silent path: the stored login is used as it is.
        return LoginAnswer{site.getUser(), site.getPassword()};
    }
    // Asked with no table's mutex held: the dialog's own loop may run events that change records.
    LoginRequest request;
    request.title = site.getName();
    // Without an OEM object the request simply offers no user names.
    if (const app::Oem* oem = app::OemIdentifier::getInstance().getOem(); oem != nullptr) {
        oem->getUserNames(request.names);
    }
    return _login.ask(request);
}

std::optional<LoginAnswer> MainLiveRoad::connectionLogin(app::Site& site, int kind, bool live,
                                                         bool dialogDue) {
    // Decided before siteLogin runs, since the dialog's own loop could let the sequencer's state
    // change meanwhile.
    const bool asked = asksLogin(site, dialogDue);
    std::optional<LoginAnswer> login = siteLogin(site, dialogDue);
    // Nothing has been remembered, stored or laid out at this point, so a refused login leaves the
    // screen as it was.
    if (!login) {
        return std::nullopt;
    }
    // Comes before keepDiscoveredLogin, so the remembered site holds the login it had before the
    // question and not the answer that the recorder may refuse.
    rememberAskedLogin(site, kind, live, asked);
    if (kind == ConnectionItem::kAutoSite) {
        keepDiscoveredLogin(site, *login);
    }
    applyLayoutField(site.getLayout());
    return login;
}

void MainLiveRoad::keepDiscoveredLogin(app::Site& site, const LoginAnswer& login) {
    // The caller's site is changed too, not just the tree's entry, because site is passed by
    // reference.
    site.setAccount(login.name.c_str(), login.password.c_str(), true);
    if (IDiscoveredTree* discovered = _window.discoveredTree()) {
        discovered->updateSiteState(site);
    }
}

std::optional<std::int16_t> MainLiveRoad::sitePort(const app::Site& site, int port) {
    const std::optional<std::int16_t> pattern = controlPort(port);
    // A port that controlPort cannot express ends the attempt here. Callers ask for the port
    // first, so the user is not asked for a login that could not be used.
    if (!pattern) {
        showTimedMessage(site.getName() + ": " + windowTexts().getString("IDS_REMOTE_SITE_NOT_FOUND"));
    }
    return pattern;
}

void MainLiveRoad::applyLayoutField(int field) {
    // Field 0 gives no index and leaves both camera and layout alone. Field 3 gives index 2, a
    // screen of 9 tiles, shown from camera 0.
    if (const std::optional<int> index = layoutIndexForField(field)) {
        control().setCamera(0);
        _window.setLayout(*index);
    }
}

void MainLiveRoad::showTimedMessage(const std::string& text) {
    // The display time is worked out from the text itself.
    control().ShowMessage(text, static_cast<std::uint32_t>(messageDurationMs(text)));
}

void MainLiveRoad::connectLiveSite(app::Site site, int kind) {
    // Port and login are both settled before the control is touched, so giving up at either leaves
    // its current tiles alone. The site comes by value because connectionLogin may write the login
    // into it.
    const std::optional<std::int16_t> port = sitePort(site, site.getLivePort());
    if (!port) {
        return;
    }
    const std::optional<LoginAnswer> login =
        connectionLogin(site, kind, true, !_window.sequencerRunning() && !site.isAutoLogin());
    if (!login) {
        return;
    }
    control().InitLiveCamera();
    const std::string id = site.getId().text();
    // Tile n gets the site's camera n. The first number is the tile and the one after the password
    // is the camera at the site; they are equal only because a whole site is shown in order.
    for (std::int16_t camera = 0; camera < kScreenCameras; ++camera) {
        control().SetLiveCamera(camera, site.getName(), site.getAddress(), *port, login->name,
                                login->password, camera, id, static_cast<std::uint32_t>(kind));
    }
    // Set before the call, so that a result reported during ConnectLive is not overwritten by
    // connecting. The other connect operations that set this state keep the same order.
    _window.setConnectionState(ConnectionState::connecting);
    control().ConnectLive();
}

void MainLiveRoad::connectLiveFavorite(const app::Favorite& favorite) {
    control().InitLiveCamera();
    // Lives for this one connection. Slots are identified by site id, since several of them may
    // show cameras of the same site.
    FavoriteLogins logins;
    // Read once, so the slots are treated alike even if the sequence ends while a login dialog is
    // open.
    const bool sequencing = _window.sequencerRunning();
    int set = 0;
    for (int slot = 0; slot < app::Favorite::kTiles; ++slot) {
        app::Site site(app::kForLoad);
        // A slot whose site is not in the table is passed over, and the remaining slots still
        // connect.
        if (!copySite(favorite.getTileSite(slot), site)) {
            continue;
        }
        // Calls controlPort directly instead of sitePort, so an unusable port skips its slot
        // without a message for each one.
        const std::optional<std::int16_t> port = controlPort(site.getLivePort());
        if (!port) {
            continue;
        }
        const std::optional<LoginAnswer> login =
            logins.forSlot(site.getId().text(), LoginAnswer{site.getUser(), site.getPassword()},
                           site.isPasswordUnreadable() || (!sequencing && !site.isAutoLogin()),
                           [this, &site, sequencing] { return siteLogin(site, !sequencing); });
        if (!login) {
            continue;
        }
        // Here tile and camera differ: slot 5 may show camera 2 of its site.
        control().SetLiveCamera(static_cast<std::int16_t>(slot), site.getName(), site.getAddress(), *port,
                                login->name, login->password,
                                static_cast<std::int16_t>(favorite.getTileCamera(slot)), site.getId().text(),
                                kFavoriteKind);
        ++set;
    }
    // With no slot set, the layout, the favorite in view and the connection state all stay as they
    // were. One usable slot is enough to go on.
    if (set == 0) {
        showTimedMessage(windowTexts().getString("IDS_REMOTE_SITE_NOT_FOUND"));
        return;
    }
    applyLayoutField(favorite.getLayout());
    // A copy of its own, because the argument may be a local of onSequenceFavorite. It is in place
    // before the state changes, as connectionStateChanged reads it to mark the tree.
    _favoriteInView = std::make_unique<app::Favorite>(favorite);
    _window.setConnectionState(ConnectionState::connecting);
    control().ConnectLive();
}

void MainLiveRoad::connectLiveCamera(app::Site site, int siteCamera, int screenCamera, int kind) {
    // The number indexes the record's camera arrays below, so it is checked before anything else.
    if (!isSiteCamera(siteCamera)) {
        return;
    }
    const std::optional<std::int16_t> port = sitePort(site, site.getLivePort());
    if (!port) {
        return;
    }
    // setSiteMask keeps the mask at 0 while the site is disconnected, so a site that already has
    // live cameras is not asked for again. Calling siteLogin directly also means that the layout
    // stays and no asked login is remembered.
    const std::optional<LoginAnswer> login =
        siteLogin(site, site._cameraMask.value() == 0 && !site.isAutoLogin());
    if (!login) {
        return;
    }
    // A single camera of a discovered site has its own kind, so the test in connectionLogin would
    // not cover it.
    if (kind == ConnectionItem::kAutoSiteCamera) {
        keepDiscoveredLogin(site, *login);
    }
    const ComHolder connection = createComObject(velmora::identity::kConnectionInfo);
    const ComHolder camera = createComObject(velmora::identity::kCameraInfo);
    // Both objects are needed; if either is missing, no call is made and the connection state does
    // not change.
    if (connection == nullptr || camera == nullptr) {
        return;
    }
    using velmora::Variant;
    // Properties 1 to 9 follow the order of SetLiveCamera's arguments: tile, name, address, port,
    // user, password, site camera, site id and kind. Property 1 is the place on the screen and
    // property 7 the camera at the site, so swapping them would show the wrong picture.
    connection->put(1, Variant::i2(static_cast<std::int16_t>(screenCamera)));
    connection->put(2, Variant::str(site.getName()));
    connection->put(3, Variant::str(site.getAddress()));
    connection->put(4, Variant::i2(*port));
    connection->put(5, Variant::str(login->name));
    connection->put(6, Variant::str(login->password));
    connection->put(7, Variant::i2(static_cast<std::int16_t>(siteCamera)));
    connection->put(8, Variant::str(site.getId().text()));
    connection->put(9, Variant::ui4(static_cast<std::uint32_t>(kind)));
    const auto index = static_cast<std::size_t>(siteCamera);
    // The camera object carries what the site record last knew of this camera. The index is in
    // range because siteCamera was checked on entry.
    camera->put(dispid::kCameraTitle, Variant::str(site.getCameraName(siteCamera)));
    camera->put(dispid::kCameraStatus, Variant::i4(site._cameraStatus[index]));
    camera->put(dispid::kCameraCovert, Variant::i4(site._covertLevel[index]));
    camera->put(dispid::kCameraPtz, Variant::boolean(site._ptzAvailable[index]));
    camera->put(dispid::kCameraVoice, Variant::boolean(site._voiceAvailable[index]));
    _window.setConnectionState(ConnectionState::connecting);
    // Both classes' checked identities make the casts exact.
    control().LiveCameraDragDropped(static_cast<velmora::ComConnectionInfo*>(connection.get()),
                                    static_cast<velmora::ComCameraInfo*>(camera.get()));
}

void MainLiveRoad::connectPlaybackSite(app::Site site, int kind) {
    const std::optional<std::int16_t> port = sitePort(site, site.getPlaybackPort());
    if (!port) {
        return;
    }
    // Unlike a live site, the running sequencer is not considered here: a site without automatic
    // login asks.
    const std::optional<LoginAnswer> login = connectionLogin(site, kind, false, !site.isAutoLogin());
    if (!login) {
        return;
    }
    control().InitPlaybackCamera();
    const std::string id = site.getId().text();
    // As for a live site, tile n shows camera n, but the port is the playback port and the calls
    // are the playback ones.
    for (std::int16_t camera = 0; camera < kScreenCameras; ++camera) {
        control().SetPlaybackCamera(camera, site.getName(), site.getAddress(), *port, login->name,
                                    login->password, camera, id, static_cast<std::uint32_t>(kind));
    }
    _window.setConnectionState(ConnectionState::connecting);
    control().ConnectPlayback();
}

void MainLiveRoad::openLocalStorage(const std::string& path) {
    // One identifier for every local storage of the process.
    static const foundation::UniqueID storageId = foundation::UniqueID::generate();
    control().InitPlaybackCamera();
    const std::string id = storageId.text();
    for (std::int16_t camera = 0; camera < kScreenCameras; ++camera) {
        // The path takes the place of the address; port 0 and an empty login go with it, as no
        // recorder is contacted.
        control().SetPlaybackCamera(camera, "Storage", path, 0, "", "", camera, id, ConnectionItem::kSite);
    }
    _window.setConnectionState(ConnectionState::connecting);
    // Set here because a local storage has no site record from which a camera count could come.
    _window.setEventCameraCount(kScreenCameras);
    control().ConnectPlayback();
}

void MainLiveRoad::connectSetupSite(app::Site site) {
    const std::optional<std::int16_t> port = sitePort(site, site.getSetupPort());
    if (!port) {
        return;
    }
    // No confirmation, layout change or remembered login belongs to remote setup, so this calls
    // siteLogin and not connectionLogin.
    const std::optional<LoginAnswer> login = siteLogin(site, !site.isAutoLogin());
    if (!login) {
        return;
    }
    // Shown only after the login is settled, so the loading display does not stand behind the
    // dialog.
    control().ShowLoading(windowTexts().getString("IDS_LOADING"));
    // Before the call: a refusal is reported inside it.
    _window.remoteSetupOpening();
    control().ConnectSetup(site.getName(), site.getAddress(), *port, login->name, login->password,
                           site.getId().text());
}

// ---- the live sessions' events

void MainLiveRoad::setSiteMask(std::string_view siteId, std::uint32_t siteData, std::uint32_t mask,
                               bool dropLogin) {
    // Holds a copy so that the tree can be called after the cache lock is released.
    std::optional<app::Site> stored;
    if (const std::optional<foundation::UniqueID> id = _siteIds.parse(siteId)) {
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        foundation::MutexLock lock(sites._cacheMutex);
        // An id that does not parse or is not stored leaves the copy empty. The site tree is then
        // skipped, and the discovered tree below still gets its turn.
        if (app::Site* cached = sites.find(*id)) {
            // The mask lives in the cache only: no row is written.
            cached->_cameraMask = foundation::BitMask32(mask);
            stored = *cached;
        }
    }
    ISiteTree* siteTree = _window.siteTree();
    if (stored && siteTree != nullptr) {
        siteTree->showConnectionState(*stored);
    }
    IDiscoveredTree* discovered = _window.discoveredTree();
    // siteData is the kind that was handed over when connecting, so it tells whether the session
    // began from a discovered recorder.
    if ((siteData == ConnectionItem::kAutoSite || siteData == ConnectionItem::kAutoSiteCamera) &&
        discovered != nullptr) {
        if (std::optional<app::Site> found = discovered->findSite(siteId)) {
            found->_cameraMask = foundation::BitMask32(mask);
            // Takes back the login that keepDiscoveredLogin put into the tree once the connection
            // has ended for good.
            if (dropLogin) {
                found->setAccount("", "", false);
            }
            discovered->updateSiteState(*found);
        }
    }
}

// Applies a change to the record of a site, stored or discovered. differs is a test on the current
// record that avoids a needless copy; change edits the copy and answers whether it is worth
// writing.
template <class Change, class Differs>
void MainLiveRoad::changeSiteRecord(std::string_view siteId, const Change& change, const Differs& differs) {
    if (const std::optional<foundation::UniqueID> id = _siteIds.parse(siteId)) {
        app::SiteContainer& sites = app::SiteContainer::getInstance();
        foundation::MutexLock lock(sites._cacheMutex);
        if (const app::Site* cached = sites.find(*id)) {
            // An event that repeats what the record holds, such as the same title again, ends here
            // without a copy or a write.
            if (!differs(*cached)) {
                return;
            }
            // The cached record itself is not edited; update receives the finished copy. The lock
            // is held from find to update, so no other holder of it can change the record in
            // between.
            app::Site copy = *cached;
            if (change(copy)) {
                sites.update(copy);
            }
            // A stored site ends here even when nothing was written, so the discovered tree is
            // asked only about sites that are not stored.
            return;
        }
    }
    // Not stored: a recorder found on the network, if the discovered-site tree knows it.
    if (IDiscoveredTree* discovered = _window.discoveredTree()) {
        // differs must run before change, which alters the copy it is given; the tree takes the
        // copy only if both agree.
        if (std::optional<app::Site> found = discovered->findSite(siteId);
            found && differs(*found) && change(*found)) {
            discovered->updateSiteState(*found);
        }
    }
}

void MainLiveRoad::refreshCurrentCamera(bool ptz, bool dvr, bool voice) {
    // Refreshes for the control's current camera, not for the camera an event was about. An event
    // of some other camera thus sets the panels to what they should show anyway.
    const std::int16_t camera = control().Camera();
    if (ptz) {
        _window.updatePtzPanel(control().PtzAvailable(camera));
    }
    if (dvr) {
        _window.updateDvrPanel(control().Connected(camera));
    }
    if (voice) {
        _window.enableVoiceButton(control().VoiceAvailable(camera));
    }
}

void MainLiveRoad::onLiveConnected(std::string_view siteName, std::string_view /*address*/,
                                   std::string_view siteID, std::uint32_t siteData,
                                   std::uint32_t siteCameraMask) {
    if (_window.control() == nullptr) {
        return;
    }
    app::SystemLogger::getInstance().log(app::SystemLog::kInformation, app::SystemLog::kConnection, siteName);
    // Details that arrived before the connection was confirmed are written to the record now.
    takeSystemInfo(siteID);
    _window.setConnectionState(ConnectionState::connected);
    setSiteMask(siteID, siteData, siteCameraMask, false);
    if (_window.sequencerRunning()) {
        // The time a sequence stays on an entry starts with the connection, not with the attempt.
        _window.startSequenceDwell();
    }
}

void MainLiveRoad::onLiveDisconnected(std::string_view siteName, std::string_view /*address*/,
                                      std::string_view siteID, std::uint32_t siteData, std::int32_t reason,
                                      std::int32_t error) {
    // Done before the control test, so details of an ended session do not wait around for a later
    // connection.
    forgetSystemInfo(siteID);
    if (_window.control() == nullptr) {
        return;
    }
    // Not 0: the control connects the site again by itself after that many milliseconds; its
    // tiles wait with the reason, and its site stays with the control.
    const bool retrying = error > 0;
    // The mask becomes 0 in both cases. The login of a discovered site is kept while the control
    // will retry and dropped otherwise.
    setSiteMask(siteID, siteData, 0, !retrying);
    // Passes 0 as the error, because the value received here is a waiting time and would read as
    // an error code in the message.
    reportDisconnection(siteName, {}, reason, 0);
    // The site that ended may not be the one in view, so the panels are switched off only if the
    // current camera has lost its connection.
    if (!control().Connected(control().Camera())) {
        _window.updatePtzPanel(false);
        _window.updateDvrPanel(false);
        _window.enableVoiceButton(false);
    }
    // With a retry ahead the connection state stays, the sequence is not stepped and no login is
    // asked.
    if (retrying) {
        return;
    }
    // With several sites on the screen, as a favorite can have, losing one changes nothing here
    // while another is connected or connecting.
    if (!control().ConnectingAny() && !control().ConnectedAny()) {
        control().InitLiveCamera();
        _window.setConnectionState(ConnectionState::disconnected);
        if (_window.sequencerRunning()) {
            // Last in this block, because the step may begin a new connection whose state must not
            // be overwritten by disconnected.
            _window.stepSequencer();
        }
    }
    if (isLoginRefusal(reason)) {
        askLoginAgain(siteID, true);
    }
}

void MainLiveRoad::reportDisconnection(std::string_view siteName, std::string_view address,
                                       std::int32_t reason, std::int32_t error) {
    // A reason that is not shown is not logged either.
    if (!isDisconnectionShown(reason)) {
        return;
    }
    logConnectionFailure(disconnectionMessage(siteName, address, reason, error, windowTexts(), true),
                         connectionFailureLevel(reason));
    // During a sequence the failure goes to the log alone, so messages do not cover the pictures
    // that follow. The last argument of disconnectionMessage selects the log's wording or the
    // screen's.
    if (!_window.sequencerRunning()) {
        showTimedMessage(disconnectionMessage(siteName, address, reason, error, windowTexts(), false));
    }
}

void MainLiveRoad::rememberAskedLogin(const app::Site& site, int kind, bool live, bool asked) {
    if (asked) {
        // One entry per site id, so a newer question replaces the older one.
        _askedLogins[site.getId().text()] = AskedLogin{site, kind, live};
    } else {
        // Removing the entry after a connection without a question keeps a refused stored login
        // from bringing up a dialog for an earlier attempt.
        _askedLogins.erase(site.getId().text());
    }
}

void MainLiveRoad::askLoginAgain(std::string_view siteId, bool live) {
    const auto found = _askedLogins.find(std::string(siteId));
    // Only a login the user was asked for is asked again, and only for the same kind of session: a
    // refused live login does not use up a playback entry.
    if (found == _askedLogins.end() || found->second.live != live) {
        return;
    }
    // Moved out and erased first, so each entry serves one new attempt. If that attempt asks
    // again, rememberAskedLogin makes a fresh entry.
    AskedLogin again = std::move(found->second);
    _askedLogins.erase(found);
    // Out of the control's event: the dialog's own loop must not run inside the control's handler.
    _window.runLater([this, again = std::move(again)] {
        // Tested again, since the control may be gone by the time the deferred call runs.
        if (_window.control() == nullptr) {
            return;
        }
        if (again.live) {
            connectLiveSite(again.site, again.kind);
        } else {
            connectPlaybackSite(again.site, again.kind);
        }
    });
}

void MainLiveRoad::onLiveSystemInfoReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                            std::string_view siteID, velmora::ComRemoteSystemInfo* info) {
    if (info == nullptr) {
        return;
    }
    const velmora::ComObject& object = *info;
    const auto count = [&object](int id) { return static_cast<int>(readInteger(object, id)); };
    // The values are copied out now, so nothing refers to the control's object after the event.
    // They wait under the site id for takeSystemInfo, and a second report for the same site
    // replaces the first.
    _systemInfoSeen[std::string(siteID)] =
        SystemInfoSeen{readText(object, dispid::kSystemMac), count(dispid::kSystemCameras),
                       count(dispid::kSystemAudios),         count(dispid::kSystemSensors),
                       count(dispid::kSystemAlarms),         readText(object, dispid::kSystemDescription)};
}

void MainLiveRoad::takeSystemInfo(std::string_view siteID) {
    const auto seen = _systemInfoSeen.find(siteID);
    if (seen == _systemInfoSeen.end()) {
        return;
    }
    // Moved out and erased before use, so the details are written at most once per report.
    const SystemInfoSeen info = std::move(seen->second);
    _systemInfoSeen.erase(seen);
    changeSiteRecord(
        siteID,
        [&info](app::Site& site) {
            // Each value set here is also compared in the test below. One added here alone would
            // be missed whenever it was the only one to change.
            site.setMac(info.mac);
            site.setCounts(info.cameras, info.audios, info.sensors, info.alarms);
            site.setDescription(info.description);
            return true;
        },
        [&info](const app::Site& site) {
            // Reconnecting to a recorder whose details are the same therefore writes nothing.
            return site.getMac() != info.mac || site.getCameraCount() != info.cameras ||
                   site.getAudioCount() != info.audios || site.getSensorCount() != info.sensors ||
                   site.getAlarmCount() != info.alarms || site.getDescription() != info.description;
        });
}

void MainLiveRoad::forgetSystemInfo(std::string_view siteID) {
    if (const auto seen = _systemInfoSeen.find(siteID); seen != _systemInfoSeen.end()) {
        _systemInfoSeen.erase(seen);
    }
}

void MainLiveRoad::onLiveCameraInfoReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                            std::string_view siteID, const velmora::Variant& infos) {
    if (_window.control() == nullptr) {
        return;
    }
    // A value that holds no array leaves the records alone, but the panels are still refreshed
    // below.
    if (const velmora::SafeArray* array = infos.arrayPointer()) {
        // A recorder's cameras beyond the record's 16 have nowhere to go.
        const std::size_t count = std::min<std::size_t>(array->size(), app::Site::kCameras);
        changeSiteRecord(
            siteID,
            [array, count](app::Site& site) {
                bool changed = false;
                for (std::size_t i = 0; i < count; ++i) {
                    const auto* camera = cameraInfoAt(*array, i);
                    // The position in the array is the camera's index, so a skipped element does
                    // not shift the ones after it.
                    if (camera == nullptr) {
                        continue;
                    }
                    const int index = static_cast<int>(i);
                    const std::string title = readText(*camera, dispid::kCameraTitle);
                    if (site.getCameraName(index) != title) {
                        site.setCameraName(index, title);
                        changed = true;
                    }
                    // The |= form matters: changeTo runs for each property even after an earlier
                    // one has changed, where || would stop storing the rest.
                    changed |=
                        changeTo(site._cameraStatus[i],
                                 static_cast<std::int32_t>(readInteger(*camera, dispid::kCameraStatus)));
                    changed |=
                        changeTo(site._covertLevel[i],
                                 static_cast<std::int32_t>(readInteger(*camera, dispid::kCameraCovert)));
                    changed |= changeTo(site._ptzAvailable[i], readInteger(*camera, dispid::kCameraPtz) != 0);
                    changed |=
                        changeTo(site._voiceAvailable[i], readInteger(*camera, dispid::kCameraVoice) != 0);
                }
                // False when each value matched, and then changeSiteRecord writes nothing.
                return changed;
            },
            // Each element is compared as it is applied.
            [](const app::Site&) { return true; });
    }
    // Comes after the records are updated. The three refreshes fit, as one report covers titles,
    // PTZ and voice together.
    refreshCurrentCamera(true, true, true);
}

void MainLiveRoad::onLiveCameraTitleReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                             std::string_view siteID, std::int16_t camera,
                                             std::string_view title) {
    if (_window.control() == nullptr) {
        return;
    }
    // A camera number outside the record skips the update but not the refresh below.
    if (isSiteCamera(camera)) {
        changeSiteRecord(
            siteID,
            [&camera, &title](app::Site& site) {
                // Can answer true without comparing, because the test below has already found a
                // different title.
                site.setCameraName(camera, title);
                return true;
            },
            [&camera, &title](const app::Site& site) { return site.getCameraName(camera) != title; });
    }
    // Only the DVR panel is refreshed for a title; PTZ and voice are not affected by it.
    refreshCurrentCamera(false, true, false);
}

void MainLiveRoad::onLiveCameraStatusReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                              std::string_view siteID, std::int16_t camera,
                                              std::int32_t status) {
    // No test for the control is needed, since this handler touches the record alone and refreshes
    // no panel.
    if (isSiteCamera(camera)) {
        const auto at = static_cast<std::size_t>(camera);
        changeSiteRecord(
            siteID, [at, status](app::Site& site) { return changeTo(site._cameraStatus[at], status); },
            [at, status](const app::Site& site) { return site._cameraStatus[at] != status; });
    }
}

void MainLiveRoad::onLiveCameraCovertReceived(std::string_view /*siteName*/, std::string_view /*address*/,
                                              std::string_view siteID, std::int16_t camera,
                                              std::int32_t covertLevel) {
    // Like the status, the covert level only goes into the record, so this works without a
    // control.
    if (isSiteCamera(camera)) {
        const auto at = static_cast<std::size_t>(camera);
        changeSiteRecord(
            siteID,
            [at, covertLevel](app::Site& site) { return changeTo(site._covertLevel[at], covertLevel); },
            [at, covertLevel](const app::Site& site) { return site._covertLevel[at] != covertLevel; });
    }
}

void MainLiveRoad::onLiveCameraPtzAvailableReceived(std::string_view /*siteName*/,
                                                    std::string_view /*address*/, std::string_view siteID,
                                                    std::int16_t camera, bool available) {
    if (_window.control() == nullptr) {
        return;
    }
    // The record belongs to the camera named in the event, while the refresh below asks the
    // control about the camera in view.
    if (isSiteCamera(camera)) {
        const auto at = static_cast<std::size_t>(camera);
        changeSiteRecord(
            siteID, [at, available](app::Site& site) { return changeTo(site._ptzAvailable[at], available); },
            [at, available](const app::Site& site) { return site._ptzAvailable[at] != available; });
    }
    // Runs even when the record already held this value, as the panel follows the control and not
    // the record.
    refreshCurrentCamera(true, false, false);
}

void MainLiveRoad::onLiveCameraVoiceAvailableReceived(std::string_view /*siteName*/,
                                                      std::string_view /*address*/, std::string_view siteID,
                                                      std::int16_t camera, bool available) {
    if (_window.control() == nullptr) {
        return;
    }
    // The range check comes before the conversion to an index, as in the handlers above.
    if (isSiteCamera(camera)) {
        const auto at = static_cast<std::size_t>(camera);
        changeSiteRecord(
            siteID,
            [at, available](app::Site& site) { return changeTo(site._voiceAvailable[at], available); },
            [at, available](const app::Site& site) { return site._voiceAvailable[at] != available; });
    }
    // Refreshes the voice button alone.
    refreshCurrentCamera(false, false, true);
}

void MainLiveRoad::onLiveVoiceTransmissionReady() {
    if (_window.control() == nullptr) {
        return;
    }
    // The loading display is taken down first, so the sign board is not shown together with it.
    control().HideLoading();
    showSignBoard(control(), windowTexts().getString("IDS_VOICE_ON"));
}

void MainLiveRoad::onLiveVoiceTransmissionStopped(std::int32_t reason) {
    if (_window.control() == nullptr) {
        return;
    }
    // Transmission may also stop before it was ever ready, so the loading display has to be
    // removed on this path too.
    control().HideLoading();
    const VoiceStopNotice notice = voiceStopNotice(reason);
    switch (notice.kind) {
        case VoiceStopNotice::Kind::signBoard:
            showSignBoard(control(), windowTexts().getString(notice.firstKey));
            break;
        case VoiceStopNotice::Kind::messageBox:
            _boxes.show(notice.icon, voiceStopText(notice, windowTexts()), _window.programName(),
                        MessageButtons::ok);
            break;
        case VoiceStopNotice::Kind::nothing:
            break;
    }
    // Runs for each kind of notice, including nothing, so the button cannot stay pressed after the
    // voice has stopped. After a message box it waits until the user has closed it.
    _window.releaseVoiceButton();
}

// ---- the DVR status panel's requests

void MainLiveRoad::onRefreshDvrStatus() {
    // Without a panel there is nowhere to show the status, so the control is not asked for it.
    IDvrPanel* panel = _window.dvrPanel();
    if (panel == nullptr) {
        return;
    }
    const ComHolder status = createComObject(velmora::identity::kDvrStatus);
    if (status == nullptr) {
        return;
    }
    // The control fills the object for the camera in view. The cast is exact because
    // createComObject has checked the class.
    control().GetLiveDvrStatus(control().Camera(), static_cast<velmora::ComDvrStatus*>(status.get()));
    const auto count = [&status](int id) { return static_cast<int>(readInteger(*status, id)); };
    // Narrowing to 32 unsigned bits keeps the bit pattern, the top bit included, when the control
    // delivers a negative number.
    const auto mask = [&status](int id) { return static_cast<std::uint32_t>(readInteger(*status, id)); };
    // Video loss and motion share the camera count, while sensors and alarms bring their own. A
    // property that cannot be read arrives as 0.
    panel->updateVideoLoss(count(dispid::kDvrCameraCount), mask(dispid::kDvrVideoLoss));
    panel->updateMotion(count(dispid::kDvrCameraCount), mask(dispid::kDvrMotion));
    panel->updateSensors(count(dispid::kDvrSensorCount), mask(dispid::kDvrSensors));
    panel->updateAlarms(count(dispid::kDvrAlarmCount), mask(dispid::kDvrAlarms));
}

void MainLiveRoad::onEventPopup(std::int16_t siteCamera) {
    if (!_window.eventPopupEnabled()) {
        return;
    }
    // The DVR status panel shows the live site of the current camera, or none while that camera
    // is not connected.
    const std::int16_t current = control().Camera();
    if (!control().Connected(current)) {
        return;
    }
    // The event names only a camera of the site, so the site has to come from the tile in view.
    const std::string panelSite = getLiveSiteInfo(control(), current).siteName;
    const std::int16_t cameras = control().MaxCameraCount();
    for (std::int16_t tile = 0; tile < cameras; ++tile) {
        if (!control().Connected(tile)) {
            continue;
        }
        const SiteInfo info = getLiveSiteInfo(control(), tile);
        // Both parts must match, as two sites can each have a camera 3. If camera 3 of the site in
        // view is on tile 9, tile 9 pops up.
        if (info.siteCamera == siteCamera && info.siteName == panelSite) {
            _window.popupEvent(tile, current);
            // Stops at the first match, so a camera shown on two tiles pops up once. If no tile
            // shows it, nothing happens.
            return;
        }
    }
}

}  // namespace monitor
