// The control's backups: StartBackup and CancelBackup and the agents' listener, whose result
// the playback notices' completion handler turns into PlaybackBackupCompleted.
#include <QString>
#include <mutex>

#include "codec/CodecAdapter.h"
#include "codec/frame/MediaFrame.h"
#include "control/ControlMappings.h"
#include "control/OndrelBackupAgent.h"
#include "control/PlaybackBackupClient.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "screen/Screen.h"

namespace velmora {

namespace {

// A camera title as a tile shows it: at most 32 UTF-16 units, never half a surrogate pair.
QString backupTileTitle(const std::string& utf8) {
    constexpr qsizetype kTitleUnits = 32;
    QString title = QString::fromUtf8(utf8);
    if (title.size() > kTitleUnits) {
        title.truncate(title.at(kTitleUnits - 1).isHighSurrogate() ? kTitleUnits - 1 : kTitleUnits);
    }
    return title;
}

}  // namespace

void VelmoraCtrl::StartBackup(std::int32_t type, std::string_view filename, OleDate from, OleDate to,
                              std::uint32_t channelMask, bool preview) {
    if (_playbackClient == nullptr || (type != vlmBackupTypeStorage && type != vlmBackupTypeMP4)) {
        return;
    }
    // Both agents serve the one playback client, and CancelBackup reaches only the agent in use:
    // a second backup waits for the first to end.
    for (const BackupAgent* agent : {static_cast<BackupAgent*>(_ondrelAgent.get()), _mp4Agent.get()}) {
        if (agent != nullptr && agent->state() != BackupAgent::kIdle) {
            return;
        }
    }
    BackupAgent* agent =
        type == vlmBackupTypeStorage ? static_cast<BackupAgent*>(_ondrelAgent.get()) : _mp4Agent.get();
    if (agent == nullptr) {
        return;
    }
    _backupAgent = agent;
    try {
        _playbackClient->machine().stop();
    } catch (const foundation::Exception& failure) {
        // The session is gone: the section request finds no session and the backup ends there.
        foundation::traceObject(&failure);
    }
    const foundation::Interval interval(dateTimeOf(from), dateTimeOf(to));
    if (_backupAgent == _ondrelAgent.get()) {
        _ondrelAgent->setSystemInfo(_playbackClient->systemInfo());
    }
    if (_backupClient == nullptr || &_backupClient->client() != _playbackClient) {
        _backupClient = std::make_unique<PlaybackBackupClient>(*_playbackClient);
    }
    _backupAgent->start(this, interval, _backupClient.get(), std::string(filename),
                        foundation::BitMask32(channelMask), preview);
}

void VelmoraCtrl::endBackupNow(std::int32_t result) {
    if (_backupAgent == nullptr || !_backupAgent->abandon()) {
        return;
    }
    // Not posted: a control being cleaned up handles no later message, and a lost session has
    // no position to jump back to.
    if (_events != nullptr) {
        _events->PlaybackBackupCompleted({}, {}, {}, result);
    }
}

void VelmoraCtrl::CancelBackup() {
    if (_backupAgent != nullptr) {
        _backupAgent->cancel();
    }
}

// ---- IBackupListener

void VelmoraCtrl::onBackupStarted() {
    if (_events != nullptr) {
        _events->PlaybackBackupProgress({}, {}, {}, 0);
    }
}

std::uint32_t VelmoraCtrl::firstItemValue(const std::vector<std::uint32_t>& sections) {
    return sections.empty() ? 0 : sections.front();
}

void VelmoraCtrl::onBackupSucceeded() {
    foundation::tracePrint("BACKUP_SUCCEEDED\n");
    _services->uiLoop().post(kBackupCompleted, 0, vlmBackupSucceeded);
}

void VelmoraCtrl::onBackupFailed(int code) {
    _services->uiLoop().post(kBackupCompleted, 0, mapping::mapBackupResult(code));
}

void VelmoraCtrl::onBackupProgress(int percent) {
    if (_events != nullptr) {
        _events->PlaybackBackupProgress({}, {}, {}, percent);
    }
}

bool VelmoraCtrl::onBackupPreview(const codec::MediaFrame& frame) {
    const int n = frame.channel();
    // A camera beyond the screen's count still has its tile, which keeps the title and time;
    // the screen shows only tiles below the count.
    if (n < 0 || _screen == nullptr || n >= kCameraSlots) {
        return false;
    }
    codec::VideoPlanes planes;
    if (!decodeVideo(VideoRoad::kPlayback, frame, n, planes)) {
        return false;
    }
    const int w = frame.width(), h = frame.height();
    const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const screen::YuvPlanes picture{{planes.y, luma}, {planes.u, luma / 4}, {planes.v, luma / 4}, w, h, w};
    const std::string title = frame.titleText();
    const std::lock_guard lock(_screen->mutex());
    if (!title.empty()) {
        _screen->setCameraTitle(n, backupTileTitle(title));
    }
    _screen->setCameraTime(frame.dateTime(), n);
    _screen->drawCameraImage(n, picture);
    return true;
}

}  // namespace velmora
