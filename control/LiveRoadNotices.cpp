// The live client's notices on the UI thread: sessions up and down with the reconnect rule,
// the recorder's information, camera information, events, presets, alarms and voice.
#include <string>

#include "codec/audio/AudioGrabber.h"
#include "codec/audio/AudioPlayer.h"
#include "control/CameraFrameState.h"
#include "control/ControlMappings.h"
#include "control/DataObjects.h"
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
    return reason == vlmDisconnectNetworkChannelClosed || reason == vlmDisconnectNoServerRunning ||
           reason == vlmDisconnectTimeout || reason == vlmDisconnectSessionException ||
           reason == vlmDisconnectSessionNoResponse;
}

// A recorder text of a fixed field: up to its terminator, repaired where it is not UTF-8.
std::string recorderText(const char* field, std::size_t length) {
    std::size_t used = 0;
    while (used < length && field[used] != '\0')
        ++used;
    return foundation::repairUtf8(std::string_view(field, used));
}

int tileStatusOf(int status) {
    return status == 1 ? 2 : status == 3 ? 3 : 1;
}
int reportedStatusOf(int status) {
    return status == 1 ? 1 : status == 3 ? 2 : 0;
}
int covertLevelOf(int level) {
    return level == 2 ? 1 : level == 3 ? 2 : 0;
}

}  // namespace

void VelmoraCtrl::routeLiveNotices() {
    using namespace network;
    route(kLiveLoggedIn,
          [this](platform::UiMessage& m) { onLiveConnected(static_cast<std::int32_t>(m.wParam)); });
    route(kLiveDisconnected, [this](platform::UiMessage& m) {
        onLiveDisconnected(static_cast<std::int32_t>(m.wParam), static_cast<int>(m.lParam));
    });
    route(kReconnectLive,
          [this](platform::UiMessage& m) { onReconnectLive(static_cast<std::int32_t>(m.wParam)); });
    route(kLiveSystemInfo, [this](platform::UiMessage& m) {
        if (const auto* info = m.payloadAs<RemoteSystemInfo>())
            onLiveSystemInfo(static_cast<std::int32_t>(m.wParam), *info);
    });
    route(kLiveCameraInfo, [this](platform::UiMessage& m) {
        if (const auto* info = m.payloadAs<ICameraInfo>())
            onLiveCameraInfo(static_cast<std::int32_t>(m.wParam), *info);
    });
    route(kLiveEvent, [this](platform::UiMessage& m) {
        if (const auto* event = m.payloadAs<INetEventInfo>())
            onLiveEvent(static_cast<std::int32_t>(m.wParam), *event);
    });
    route(kLivePtzPresetList, [this](platform::UiMessage& m) {
        if (const auto* list = m.payloadAs<CameraPtzPresetListCommand>())
            onLivePtzPresetList(static_cast<std::int32_t>(m.wParam), *list);
    });
    route(kLiveAlarm, [this](platform::UiMessage& m) {
        if (const auto* alarm = m.payloadAs<IAlarmCommand>())
            onLiveAlarm(static_cast<std::int32_t>(m.wParam), *alarm);
    });
    route(kLiveVoiceReady, [this](platform::UiMessage& m) {
        if (const auto* ready = m.payloadAs<VoiceReadyCommand>())
            onLiveVoiceReady(static_cast<std::int32_t>(m.wParam), *ready);
    });
    route(kLiveVoiceStopped, [this](platform::UiMessage& m) {
        if (const auto* stopped = m.payloadAs<VoiceStoppedCommand>())
            onLiveVoiceStopped(*stopped);
    });
}

VelmoraCtrl::LiveSite VelmoraCtrl::liveSite(std::int32_t handle) const {
    return LiveSite{_liveTable.getSiteNameByHandle(handle), _liveTable.getTargetByHandle(handle).host(),
                    _liveTable.getSiteIdByHandle(handle), _liveTable.getSiteDataByHandle(handle)};
}

void VelmoraCtrl::onLiveConnected(std::int32_t handle) {
    const auto tiles = _liveTable.getHandleScreenMask(handle);
    if (_screen) {
        for (int n = 0; n < _screen->cameraCount() && n < kCameraSlots; ++n) {
            if (!tiles.isSet(static_cast<std::size_t>(n)))
                continue;
            _screen->setConnectionState(screen::CameraLayer::kConnected, n);
            if (auto* state = frameState(n))
                state->reset();
        }
    }
    sendLiveAudioMasks();
    sendLiveVideoMasks();
    if (_events != nullptr) {
        const LiveSite site = liveSite(handle);
        _events->LiveConnected(site.name, site.address, site.id, site.data,
                               _liveTable.getSiteCameraMask(handle).value());
    }
}

void VelmoraCtrl::onLiveDisconnected(std::int32_t handle, int code) {
    const auto tiles = _liveTable.getHandleScreenMask(handle);
    {
        const foundation::MutexLock lock(_voiceMutex);
        if (_voiceHandle != -1 && _voiceHandle == handle) {
            _voiceHandle = -1;
            _voiceTransmission = false;
            stopVoice();
            if (_events != nullptr)
                _events->LiveVoiceTransmissionStopped(vlmVoiceStopDisconnected);
        }
    }
    resetLiveTiles(tiles);
    const int reason = mapping::mapDisconnectionReason(code);
    if (_reconnectable && isReconnectReason(reason)) {
        if (_services)
            _services->uiLoop().post(kReconnectLive, handle, 0);
        return;
    }
    const LiveSite site = liveSite(handle);
    fireLiveDisconnected(site.name, site.address, site.id, site.data, reason);
    _liveTable.removeHandle(handle);
}

void VelmoraCtrl::onReconnectLive(std::int32_t oldHandle) {
    if (!_liveClient)
        return;
    // No site holds the lost handle any more (every site has an identifier text): the host
    // connected the site afresh before the loss was handled, or forgot its sites. There is
    // nothing to reconnect, and a target of no site would only be reported as unreachable.
    if (_liveTable.getSiteIdByHandle(oldHandle).empty())
        return;
    const LiveSite site = liveSite(oldHandle);
    connectLiveSite(_liveTable.getHandleScreenMask(oldHandle), _liveTable.getTargetByHandle(oldHandle), site,
                    [&](std::int32_t handle) { _liveTable.setHandleBySiteId(site.id, handle); });
}

void VelmoraCtrl::onLiveSystemInfo(std::int32_t handle, const network::RemoteSystemInfo& info) {
    auto object = makeRef<ComRemoteSystemInfo>();
    object->setInfo(info);
    if (_events != nullptr) {
        const LiveSite site = liveSite(handle);
        _events->LiveSystemInfoReceived(site.name, site.address, site.id, object.get());
    }
}

void VelmoraCtrl::onLiveCameraInfo(std::int32_t handle, const network::ICameraInfo& info) {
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

bool VelmoraCtrl::ptzAllowed(std::int32_t handle) {
    if (!_liveClient)
        return false;
    const int slot = _liveClient->channelOf(handle);
    if (slot < 0)
        return false;
    const auto& record = _liveClient->record(slot);
    return record.loginCode() == 1 && (record.loginValue1() & 2) != 0;
}

template <class Change>
void VelmoraCtrl::forTilesOf(std::int32_t handle, int siteCamera, Change&& change) {
    if (!_screen)
        return;
    const auto tiles = _liveTable.getCameraScreenMask(handle, siteCamera);
    const foundation::MutexLock lock(_screenMutex);
    for (int n = 0; n < _screen->cameraCount() && n < kCameraSlots; ++n) {
        if (tiles.isSet(static_cast<std::size_t>(n)))
            change(n);
    }
}

void VelmoraCtrl::onCameraInfoList(std::int32_t handle, const network::CameraInfo& list) {
    const int k = std::min(list.count, network::CameraInfo::kMaxCameras);
    const bool allowed = ptzAllowed(handle);
    std::vector<Variant> elements;
    foundation::BitMask32 videoLoss;
    for (int i = 0; i < k; ++i) {
        const auto& camera = list.cameras[static_cast<std::size_t>(i)];
        const bool ptz = camera.ptzAvailable && allowed;
        const std::string title = recorderText(camera.title, network::CameraInfo::kTitleLength);
        forTilesOf(handle, i, [&](int n) {
            _screen->setCameraStatus(tileStatusOf(camera.status), n);
            _screen->setCovert(covertLevelOf(camera.covert), n);
            _screen->setCameraTitle(n, QString::fromStdString(title));
            _screen->setPtzAvailable(ptz, n);
            _screen->setVoiceAvailable(camera.audioAvailable, n);
        });
        auto info = makeRef<ComCameraInfo>();
        info->setTitle(title);
        info->setStatus(reportedStatusOf(camera.status));
        info->setCovertLevel(covertLevelOf(camera.covert));
        info->setPtzAvailable(ptz);
        info->setVoiceAvailable(camera.audioAvailable);
        elements.push_back(Variant::object(Ref<RefCounted>(info.get())));
        if (camera.status == 3)
            videoLoss.set(static_cast<unsigned>(i));
    }
    // Tiles of cameras the recorder no longer has leave the session.
    for (int i = k; i < network::CameraInfo::kMaxCameras; ++i) {
        const auto tiles = _liveTable.getCameraScreenMask(handle, i);
        for (int n = 0; n < kCameraSlots; ++n) {
            if (!tiles.isSet(static_cast<std::size_t>(n)))
                continue;
            _liveTable.clearCameraHandle(n);
            _liveTable.clearSiteCamera(n);
            if (_screen && n < _screen->cameraCount()) {
                const foundation::MutexLock lock(_screenMutex);
                _screen->setConnectionState(screen::CameraLayer::kDisconnected, n);
            }
        }
    }
    _liveTable.updateStatus(handle, [&](DvrStatus& status) {
        status.cameras.count = static_cast<std::uint32_t>(k);
        status.cameras.mask = videoLoss;
    });
    if (_events != nullptr) {
        const LiveSite site = liveSite(handle);
        auto array = makeRef<SafeArray>(VarType::Object, std::move(elements));
        _events->LiveCameraInfoReceived(site.name, site.address, site.id, Variant::array(array));
    }
}

void VelmoraCtrl::onCameraTitle(std::int32_t handle, int camera, const std::string& title) {
    forTilesOf(handle, camera, [&](int n) { _screen->setCameraTitle(n, QString::fromStdString(title)); });
    if (_events != nullptr) {
        const LiveSite site = liveSite(handle);
        _events->LiveCameraTitleReceived(site.name, site.address, site.id, static_cast<std::int16_t>(camera),
                                         title);
    }
}

void VelmoraCtrl::onCameraStatus(std::int32_t handle, int camera, int status) {
    forTilesOf(handle, camera, [&](int n) { _screen->setCameraStatus(tileStatusOf(status), n); });
    _liveTable.updateStatus(handle, [&](DvrStatus& dvr) {
        if (status == 3)
            dvr.cameras.mask.set(static_cast<unsigned>(camera));
        else
            dvr.cameras.mask.clear(static_cast<unsigned>(camera));
    });
    if (_events != nullptr) {
        const LiveSite site = liveSite(handle);
        _events->LiveCameraStatusReceived(site.name, site.address, site.id, static_cast<std::int16_t>(camera),
                                          reportedStatusOf(status));
    }
}

void VelmoraCtrl::onCameraCovert(std::int32_t handle, int camera, int level) {
    const int covert = covertLevelOf(level);
    forTilesOf(handle, camera, [&](int n) { _screen->setCovert(covert, n); });
    if (_events != nullptr) {
        const LiveSite site = liveSite(handle);
        _events->LiveCameraCovertReceived(site.name, site.address, site.id, static_cast<std::int16_t>(camera),
                                          covert);
    }
}

void VelmoraCtrl::onCameraPtzAvailable(std::int32_t handle, int camera, bool available) {
    const bool ptz = available && ptzAllowed(handle);
    forTilesOf(handle, camera, [&](int n) { _screen->setPtzAvailable(ptz, n); });
    if (_events != nullptr) {
        const LiveSite site = liveSite(handle);
        _events->LiveCameraPtzAvailableReceived(site.name, site.address, site.id,
                                                static_cast<std::int16_t>(camera), available);
    }
}

void VelmoraCtrl::onCameraVoiceAvailable(std::int32_t handle, int camera, bool available) {
    forTilesOf(handle, camera, [&](int n) { _screen->setVoiceAvailable(available, n); });
    if (_events != nullptr) {
        const LiveSite site = liveSite(handle);
        _events->LiveCameraVoiceAvailableReceived(site.name, site.address, site.id,
                                                  static_cast<std::int16_t>(camera), available);
    }
}

void VelmoraCtrl::onLiveEvent(std::int32_t handle, const network::INetEventInfo& event) {
    const int kind = event.subtype();
    if (kind < 2 || kind > 4)
        return;
    const auto* masked = dynamic_cast<const network::MaskEventInfo*>(&event);
    if (masked == nullptr)
        return;
    _liveTable.updateStatus(handle, [&](DvrStatus& status) {
        CountAndMask& group = kind == 2 ? status.motion : kind == 3 ? status.sensors : status.textIn;
        group.count = masked->first;
        group.mask = masked->mask;
    });
}

void VelmoraCtrl::onLivePtzPresetList(std::int32_t handle, const network::CameraPtzPresetListCommand& list) {
    if (!_screen)
        return;
    const auto tiles = _liveTable.getCameraScreenMask(handle, list.camera);
    const int count = std::min(list.count, network::CameraPtzPresetListCommand::kMaxLabels);
    for (int n = 0; n < _screen->cameraCount() && n < kCameraSlots; ++n) {
        if (!tiles.isSet(static_cast<std::size_t>(n)))
            continue;
        for (int j = 0; j < count; ++j)
            _liveTable.setPresetLabel(n, j,
                                      recorderText(list.labels[static_cast<std::size_t>(j)].data(),
                                                   network::CameraPtzPresetCommand::kLabelLength));
    }
}

void VelmoraCtrl::onLiveAlarm(std::int32_t handle, const network::IAlarmCommand& alarm) {
    if (const auto* single = dynamic_cast<const network::AlarmCommand*>(&alarm)) {
        const unsigned bit = single->alarm % 32u;
        _liveTable.updateStatus(handle, [&](DvrStatus& status) {
            if (single->on)
                status.alarms.mask.set(bit);
            else
                status.alarms.mask.clear(bit);
        });
    } else if (const auto* list = dynamic_cast<const network::AlarmListCommand*>(&alarm)) {
        foundation::BitMask32 mask;
        const int held = std::min(list->count, network::AlarmListCommand::kMaxEntries);
        for (int i = 0; i < held; ++i) {
            if (list->entries[static_cast<std::size_t>(i)].on)
                mask.set(static_cast<unsigned>(i));
        }
        // The count stays the recorder's, so a reset still covers every output it has.
        _liveTable.updateStatus(handle, [&](DvrStatus& status) {
            status.alarms.count = static_cast<std::uint32_t>(std::max(list->count, 0));
            status.alarms.mask = mask;
        });
    }
}

void VelmoraCtrl::onLiveVoiceReady(std::int32_t handle, const network::VoiceReadyCommand& ready) {
    const int format = ready.codec <= 3 ? ready.codec : 0;
    const int rate = mapping::sampleRateOfIndex(ready.rateIndex);
    codec::CodecInfo codecInfo;
    codecInfo.readFrom(std::span<const std::uint8_t, codec::CodecInfo::kSize>(ready.codecInfo));
    const foundation::MutexLock lock(_voiceMutex);
    if (_voiceTransmission || handle != _voiceHandle)
        return;
    bool started = false;
    if (_audioGrabber && _services) {
        // The first chunk may come before start returns.
        _voiceTarget.store(handle, std::memory_order_release);
        try {
            started = _services->startCapture(*_audioGrabber, format, codecInfo,
                                              static_cast<std::uint32_t>(rate), ready.value);
        } catch (const foundation::Exception& e) {
            foundation::traceObject(&e);
        }
        if (!started)
            _voiceTarget.store(-1, std::memory_order_release);
    }
    if (started) {
        _voiceTransmission = true;
        if (_events != nullptr)
            _events->LiveVoiceTransmissionReady();
        return;
    }
    if (_liveClient)
        _liveClient->sendVoiceCommand(_voiceHandle,
                                      network::VoiceControlCommand(network::VoiceControlCommand::kFinish));
    _voiceHandle = -1;
    if (_events != nullptr)
        _events->LiveVoiceTransmissionStopped(vlmVoiceStopNoCaptureDevice);
}

void VelmoraCtrl::onLiveVoiceStopped(const network::VoiceStoppedCommand& stopped) {
    const int reason = mapping::mapVoiceStopReason(stopped.reason);
    const foundation::MutexLock lock(_voiceMutex);
    if (_voiceHandle == -1)
        return;
    _voiceHandle = -1;
    _voiceTransmission = false;
    stopVoice();
    if (_events != nullptr)
        _events->LiveVoiceTransmissionStopped(reason);
}

}  // namespace velmora
