#include "control/BackupRoad.h"

#include <QString>

#include "codec/CodecAdapter.h"
#include "control/CameraFrameState.h"
#include "control/ControlMappings.h"
#include "control/OndrelBackupAgent.h"
#include "control/PlaybackBackupClient.h"
#include "control/Velmora.h"
#include "control/automation/OleDate.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "mediaframe/MediaFrame.h"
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

BackupRoad::BackupRoad(IBackupRoadContext& control) : _control(control) {
    _control.route(kBackupCompleted,
                   [this](platform::UiMessage& m) { completed(static_cast<int>(m.lParam)); });
}

BackupRoad::~BackupRoad() = default;

void BackupRoad::makeAgents() {
    _control.uiThread().assertCurrent();
    _ondrelAgent = _control.services()->makeOndrelAgent();
    _mp4Agent = _control.services()->makeMp4Agent();
    _agent = _ondrelAgent.get();
}

void BackupRoad::dropAgents() {
    _control.uiThread().assertCurrent();
    _agent = nullptr;
    _ondrelAgent.reset();
    _mp4Agent.reset();
}

bool BackupRoad::runsThrough(const network::PlaybackClient* client) const {
    return _client != nullptr && &_client->client() == client;
}

void BackupRoad::start(std::int32_t type, std::string_view filename, OleDate from, OleDate to,
                       std::uint32_t channelMask, bool preview) {
    _control.uiThread().assertCurrent();
    network::PlaybackClient* const playbackClient = _control.playbackClient();
    if (playbackClient == nullptr || (type != vlmBackupTypeStorage && type != vlmBackupTypeMP4)) {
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
    _agent = agent;
    // The wait pumps the UI loop: a Cleanup handled meanwhile takes the client and the agents.
    if (!stopWatchedPlay(*playbackClient) || _control.playbackClient() != playbackClient || _agent != agent)
        return;
    const foundation::Interval interval(dateTimeOf(from), dateTimeOf(to));
    if (_agent == _ondrelAgent.get()) {
        _ondrelAgent->setSystemInfo(playbackClient->systemInfo());
    }
    if (!runsThrough(playbackClient)) {
        _client = std::make_unique<PlaybackBackupClient>(*playbackClient);
    }
    _agent->start(this, interval, _client.get(), std::string(filename), foundation::BitMask32(channelMask),
                  preview);
}

bool BackupRoad::stopWatchedPlay(network::PlaybackClient& client) {
    network::PlaybackStateMachine& machine = client.machine();
    std::optional<std::uint32_t> owed;
    try {
        const foundation::MutexLock lock(machine.mutex());
        switch (machine.currentId()) {
            case network::PlaybackStateMachine::kStopped:
            case network::PlaybackStateMachine::kWaitingForReply:
            case network::PlaybackStateMachine::kPlaying:
            case network::PlaybackStateMachine::kWaitingForStop:
                // Stopped, the machine answers the stop at once; running, the recorder does.
                owed = client.stopNoticesGiven() + 1;
                break;
            default:
                break;
        }
        machine.stop();
    } catch (const foundation::Exception& failure) {
        // The session is gone: the section request finds no session and the backup ends there.
        foundation::traceObject(&failure);
        owed.reset();
    }
    if (!owed)
        return true;
    // The host hears the watched play end before the backup begins. A recorder that never
    // answers costs only the wait: the agent passes a notice older than its jump on.
    bool alive = true;
    _control.pumpUntil([&] { return client.stopNoticesDone() - *owed < 0x80000000u; }, kWatchedPlayEndMs,
                       &alive);
    return alive;
}

void BackupRoad::endNow(std::int32_t result) {
    _control.uiThread().assertCurrent();
    if (_agent == nullptr || !_agent->abandon()) {
        return;
    }
    // Not posted: a control being cleaned up handles no later message, and a lost session has
    // no position to jump back to.
    if (IVelmoraEvents* events = _control.events()) {
        events->PlaybackBackupCompleted({}, {}, {}, result);
    }
}

void BackupRoad::cancel() {
    _control.uiThread().assertCurrent();
    if (_agent != nullptr) {
        _agent->cancel();
    }
}

void BackupRoad::completed(int result) {
    if (network::PlaybackClient* client = _control.playbackClient()) {
        client->setPlaybackInterval(foundation::Interval(foundation::DateTime(1900, 1, 1, 0, 0, 0),
                                                         foundation::DateTime(2100, 12, 31, 23, 59, 59)));
        // Back to where the operator was when the backup began. A session lost meanwhile must
        // not cost the host the backup's result.
        if (_agent != nullptr) {
            try {
                client->machine().requestJumpToPosition(_agent->savedPosition(), _agent->savedMediaId());
            } catch (const foundation::Exception& failure) {
                foundation::tracePrintf("PlaybackBackupCompleted: the jump back failed\n");
                foundation::traceObject(&failure);
            }
        }
    }
    if (IVelmoraEvents* events = _control.events())
        events->PlaybackBackupCompleted({}, {}, {}, result);
}

// ---- IBackupListener

void BackupRoad::onBackupStarted() {
    _control.uiThread().assertCurrent();
    if (IVelmoraEvents* events = _control.events()) {
        events->PlaybackBackupProgress({}, {}, {}, 0);
    }
}

std::uint32_t BackupRoad::firstItemValue(const std::vector<std::uint32_t>& sections) {
    return sections.empty() ? 0 : sections.front();
}

void BackupRoad::onBackupSucceeded() {
    foundation::tracePrint("BACKUP_SUCCEEDED\n");
    _control.services()->uiLoop().post(kBackupCompleted, 0, vlmBackupSucceeded);
}

void BackupRoad::onBackupFailed(int code) {
    _control.services()->uiLoop().post(kBackupCompleted, 0, mapping::mapBackupResult(code));
}

void BackupRoad::onBackupProgress(int percent) {
    _control.fireFromMediaThread(
        [&](IVelmoraEvents& events) { events.PlaybackBackupProgress({}, {}, {}, percent); });
}

bool BackupRoad::onBackupPreview(const codec::MediaFrame& frame) {
    const int n = frame.channel();
    screen::Screen* const screen = _control.screen();
    // A camera beyond the screen's count still has its tile, which keeps the title and time;
    // the screen shows only tiles below the count.
    if (n < 0 || screen == nullptr || n >= kCameraSlots) {
        return false;
    }
    codec::VideoPlanes planes;
    if (!_control.decodePlaybackVideo(frame, n, planes)) {
        return false;
    }
    const std::string title = frame.titleText();
    const foundation::MutexLock lock(_control.screenMutex());
    if (!title.empty()) {
        screen->setCameraTitle(n, backupTileTitle(title));
    }
    screen->setCameraTime(frame.dateTime(), n);
    screen->drawCameraImage(n, tilePicture(planes, frame));
    return true;
}

}  // namespace velmora
