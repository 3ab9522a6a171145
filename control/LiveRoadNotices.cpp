// The live client's notices on the UI thread: sessions up and down with the reconnect rule,
// the recorder's information, camera information, events, presets and alarms.
#include <string>

#include "control/CameraFrameState.h"
#include "control/ControlMappings.h"
#include "control/DataObjects.h"
#include "control/LiveRoad.h"
#include "control/MessageStrings.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/Variant.h"
#include "foundation/Trace.h"
#include "foundation/Utf8.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/live/LiveMessages.h"
#include "network/protocol/live/LiveRecords.h"
#include "network/socket/SocketException.h"
#include "screen/Screen.h"

namespace velmora {

namespace {

// Reasons after which a lost site is worth connecting again.
bool isReconnectReason(int reason) {
    // A reason outside these five, such as vlmDisconnectUserRequest, makes onLiveDisconnected give
    // the session up: it reports the loss without a wait and takes the handle out of the table.
    return reason == vlmDisconnectNetworkChannelClosed || reason == vlmDisconnectNoServerRunning ||
           reason == vlmDisconnectTimeout || reason == vlmDisconnectSessionException ||
           reason == vlmDisconnectSessionNoResponse;
}

// A recorder text of a fixed field: up to its terminator, repaired where it is not UTF-8.
std::string recorderText(const char* field, std::size_t length) {
    std::size_t used = 0;
    // The length is tested before the character is read, because a text that fills its whole field
    // has no terminator. In a field of 4, the characters a, b, zero, x give used = 2 and the text
    // "ab", while a, b, c, d stop the loop at 4.
    while (used < length && field[used] != '\0')
        ++used;
    return foundation::repairUtf8(std::string_view(field, used));
}

// Maps the recorder's camera status to the screen's numbering: 1 becomes 2, 3 stays 3, and any
// other value becomes 1. The host gets a different numbering from reportedStatusOf, so the two
// results must not be swapped.
int tileStatusOf(int status) {
    return status == 1 ? 2 : status == 3 ? 3 : 1;
}
// The host's numbering of the same status: 1 stays 1, 3 becomes 2, and any other value becomes 0.
// Code that keeps the video loss bits tests the recorder's raw 3, not this result.
int reportedStatusOf(int status) {
    return status == 1 ? 1 : status == 3 ? 2 : 0;
}
// Recorder levels 2 and 3 become 1 and 2, and anything else, level 1 included, becomes 0. Unlike
// the status, the screen and the host get the same number here.
int covertLevelOf(int level) {
    return level == 2 ? 1 : level == 3 ? 2 : 0;
}

}  // namespace

// Ties the live message ids to their handlers. In each route wParam carries the session handle;
// lParam holds the disconnect code or the reconnect ticket, and the larger notices travel as a
// payload. The handlers capture this, so the object must outlive the routes.
void LiveRoad::routeLiveNotices() {
    using namespace network;
    _control.route(kLiveLoggedIn,
                   [this](platform::UiMessage& m) { onLiveConnected(static_cast<std::int32_t>(m.wParam)); });
    _control.route(kLiveDisconnected, [this](platform::UiMessage& m) {
        onLiveDisconnected(static_cast<std::int32_t>(m.wParam), static_cast<int>(m.lParam));
    });
    // The ticket is passed on at its full width, not cut to an int like the disconnect code,
    // because onReconnectLive hands it to _reconnects->take to decide whether the try still
    // counts.
    _control.route(kReconnectLive, [this](platform::UiMessage& m) {
        onReconnectLive(static_cast<std::int32_t>(m.wParam), m.lParam);
    });
    _control.route(kLiveSystemInfo, [this](platform::UiMessage& m) {
        // A message whose payload is not of the expected type yields a null pointer and is
        // ignored. The other payload routes follow the same pattern.
        if (const auto* info = m.payloadAs<RemoteSystemInfo>())
            onLiveSystemInfo(static_cast<std::int32_t>(m.wParam), *info);
    });
    _control.route(kLiveCameraInfo, [this](platform::UiMessage& m) {
        if (const auto* info = m.payloadAs<ICameraInfo>())
            onLiveCameraInfo(static_cast<std::int32_t>(m.wParam), *info);
    });
    _control.route(kLiveEvent, [this](platform::UiMessage& m) {
        if (const auto* event = m.payloadAs<INetEventInfo>())
            onLiveEvent(static_cast<std::int32_t>(m.wParam), *event);
    });
    _control.route(kLivePtzPresetList, [this](platform::UiMessage& m) {
        if (const auto* list = m.payloadAs<CameraPtzPresetListCommand>())
            onLivePtzPresetList(static_cast<std::int32_t>(m.wParam), *list);
    });
    _control.route(kLiveAlarm, [this](platform::UiMessage& m) {
        if (const auto* alarm = m.payloadAs<IAlarmCommand>())
            onLiveAlarm(static_cast<std::int32_t>(m.wParam), *alarm);
    });
}

// Collects by handle what the host's events name a site with. The lookups need the handle to be in
// the table still, so a caller that gives a session up must call this before removeHandle.
LiveRoad::LiveSite LiveRoad::liveSite(std::int32_t handle) const {
    return LiveSite{_liveTable.getSiteNameByHandle(handle), _liveTable.getTargetByHandle(handle).host(),
                    _liveTable.getSiteIdByHandle(handle), _liveTable.getSiteDataByHandle(handle)};
}

void LiveRoad::onLiveConnected(std::int32_t handle) {
    // A tile dropped onto a session whose recorder already listed its cameras.
    if (const auto listed = _listedCameras.find(handle); listed != _listedCameras.end())
        dropMissingCameras(handle, listed->second);
    // Read after the drop above, so that tiles which have just left the session are not marked as
    // connected below.
    const auto tiles = _liveTable.getHandleScreenMask(handle);
    if (_control.screen()) {
        // Both limits matter, here and in the similar loops below: the tile number goes to the
        // screen, which has cameraCount tiles, and is also tested against a mask of kCameraSlots
        // tiles.
        for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
            if (!tiles.isSet(static_cast<std::size_t>(n)))
                continue;
            _control.screen()->setConnectionState(screen::CameraLayer::kConnected, n);
            if (auto* state = frameState(n))
                state->reset();
        }
    }
    sendAudioMasks();
    sendVideoMasks();
    const LiveSite site = liveSite(handle);
    // Video again: a later loss is tried again after the first wait.
    if (_reconnects)
        _reconnects->reset(site.id);
    // Forgetting the last reported reason starts a new run of failures: the next loss is reported
    // by awaitReconnect even when its reason is the same as before.
    _retryReasons.erase(site.id);
    // Fired last, when tiles, masks and reconnect state are already settled, because the host's
    // handler may call back into the control and change them.
    if (_control.events() != nullptr) {
        _control.events()->LiveConnected(site.name, site.address, site.id, site.data,
                                         _liveTable.getSiteCameraMask(handle).value());
    }
}

void LiveRoad::onLiveDisconnected(std::int32_t handle, int code) {
    // The camera count belongs to the lost session. If it stayed, a later onLiveConnected with the
    // same handle would drop tiles by an outdated list.
    _listedCameras.erase(handle);
    const auto tiles = _liveTable.getHandleScreenMask(handle);
    _control.sound().sessionLost(handle);
    // Must come before awaitReconnect, which puts the disconnected state and the retry note on
    // these same tiles.
    resetLiveTiles(tiles);
    // From here on the reason is one of the vlmDisconnect values, which isReconnectReason tests
    // and the host receives, and no longer the code of the message.
    const int reason = mapping::mapDisconnectionReason(code);
    const LiveSite site = liveSite(handle);
    // No site holds the lost handle any more (every site has an identifier text): the host
    // connected the site afresh before the loss was handled, or forgot its sites. There is
    // nothing to reconnect, and a target of no site would only be reported as unreachable.
    const bool barred = _allBarred || _barredSites.count(site.id) != 0;
    // While a retry is awaited the handle stays in the table although its session is gone:
    // onReconnectLive finds the site, its tiles and its target through it. A barred site is given
    // up even for a reason that would otherwise be retried.
    if (_control.Reconnectable() && isReconnectReason(reason) && !barred) {
        if (_reconnects && !site.id.empty())
            awaitReconnect(handle, site, reason);
        return;
    }
    // Giving up starts with the pending try, so that a reconnect already posted for this site is
    // not served after the host has been told that the session is over.
    if (_reconnects && !site.id.empty())
        _reconnects->drop(site.id);
    _retryReasons.erase(site.id);
    fireLiveDisconnected(site.name, site.address, site.id, site.data, reason);
    // Removed after the event, so the host's handler still finds the session in the table.
    _liveTable.removeHandle(handle);
}

void LiveRoad::awaitReconnect(std::int32_t lostHandle, const LiveSite& site, int reason) {
    // Scheduled ahead of the early return below: a repeated reason silences the event, not the
    // next try.
    const std::uint32_t wait = _reconnects->schedule(site.id, lostHandle);
    const auto tiles = _liveTable.getHandleScreenMask(lostHandle);
    if (auto* screen = _control.screen()) {
        const QString why = QString::fromStdString(retryTileText(_control.LanguageID(), reason));
        for (int n = 0; n < screen->cameraCount() && n < kCameraSlots; ++n) {
            if (!tiles.isSet(static_cast<std::size_t>(n)))
                continue;
            screen->setConnectionState(screen::CameraLayer::kDisconnected, n);
            screen->setCameraNote(n, why);
        }
    }
    // Once per run of failures and reason, not at every try: a recorder down for hours would
    // otherwise fill the host's logs.
    const auto [heard, first] = _retryReasons.try_emplace(site.id, reason);
    // A first timeout is inserted by try_emplace and reported; a second one finds the same reason
    // and returns; a following vlmDisconnectNoServerRunning differs, is stored and is reported.
    // Testing first is needed because a fresh entry already equals the reason.
    if (!first && heard->second == reason)
        return;
    heard->second = reason;
    if (_control.events() != nullptr)
        _control.events()->LiveDisconnected(site.name, site.address, site.id, site.data, reason,
                                            static_cast<std::int32_t>(wait));
}

// Ends the waiting reconnects of the site shown on tile camera, or of every waiting site when
// camera is negative, and answers whether there was one. Each site ended gets the steps
// onLiveDisconnected takes when it gives up, with vlmDisconnectUserRequest as the reason.
bool LiveRoad::endReconnects(std::int16_t camera) {
    if (!_reconnects)
        return false;
    bool ended = false;
    for (int i = 0; i < _liveTable.getSiteCount(); ++i) {
        const std::string id = _liveTable.getSiteId(i);
        const std::int32_t handle = _liveTable.getHandle(i);
        // A handle of -1 marks a site without a session. A site that is not waiting for a retry is
        // left alone, so a connected one is not ended here.
        if (handle == -1 || !_reconnects->retrying(id))
            continue;
        const auto tiles = _liveTable.getSiteScreenMask(i);
        if (camera >= 0 && !tiles.isSet(static_cast<std::size_t>(camera)))
            continue;
        // Dropped before the host is told, and the handle is removed afterwards, so the walk that
        // restarts from the beginning passes over this site and comes to an end.
        _reconnects->drop(id);
        _retryReasons.erase(id);
        const LiveSite site = liveSite(handle);
        resetLiveTiles(tiles);
        fireLiveDisconnected(site.name, site.address, site.id, site.data, vlmDisconnectUserRequest);
        _liveTable.removeHandle(handle);
        ended = true;
        // The host's handler may have changed the table: walk it again from the start.
        i = -1;
    }
    return ended;
}

void LiveRoad::onReconnectLive(std::int32_t oldHandle, std::intptr_t ticket) {
    // A reconnect the host dropped (it disconnected or forgot the site, or the control was
    // cleaned up) after it was posted is never served.
    if (!_liveClient || !_reconnects || !_reconnects->take(ticket, nullptr))
        return;
    // A handle that belongs to no site any more gives an empty identifier, and then there is no
    // target to connect to.
    if (_liveTable.getSiteIdByHandle(oldHandle).empty())
        return;
    const LiveSite site = liveSite(oldHandle);
    const auto tiles = _liveTable.getHandleScreenMask(oldHandle);
    // Clears the note that awaitReconnect wrote on the tiles, since the announced try begins now.
    if (auto* screen = _control.screen()) {
        for (int n = 0; n < screen->cameraCount() && n < kCameraSlots; ++n) {
            if (tiles.isSet(static_cast<std::size_t>(n)))
                screen->setCameraNote(n, QString());
        }
    }
    // The new attempt takes over the tiles, target and site found through the old handle. The
    // callback stores the new handle under the site's identifier, which stays the same while
    // handles change, so later notices with the new handle find the site.
    connectLiveSite(tiles, _liveTable.getTargetByHandle(oldHandle), site,
                    [&](std::int32_t handle) { _liveTable.setHandleBySiteId(site.id, handle); });
}

void LiveRoad::onLiveSystemInfo(std::int32_t handle, const network::RemoteSystemInfo& info) {
    // The local reference keeps the object alive through the event, which receives a bare pointer.
    auto object = makeRef<ComRemoteSystemInfo>();
    object->setInfo(info);
    if (_control.events() != nullptr) {
        const LiveSite site = liveSite(handle);
        _control.events()->LiveSystemInfoReceived(site.name, site.address, site.id, object.get());
    }
}

// The subtype chooses the handler and the dynamic_cast confirms it: a message whose class does not
// match its subtype is ignored, and so is a subtype outside 1 to 6. Subtypes 3 and 4 share
// CameraByteInfo, so there the subtype alone tells a status from a covert level.
void LiveRoad::onLiveCameraInfo(std::int32_t handle, const network::ICameraInfo& info) {
    switch (info.subtype()) {
        case 1:
            if (const auto* list = dynamic_cast<const network::CameraInfo*>(&info))
                onCameraInfoList(handle, *list);
            break;
        case 2:
            if (const auto* title = dynamic_cast<const network::CameraTitleInfo*>(&info))
                onCameraTitle(handle, title->camera,
                              recorderText(title->title, network::CameraInfo::kTitleLength));
            break;
        case 3:
            if (const auto* status = dynamic_cast<const network::CameraByteInfo*>(&info))
                onCameraStatus(handle, status->camera, status->value);
            break;
        case 4:
            if (const auto* covert = dynamic_cast<const network::CameraByteInfo*>(&info))
                onCameraCovert(handle, covert->camera, covert->value);
            break;
        case 5:
            if (const auto* ptz = dynamic_cast<const network::CameraPtzAvailableInfo*>(&info))
                onCameraPtzAvailable(handle, ptz->camera, ptz->available);
            break;
        case 6:
            if (const auto* voice = dynamic_cast<const network::CameraAudioAvailableInfo*>(&info))
                onCameraVoiceAvailable(handle, voice->camera, voice->available);
            break;
        default:
            break;
    }
}

// True when the session has a channel, its login code is 1 and the bit of value 2 is set in
// loginValue1. A value of 3 passes, since 3 & 2 is 2; a value of 5 does not, since 5 & 2 is 0.
// Without a client or a channel the answer is no.
bool LiveRoad::ptzAllowed(std::int32_t handle) {
    if (!_liveClient)
        return false;
    const int slot = _liveClient->channelOf(handle);
    if (slot < 0)
        return false;
    const auto& record = _liveClient->record(slot);
    return record.loginCode() == 1 && (record.loginValue1() & 2) != 0;
}

// Runs change for each tile that shows this camera of the session, with the screen mutex held for
// the whole walk. The change should therefore be short and not lock the screen itself. The callers
// fire their events after this returns, so no host code runs under the lock.
template <class Change>
void LiveRoad::forTilesOf(std::int32_t handle, int siteCamera, Change&& change) {
    if (!_control.screen())
        return;
    const auto tiles = _liveTable.getCameraScreenMask(handle, siteCamera);
    const foundation::MutexLock lock(_control.screenMutex());
    for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
        if (tiles.isSet(static_cast<std::size_t>(n)))
            change(n);
    }
}

void LiveRoad::onCameraInfoList(std::int32_t handle, const network::CameraInfo& list) {
    // The recorder's count is cut to the size of the array, because it bounds the index into
    // list.cameras below.
    const int k = std::min(list.count, network::CameraInfo::kMaxCameras);
    const bool allowed = ptzAllowed(handle);
    std::vector<Variant> elements;
    foundation::BitMask32 videoLoss;
    for (int i = 0; i < k; ++i) {
        const auto& camera = list.cameras[static_cast<std::size_t>(i)];
        // The camera must offer PTZ and the login must permit it. The right is the same for the
        // whole session, so it was asked for once, before the loop.
        const bool ptz = camera.ptzAvailable && allowed;
        const std::string title = recorderText(camera.title, network::CameraInfo::kTitleLength);
        forTilesOf(handle, i, [&](int n) {
            _control.screen()->setCameraStatus(tileStatusOf(camera.status), n);
            _control.screen()->setCovert(covertLevelOf(camera.covert), n);
            _control.screen()->setCameraTitle(n, QString::fromStdString(title));
            _control.screen()->setPtzAvailable(ptz, n);
            _control.screen()->setVoiceAvailable(camera.audioAvailable, n);
        });
        auto info = makeRef<ComCameraInfo>();
        info->setTitle(title);
        info->setStatus(reportedStatusOf(camera.status));
        info->setCovertLevel(covertLevelOf(camera.covert));
        info->setPtzAvailable(ptz);
        info->setVoiceAvailable(camera.audioAvailable);
        elements.push_back(Variant::object(Ref<RefCounted>(info.get())));
        // Tests the recorder's raw status, not a mapped one. With cameras 0 and 2 at status 3,
        // bits 0 and 2 are set.
        if (camera.status == 3)
            videoLoss.set(static_cast<unsigned>(i));
    }
    // Tiles of cameras the recorder no longer has leave the session.
    _listedCameras[handle] = k;
    // Called outside forTilesOf, because it locks the screen mutex itself.
    dropMissingCameras(handle, k);
    // Replaces the count and the whole mask together, so loss bits from an earlier list do not
    // linger. onCameraStatus then changes single bits.
    _liveTable.updateStatus(handle, [&](DvrStatus& status) {
        status.cameras.count = static_cast<std::uint32_t>(k);
        status.cameras.mask = videoLoss;
    });
    if (_control.events() != nullptr) {
        const LiveSite site = liveSite(handle);
        auto array = makeRef<SafeArray>(VarType::Object, std::move(elements));
        _control.events()->LiveCameraInfoReceived(site.name, site.address, site.id, Variant::array(array));
    }
}

// Releases the tiles whose camera number is count or higher: with a count of 4, cameras 4 up to
// kMaxCameras - 1 are looked up. A negative count is taken as 0, which releases the tiles of every
// camera in that range.
void LiveRoad::dropMissingCameras(std::int32_t handle, int count) {
    for (int i = std::max(count, 0); i < network::CameraInfo::kMaxCameras; ++i) {
        const auto tiles = _liveTable.getCameraScreenMask(handle, i);
        // Walks the slots and not the screen's tiles, because the table entries must be cleared
        // even without a screen or for a slot the screen does not show.
        for (int n = 0; n < kCameraSlots; ++n) {
            if (!tiles.isSet(static_cast<std::size_t>(n)))
                continue;
            _liveTable.clearCameraHandle(n);
            _liveTable.clearSiteCamera(n);
            if (_control.screen() && n < _control.screen()->cameraCount()) {
                const foundation::MutexLock lock(_control.screenMutex());
                _control.screen()->setConnectionState(screen::CameraLayer::kDisconnected, n);
            }
        }
    }
}

void LiveRoad::onCameraTitle(std::int32_t handle, int camera, const std::string& title) {
    forTilesOf(handle, camera,
               [&](int n) { _control.screen()->setCameraTitle(n, QString::fromStdString(title)); });
    if (_control.events() != nullptr) {
        const LiveSite site = liveSite(handle);
        _control.events()->LiveCameraTitleReceived(site.name, site.address, site.id,
                                                   static_cast<std::int16_t>(camera), title);
    }
}

void LiveRoad::onCameraStatus(std::int32_t handle, int camera, int status) {
    forTilesOf(handle, camera, [&](int n) { _control.screen()->setCameraStatus(tileStatusOf(status), n); });
    // Touches the bit of this camera alone: status 3 sets it and any other status clears it, while
    // the other cameras keep what earlier notices left.
    _liveTable.updateStatus(handle, [&](DvrStatus& dvr) {
        if (status == 3)
            dvr.cameras.mask.set(static_cast<unsigned>(camera));
        else
            dvr.cameras.mask.clear(static_cast<unsigned>(camera));
    });
    if (_control.events() != nullptr) {
        const LiveSite site = liveSite(handle);
        _control.events()->LiveCameraStatusReceived(
            site.name, site.address, site.id, static_cast<std::int16_t>(camera), reportedStatusOf(status));
    }
}

void LiveRoad::onCameraCovert(std::int32_t handle, int camera, int level) {
    const int covert = covertLevelOf(level);
    forTilesOf(handle, camera, [&](int n) { _control.screen()->setCovert(covert, n); });
    if (_control.events() != nullptr) {
        const LiveSite site = liveSite(handle);
        _control.events()->LiveCameraCovertReceived(site.name, site.address, site.id,
                                                    static_cast<std::int16_t>(camera), covert);
    }
}

void LiveRoad::onCameraPtzAvailable(std::int32_t handle, int camera, bool available) {
    // Combines the recorder's flag with the login's right, as onCameraInfoList does, so a single
    // notice cannot enable PTZ on a tile that the full list had refused.
    const bool ptz = available && ptzAllowed(handle);
    forTilesOf(handle, camera, [&](int n) { _control.screen()->setPtzAvailable(ptz, n); });
    if (_control.events() != nullptr) {
        const LiveSite site = liveSite(handle);
        _control.events()->LiveCameraPtzAvailableReceived(site.name, site.address, site.id,
                                                          static_cast<std::int16_t>(camera), available);
    }
}

void LiveRoad::onCameraVoiceAvailable(std::int32_t handle, int camera, bool available) {
    forTilesOf(handle, camera, [&](int n) { _control.screen()->setVoiceAvailable(available, n); });
    if (_control.events() != nullptr) {
        const LiveSite site = liveSite(handle);
        _control.events()->LiveCameraVoiceAvailableReceived(site.name, site.address, site.id,
                                                            static_cast<std::int16_t>(camera), available);
    }
}

void LiveRoad::onLiveEvent(std::int32_t handle, const network::INetEventInfo& event) {
    const int kind = event.subtype();
    // Kinds outside 2 to 4 have no group in DvrStatus here and are ignored.
    if (kind < 2 || kind > 4)
        return;
    const auto* masked = dynamic_cast<const network::MaskEventInfo*>(&event);
    if (masked == nullptr)
        return;
    _liveTable.updateStatus(handle, [&](DvrStatus& status) {
        // Kind 2 goes to motion, 3 to sensors and 4 to textIn. The group is overwritten and not
        // merged, so a bit missing from the new message is cleared.
        CountAndMask& group = kind == 2 ? status.motion : kind == 3 ? status.sensors : status.textIn;
        group.count = masked->first;
        group.mask = masked->mask;
    });
}

void LiveRoad::onLivePtzPresetList(std::int32_t handle, const network::CameraPtzPresetListCommand& list) {
    if (!_control.screen())
        return;
    // Labels are kept by tile and not by camera, so two tiles showing the same camera both receive
    // the list.
    const auto tiles = _liveTable.getCameraScreenMask(handle, list.camera);
    const int count = std::min(list.count, network::CameraPtzPresetListCommand::kMaxLabels);
    for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
        if (!tiles.isSet(static_cast<std::size_t>(n)))
            continue;
        for (int j = 0; j < count; ++j)
            _liveTable.setPresetLabel(n, j,
                                      recorderText(list.labels[static_cast<std::size_t>(j)].data(),
                                                   network::CameraPtzPresetCommand::kLabelLength));
    }
}

void LiveRoad::onLiveAlarm(std::int32_t handle, const network::IAlarmCommand& alarm) {
    if (const auto* single = dynamic_cast<const network::AlarmCommand*>(&alarm)) {
        // The remainder keeps the bit inside the 32-bit mask: alarm 5 uses bit 5, and alarm 33
        // uses bit 1.
        const unsigned bit = single->alarm % 32u;
        _liveTable.updateStatus(handle, [&](DvrStatus& status) {
            if (single->on)
                status.alarms.mask.set(bit);
            else
                status.alarms.mask.clear(bit);
        });
    } else if (const auto* list = dynamic_cast<const network::AlarmListCommand*>(&alarm)) {
        // Starts empty and replaces the stored mask below, so an output that the list shows as
        // off, or leaves out, loses its bit.
        foundation::BitMask32 mask;
        const int held = std::min(list->count, network::AlarmListCommand::kMaxEntries);
        for (int i = 0; i < held; ++i) {
            if (list->entries[static_cast<std::size_t>(i)].on)
                mask.set(static_cast<unsigned>(i));
        }
        // The count stays the recorder's, so a reset still covers every output it has.
        _liveTable.updateStatus(handle, [&](DvrStatus& status) {
            // A negative count becomes 0 before the cast; -1 would otherwise turn into 4294967295
            // outputs.
            status.alarms.count = static_cast<std::uint32_t>(std::max(list->count, 0));
            status.alarms.mask = mask;
        });
    }
}

}  // namespace velmora
