// The live view methods of the control: describing tiles, connecting one session per recorder,
// closing and waiting, PTZ, presets and alarms, and what a tile reads back.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "codec/CodecAdapter.h"
#include "codec/IVideoDecoder.h"
#include "codec/audio/AudioPlayer.h"
#include "control/CameraFrameState.h"
#include "control/ControlMappings.h"
#include "control/DataObjects.h"
#include "control/LiveRoad.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/Variant.h"
#include "foundation/Trace.h"
#include "foundation/Utf8.h"
#include "foundation/thread/Clock.h"
#include "kit/BlockingQueue.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/live/LiveRecords.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "network/socket/SocketException.h"
#include "screen/Screen.h"

namespace velmora {

namespace {

// The wire's PTZ argument: step and continue as given, anything else stops.
std::uint8_t livePtzArgument(std::int32_t arg) {
    if (arg == vlmPtzArgStep)
        return network::CameraPtzCommand::kStep;
    if (arg == vlmPtzArgContinue)
        return network::CameraPtzCommand::kContinue;
    return network::CameraPtzCommand::kStop;
}

// A tile reset of every kind: status, connection, covert, PTZ, picture and title.
constexpr int kWholeTileReset = 0xFF;

std::uint8_t liveSiteCameraByte(std::int32_t siteCamera) {
    return static_cast<std::uint8_t>(siteCamera & 0xFF);
}

}  // namespace

LiveRoad::LiveRoad(VelmoraCtrl& control) : _control(control) {
    routeLiveNotices();
}

LiveRoad::~LiveRoad() = default;

void LiveRoad::makeTiles() {
    _control.uiThread().assertCurrent();
    for (std::size_t i = 0; i < kCameraSlots; ++i) {
        _frameStates[i] = std::make_unique<CameraFrameState>();
        _codecAdapters[i] = _control.services()->makeCodecAdapter();
    }
}

void LiveRoad::makeClient(platform::IUiLoop& window) {
    _control.uiThread().assertCurrent();
    auto& services = *_control.services();
    _liveDispatcher = services.makeDispatcher(64, 0, "Live Dispatcher", 1);
    // The receiving thread outruns the decoding media thread, so the queue is full all the
    // time; woken once a quarter of it is free, it refills in one go instead of being woken
    // (a wake-up the media thread pays for) after every frame taken.
    constexpr std::uint32_t kLiveQueueBytes = 524288;
    _liveQueue = services.makeQueue(kLiveQueueBytes, 0x7FFFFFFF, kLiveQueueBytes / 4);
    if (!_liveDispatcher || !_liveQueue)
        return;
    if (const int workers = services.liveDecodeWorkers(); workers > 0) {
        _decodeWorkers = std::make_unique<LiveDecodeWorkers>(
            workers, _liveQueue->maxMessage(), LiveDelayGate::kDefaultBoundMs,
            [this](int handle, int tile, const codec::MediaFrame& frame, bool afterDrop) {
                showTilePicture(handle, tile, frame, afterDrop);
            });
    }
    _liveClient = services.makeLiveClient(*_liveDispatcher, window, *_liveQueue, 262144, *this);
    if (_liveClient)
        _reconnects = std::make_unique<LiveReconnects>(window, kReconnectLive);
}

void LiveRoad::dropClient() {
    _control.uiThread().assertCurrent();
    // No reconnect is posted once the client is going; one already posted finds none to serve.
    _reconnects.reset();
    _retryReasons.clear();
    _listedCameras.clear();
    if (_liveClient)
        _liveClient->stop();
    _liveClient.reset();
    // No media thread hands them pictures any more; they end before the tiles' decoders.
    _decodeWorkers.reset();
    _liveDispatcher.reset();
    if (_liveQueue)
        _liveQueue->close();
    _liveQueue.reset();
}

void LiveRoad::dropTiles() {
    _control.uiThread().assertCurrent();
    for (auto& state : _frameStates)
        state.reset();
    for (auto& adapter : _codecAdapters)
        adapter.reset();
}

CameraFrameState* LiveRoad::frameState(int tile) {
    return tile >= 0 && tile < kCameraSlots ? _frameStates[static_cast<std::size_t>(tile)].get() : nullptr;
}

codec::CodecAdapter* LiveRoad::codecAdapter(int tile) {
    return tile >= 0 && tile < kCameraSlots ? _codecAdapters[static_cast<std::size_t>(tile)].get() : nullptr;
}

void LiveRoad::InitLiveCamera() {
    _control.uiThread().assertCurrent();
    // The sites' sessions outlive the table: the next ConnectLive gives each to the site of the
    // same recorder and account, or closes it.
    if (_liveClient) {
        for (int i = 0; i < _liveTable.getSiteCount(); ++i) {
            const std::int32_t handle = _liveTable.getHandle(i);
            if (VelmoraCtrl::holdsSession(*_liveClient, handle))
                _forgottenLiveSessions.emplace_back(handle, _liveTable.getTarget(i));
        }
    }
    // A forgotten site is not connected again by itself.
    if (_reconnects)
        _reconnects->dropAll();
    _retryReasons.clear();
    _listedCameras.clear();
    _liveTable.clear();
}

namespace {

bool sameTarget(const network::SessionTarget& a, const network::SessionTarget& b) {
    return std::string_view(a.host()) == b.host() && a.port() == b.port() &&
           std::string_view(a.user()) == b.user() && std::string_view(a.password()) == b.password();
}

}  // namespace

bool LiveRoad::adoptForgottenLiveSession(int site) {
    const network::SessionTarget target = _liveTable.getTarget(site);
    const auto found =
        std::find_if(_forgottenLiveSessions.begin(), _forgottenLiveSessions.end(), [&](const auto& session) {
            return sameTarget(session.second, target) &&
                   VelmoraCtrl::holdsSession(*_liveClient, session.first);
        });
    if (found == _forgottenLiveSessions.end())
        return false;
    const std::int32_t handle = found->first;
    _forgottenLiveSessions.erase(found);
    _liveTable.setHandle(site, handle);
    const int slot = _liveClient->channelOf(handle);
    if (slot >= 0 && _liveClient->record(slot).loginCode() == 1) {
        // Its tiles and the host hear it connected as they did the first time.
        if (_control.services())
            _control.services()->uiLoop().post(network::kLiveLoggedIn, handle, 0, nullptr);
    } else {
        // Its login notice is still to come and finds the site by the handle.
        _control.setTilesConnection(_liveTable.getSiteScreenMask(site), screen::CameraLayer::kConnecting);
    }
    return true;
}

void LiveRoad::closeForgottenLiveSessions() {
    for (const auto& [handle, target] : std::exchange(_forgottenLiveSessions, {})) {
        const int slot = _liveClient->channelOf(handle);
        if (slot < 0)
            continue;
        _liveClient->record(slot).requestClose(handle);
        _liveClient->disconnect(handle);
    }
}

void LiveRoad::SetLiveCamera(std::int16_t camera, std::string_view name, std::string_view addr,
                             std::int16_t port, std::string_view user, std::string_view passwd,
                             std::int16_t siteCamera, std::string_view siteID, std::uint32_t siteData) {
    _control.uiThread().assertCurrent();
    const network::SessionTarget target{std::string(addr), static_cast<std::uint16_t>(port),
                                        std::string(user), std::string(passwd)};
    _liveTable.add(camera, siteCamera, name, siteID, target, siteData);
}

std::int32_t LiveRoad::openLiveSession(const network::SessionTarget& target) {
    // The live client binds the slot's channel record inside connect; attaching it again keeps
    // the session's attachment the record the waits read, whatever connect was given.
    const int handle = _liveClient->connect(target, nullptr);
    if (handle == -1)
        throw network::InvalidSessionHandleException(handle);
    const int slot = _liveClient->channelOf(handle);
    if (slot >= 0)
        _liveClient->attach(handle, &_liveClient->record(slot));
    return handle;
}

bool LiveRoad::connectLiveSite(foundation::BitMask<8> tiles, const network::SessionTarget& target,
                               const LiveSite& site, const std::function<void(std::int32_t)>& bind) {
    _control.setTilesConnection(tiles, screen::CameraLayer::kConnecting);
    int reason = vlmDisconnectUnknown;
    try {
        bind(openLiveSession(target));
        return true;
    } catch (const network::SocketAddressException& e) {
        foundation::traceObject(&e);
        reason = vlmDisconnectNetworkUnreachable;
    } catch (const network::InvalidSessionHandleException& e) {
        foundation::traceObject(&e);
        reason = vlmDisconnectChannelFull;
    }
    _control.setTilesConnection(tiles, screen::CameraLayer::kDisconnected);
    fireLiveDisconnected(site.name, site.address, site.id, site.data, reason);
    return false;
}

void LiveRoad::resetLiveTiles(foundation::BitMask<8> tiles) {
    if (!_control.screen())
        return;
    for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
        if (!tiles.isSet(static_cast<std::size_t>(n)))
            continue;
        _control.screen()->resetCamera(kWholeTileReset, n);
        if (n == _control.Camera() && _control.sound().player())
            _control.sound().player()->stop();
    }
}

void LiveRoad::fireLiveDisconnected(std::string_view name, std::string_view address, std::string_view siteId,
                                    std::uint32_t siteData, int reason) {
    if (_control.events() != nullptr)
        _control.events()->LiveDisconnected(name, address, siteId, siteData, reason, 0);
}

void LiveRoad::ConnectLive() {
    _control.uiThread().assertCurrent();
    if (!_liveClient)
        return;
    _allBarred = false;
    const int sites = _liveTable.getSiteCount();
    for (int i = 0; i < sites; ++i) {
        _barredSites.erase(_liveTable.getSiteId(i));
        // A site whose session has gone (a failed reconnect) is connected afresh.
        if (VelmoraCtrl::holdsSession(*_liveClient, _liveTable.getHandle(i)) || adoptForgottenLiveSession(i))
            continue;
        const auto tiles = _liveTable.getSiteScreenMask(i);
        // Connected afresh now, not when its back-off ends.
        if (_reconnects)
            _reconnects->drop(_liveTable.getSiteId(i));
        _retryReasons.erase(_liveTable.getSiteId(i));
        // A session gone before its loss was handled: that notice will find no site of its
        // handle and leave these tiles alone, so they lose its cameras' look here.
        if (_liveTable.getHandle(i) != -1)
            resetLiveTiles(tiles);
        const auto target = _liveTable.getTarget(i);
        const LiveSite site{_liveTable.getSiteName(i), target.host(), _liveTable.getSiteId(i),
                            _liveTable.getSiteData(i)};
        connectLiveSite(tiles, target, site, [&](std::int32_t handle) { _liveTable.setHandle(i, handle); });
    }
    closeForgottenLiveSessions();
}

void LiveRoad::LiveCameraDragDropped(ComConnectionInfo* connectionInfo, ComCameraInfo* cameraInfo) {
    _control.uiThread().assertCurrent();
    if (!_control.screen() || connectionInfo == nullptr || cameraInfo == nullptr)
        return;
    const int n = connectionInfo->ScreenCamera();
    if (n < 0 || n >= _control.screen()->cameraCount())
        return;
    const int c = connectionInfo->SiteCamera();
    const std::string name = connectionInfo->SiteName();
    const std::string siteId = connectionInfo->SiteID();
    const std::uint32_t siteData = connectionInfo->SiteData();
    const network::SessionTarget target{connectionInfo->NetworkAddress(),
                                        static_cast<std::uint16_t>(connectionInfo->NetworkPort()),
                                        connectionInfo->User(), connectionInfo->Password()};

    const std::int32_t previous = _liveTable.getCameraHandle(n);
    const bool wasAssigned = previous != -1;

    const std::string wantedId = foundation::UniqueID::parse(siteId).text();
    int match = -1;
    std::int32_t h = -1;
    // The site's handle of a session that is gone: it waits for its reconnect, or its loss is
    // not handled yet. Such a site is not connected: a tile joining it would show a session that
    // does not exist, and would be marked live with no picture to come.
    std::int32_t lost = -1;
    for (int i = 0; i < _liveTable.getSiteCount(); ++i) {
        const std::int32_t handle = _liveTable.getHandle(i);
        if (handle == -1 || _liveTable.getSiteId(i) != wantedId)
            continue;
        const bool gone = (_reconnects && _reconnects->retrying(wantedId)) ||
                          (_liveClient && !VelmoraCtrl::holdsSession(*_liveClient, handle));
        if (gone) {
            if (lost == -1)
                lost = handle;
            continue;
        }
        match = i;
        h = handle;
        break;
    }

    if (match != -1) {
        if (_liveTable.getCameraScreenMask(h, c).isSet(static_cast<std::size_t>(n)))
            return;
        if (wasAssigned && previous != h) {
            // The host may give the control up while the old site closes.
            if (!releaseLiveCamera(n))
                return;
        } else {
            _control.screen()->resetCamera(kWholeTileReset, n);
        }
        if (!_control.screen())
            return;
        _liveTable.add(static_cast<std::int16_t>(n), static_cast<std::int16_t>(c), name, siteId, target,
                       siteData);
        _liveTable.setHandle(match, h);
        const int status = cameraInfo->Status() == 1 ? 2 : cameraInfo->Status() == 2 ? 3 : 1;
        _control.screen()->setCameraStatus(status, n);
        const int covert = cameraInfo->CovertLevel() == 1 ? 1 : cameraInfo->CovertLevel() == 2 ? 2 : 0;
        _control.screen()->setCovert(covert, n);
        _control.screen()->setCameraTitle(n, QString::fromUtf8(cameraInfo->Title()));
        _control.screen()->setPtzAvailable(cameraInfo->PtzAvailable() != 0, n);
        _control.screen()->setVoiceAvailable(cameraInfo->VoiceAvailable() != 0, n);
        if (_control.services())
            _control.services()->uiLoop().post(network::kLiveLoggedIn, h, 0, nullptr);
        return;
    }

    // A site whose session is gone is connected afresh now, with all its tiles, as ConnectLive
    // connects it: its waiting reconnect is dropped, and the tile joins it.
    foundation::BitMask<8> tiles;
    if (lost != -1) {
        tiles = _liveTable.getHandleScreenMask(lost);
        if (_reconnects)
            _reconnects->drop(wantedId);
        _retryReasons.erase(wantedId);
    }
    // A tile of that site already leaves no session behind to close.
    if (wasAssigned && (lost == -1 || previous != lost) && !releaseLiveCamera(n))
        return;
    if (!_control.screen())
        return;
    _liveTable.add(static_cast<std::int16_t>(n), static_cast<std::int16_t>(c), name, siteId, target,
                   siteData);
    if (!_liveClient)
        return;
    _barredSites.erase(wantedId);
    tiles.set(static_cast<std::size_t>(n));
    // The tiles lose the lost session's look and the retry's words before they connect.
    if (lost != -1)
        resetLiveTiles(tiles);
    connectLiveSite(tiles, target, LiveSite{name, target.host(), siteId, siteData},
                    [&](std::int32_t handle) { _liveTable.setHandleBySiteId(siteId, handle); });
}

bool LiveRoad::releaseLiveCamera(int tile) {
    const std::int32_t h = _liveTable.getCameraHandle(tile);
    auto others = _liveTable.getHandleScreenMask(h);
    others.clear(static_cast<std::size_t>(tile));
    if (others.isEmpty()) {
        if (_liveClient && h != -1) {
            const int slot = _liveClient->channelOf(h);
            if (slot >= 0)
                _liveClient->record(slot).requestClose(h);
            _liveClient->disconnect(h);
            bool alive = true;
            const bool closed =
                _control.pumpUntil([this, h] { return liveSessionClosed(h); }, kReleaseWaitMs, &alive);
            if (!alive)
                return false;
            // Still closing: the tile leaves the site now; the site's late notice finds it gone.
            if (!closed)
                _liveTable.clearCameraHandle(tile);
        }
    } else {
        _liveTable.clearCameraHandle(tile);
        if (_control.services())
            _control.services()->uiLoop().post(network::kLiveLoggedIn, h, 0, nullptr);
    }
    if (_control.screen())
        _control.screen()->resetCamera(kWholeTileReset, tile);
    return true;
}

bool LiveRoad::liveSessionClosed(std::int32_t handle) {
    const int slot = _liveClient ? _liveClient->channelOf(handle) : -1;
    if (slot < 0)
        return true;
    const auto& record = _liveClient->record(slot);
    return !record.connected() && record.loginCode() != 1;
}

bool LiveRoad::liveSessionsClosed() {
    if (!_liveClient)
        return true;
    for (int slot = 0; slot < network::LiveClient::kSessions; ++slot) {
        const auto& record = _liveClient->record(slot);
        if (record.connected() || record.loginCode() == 1)
            return false;
    }
    return true;
}

bool LiveRoad::DisconnectLive(std::int16_t camera, bool waitable, std::uint32_t timeout) {
    _control.uiThread().assertCurrent();
    if (!_liveClient)
        return false;
    const std::int32_t h = _liveTable.getCameraHandle(camera);
    if (h == -1)
        return true;
    // A site waiting for its reconnect holds no session to close and wait for.
    _barredSites.insert(_liveTable.getCameraSiteId(camera));
    if (endReconnects(camera))
        return true;
    const int slot = _liveClient->channelOf(h);
    if (slot >= 0)
        _liveClient->record(slot).requestClose(h);
    _liveClient->disconnect(h);
    if (!waitable)
        return true;
    // The client may be stopped by a Cleanup run inside the wait; the condition reads it afresh.
    return _control.pumpUntil([this, h] { return liveSessionClosed(h); }, timeout);
}

bool LiveRoad::DisconnectLiveAll(bool waitable, std::uint32_t timeout) {
    _control.uiThread().assertCurrent();
    if (!_liveClient)
        return false;
    _allBarred = true;
    endReconnects(-1);
    // Every site goes: no reconnect already in the loop may open a session again.
    if (_reconnects)
        _reconnects->dropAll();
    _liveClient->disconnectAll();
    if (!waitable)
        return true;
    return _control.pumpUntil([this] { return liveSessionsClosed(); }, timeout);
}

bool LiveRoad::PtzAvailable(std::int16_t camera) {
    _control.uiThread().assertCurrent();
    return _control.isTile(camera) && _control.screen()->tile(camera).state().ptzAvailable;
}

bool LiveRoad::VoiceAvailable(std::int16_t camera) {
    _control.uiThread().assertCurrent();
    return _control.isTile(camera) && _control.screen()->tile(camera).state().voiceAvailable;
}

void LiveRoad::SendPtzCommand(std::int16_t camera, std::int32_t command, std::int32_t arg) {
    _control.uiThread().assertCurrent();
    const std::int32_t siteCamera = _liveTable.getSiteCamera(camera);
    if (siteCamera == -1)
        return;
    network::CameraPtzCommand ptz;
    ptz.camera = liveSiteCameraByte(siteCamera);
    ptz.command = static_cast<std::uint8_t>(mapping::mapPtzCommand(command));
    ptz.argument = livePtzArgument(arg);
    const std::int32_t h = _liveTable.getCameraHandle(camera);
    if (h != -1 && _liveClient)
        _liveClient->sendPtzCommand(h, ptz);
}

void LiveRoad::SendPtzPresetCommand(std::int16_t camera, std::int32_t command, std::int16_t id,
                                    std::string_view label) {
    _control.uiThread().assertCurrent();
    const std::int32_t siteCamera = _liveTable.getSiteCamera(camera);
    if (siteCamera == -1)
        return;
    network::CameraPtzPresetCommand preset;
    preset.camera = liveSiteCameraByte(siteCamera);
    preset.operation = static_cast<std::uint8_t>(mapping::mapPtzCommand(command));
    preset.preset = static_cast<std::uint8_t>(id & 0xFF);
    if (command == vlmPtzSetPreset) {
        const auto cut = foundation::cutUtf8Bytes(label, network::CameraPtzPresetCommand::kLabelLength);
        std::memcpy(preset.label, cut.data(), cut.size());
    }
    const std::int32_t h = _liveTable.getCameraHandle(camera);
    if (h != -1 && _liveClient)
        _liveClient->sendPtzCommand(h, preset);
}

void LiveRoad::SendAlarmCommand(std::int16_t camera, std::int16_t ch, bool on) {
    _control.uiThread().assertCurrent();
    const std::int32_t h = _liveTable.getCameraHandle(camera);
    if (h == -1)
        return;
    network::AlarmCommand alarm;
    alarm.alarm = static_cast<std::uint8_t>(ch & 0xFF);
    alarm.on = on;
    const int bit = ((ch % 32) + 32) % 32;
    _liveTable.updateStatus(h, [&](DvrStatus& status) {
        if (on)
            status.alarms.mask.set(static_cast<unsigned>(bit));
        else
            status.alarms.mask.clear(static_cast<unsigned>(bit));
    });
    if (_liveClient)
        _liveClient->sendAlarmCommand(h, alarm);
}

void LiveRoad::SendAlarmResetCommand(std::int16_t camera) {
    _control.uiThread().assertCurrent();
    const std::int32_t h = _liveTable.getCameraHandle(camera);
    if (h == -1)
        return;
    const std::uint32_t count = _liveTable.getStatusByHandle(h).alarms.count;
    for (std::uint32_t i = 0; i < count; ++i) {
        _liveTable.updateStatus(h, [i](DvrStatus& status) { status.alarms.mask.clear(i % 32); });
        network::AlarmCommand alarm;
        alarm.alarm = static_cast<std::uint8_t>(i & 0xFF);
        alarm.on = false;
        if (_liveClient)
            _liveClient->sendAlarmCommand(h, alarm);
    }
}

void LiveRoad::GetLivePtzPresetLabels(std::int16_t camera, Variant* labels) {
    _control.uiThread().assertCurrent();
    if (labels == nullptr)
        return;
    SafeArray* array = labels->arrayPointer();
    if (array == nullptr || array->elementType() != VarType::Str)
        return;
    constexpr std::size_t kLabels = network::CameraPtzPresetListCommand::kMaxLabels;
    for (std::size_t i = 0; i < array->size() && i < kLabels; ++i) {
        const std::string label = _liveTable.getPresetLabel(camera, static_cast<int>(i));
        array->put(i, Variant::str(foundation::cutUtf16Units(label, kLabels)));
    }
}

void LiveRoad::GetLiveDvrStatus(std::int16_t camera, ComDvrStatus* status) {
    _control.uiThread().assertCurrent();
    if (status != nullptr)
        status->setStatus(_liveTable.getCameraStatus(camera));
}

void LiveRoad::sendAudioMasks() {
    _control.uiThread().assertCurrent();
    if (!_liveClient)
        return;
    const std::int32_t selectedHandle = _liveTable.getCameraHandle(_control.Camera());
    const std::int32_t selectedCamera = _liveTable.getSiteCamera(_control.Camera());
    for (int i = 0; i < _liveTable.getSiteCount(); ++i) {
        const std::int32_t h = _liveTable.getHandle(i);
        if (h == -1)
            continue;
        foundation::BitMask32 mask;
        if (h == selectedHandle && selectedCamera >= 0 && selectedCamera <= 31)
            mask.set(static_cast<unsigned>(selectedCamera));
        _liveClient->updateAudioChannelMask(h, mask);
    }
}

void LiveRoad::sendVideoMasks() {
    _control.uiThread().assertCurrent();
    if (!_liveClient || !_control.screen())
        return;
    for (int i = 0; i < _liveTable.getSiteCount(); ++i) {
        const std::int32_t h = _liveTable.getHandle(i);
        if (h == -1)
            continue;
        const auto tiles = _liveTable.getHandleScreenMask(h);
        foundation::BitMask32 mask;
        for (int n = 0; n < _control.screen()->cameraCount() && n < kCameraSlots; ++n) {
            if (!tiles.isSet(static_cast<std::size_t>(n)) || !_control.screen()->tile(n).isVisible())
                continue;
            const std::int32_t c = _liveTable.getSiteCamera(n);
            if (c >= 0 && c <= 31)
                mask.set(static_cast<unsigned>(c));
        }
        _liveClient->updateVideoChannelMask(h, mask);
    }
}

std::uint64_t LiveRoad::livePictures(int tile) const {
    return tile >= 0 && tile < kCameraSlots
               ? _livePictures[static_cast<std::size_t>(tile)].load(std::memory_order_relaxed)
               : 0;
}

LiveTileStatistics LiveRoad::liveStatistics(int tile) const {
    LiveTileStatistics statistics;
    if (_decodeWorkers)
        statistics = _decodeWorkers->statistics(tile);
    statistics.decoded = livePictures(tile);
    return statistics;
}

bool LiveRoad::liveDecodeIdle() const {
    return !_decodeWorkers || _decodeWorkers->idle();
}

void LiveRoad::onVideoFrame(int handle, const codec::MediaFrame& frame) {
    if (!_control.screen())
        return;
    const std::uint32_t arrival = foundation::processClock().tick();
    const auto tiles = _liveTable.getCameraScreenMask(handle, frame.channel());
    const int count = std::min(_control.screen()->cameraCount(), static_cast<int>(kCameraSlots));
    for (int n = 0; n < count; ++n) {
        if (!tiles.isSet(static_cast<std::size_t>(n)))
            continue;
        if (_decodeWorkers)
            _decodeWorkers->hand(handle, n, frame, arrival);
        else
            showTilePicture(handle, n, frame, false);
    }
}

void LiveRoad::showTilePicture(int handle, int n, const codec::MediaFrame& frame, bool afterDrop) {
    CameraFrameState* state = frameState(n);
    if (state == nullptr || !_control.screen())
        return;
    codec::VideoPlanes planes;
    if (!state->decodeFor(_control.screen()->tile(n), codecAdapter(n), frame, planes))
        return;
    if (_control.windowMovingSizing() && !frame.isKeyFrame())
        return;
    // Paced against the picture drawn before a drop, the first after it would wait out the delay
    // the drop shed, and hold up every other tile of its worker meanwhile.
    if (afterDrop)
        state->restartPacing();
    // A frame without usable time is drawn unpaced; one whose pacing a reset ended is not drawn.
    if (const auto timestamp = CameraFrameState::timestampOf(frame)) {
        if (!state->pace(foundation::processClock().tick(), *timestamp, _control.liveLeadMs()))
            return;
    }
    const foundation::MutexLock lock(_control.screenMutex());
    // The host may have moved the camera while the frame was decoded and paced.
    if (!_liveTable.getCameraScreenMask(handle, frame.channel()).isSet(static_cast<std::size_t>(n)))
        return;
    _control.screen()->setCameraTime(frame.dateTime(), n);
    _control.screen()->drawCameraImage(n, tilePicture(planes, frame));
    _livePictures[static_cast<std::size_t>(n)].fetch_add(1, std::memory_order_relaxed);
}

void LiveRoad::onAudioFrame(int /*handle*/, const codec::MediaFrame& frame) {
    _control.sound().playLive(frame);
}

void LiveRoad::onAudioStopped(int /*handle*/, foundation::BitMask32 /*mask*/) {
    _control.uiThread().assertCurrent();
    _control.sound().stopLive();
}

}  // namespace velmora
