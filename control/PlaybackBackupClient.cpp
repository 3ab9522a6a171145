/*
 * Passes a backup's calls on to the playback client it refers to, keeping no state of its own.
 * Plays and stops go through the client's state machine, everything else straight to the client.
 */
#include "control/PlaybackBackupClient.h"

#include "network/protocol/playback/PlaybackClient.h"

namespace velmora {

network::IPlaybackListener* PlaybackBackupClient::listener() const {
    return _client.listener();
}

void PlaybackBackupClient::setListener(network::IPlaybackListener* listener) {
    _client.setListener(listener);
}

void PlaybackBackupClient::handBackListener(network::IPlaybackListener* listener) {
    _client.handBackListener(listener);
}

void PlaybackBackupClient::requestSectionList(const foundation::Interval& interval,
                                              foundation::BitMask32 mask) {
    _client.requestSectionList(interval, mask);
}

std::uint32_t PlaybackBackupClient::requestPlay(const network::PlayRequest& request) {
    network::PlaybackStateMachine& machine = _client.machine();
    const foundation::MutexLock lock(machine.mutex());
    // Read before the request and under the same lock, so no notice slips in between. With 4
    // returned, notices up to 4 belong to earlier requests and 5 is the first that can answer this
    // one.
    const std::uint32_t given = _client.stopNoticesGiven();
    machine.requestPlay(request);
    return given;
}

std::uint32_t PlaybackBackupClient::stopNoticeInDelivery() const {
    return _client.stopNoticeInDelivery();
}

void PlaybackBackupClient::requestStop() {
    _client.machine().stop();
}

network::MediaPosition PlaybackBackupClient::lastPosition() const {
    return _client.lastPosition();
}

std::uint64_t PlaybackBackupClient::lastMediaId() const {
    return _client.lastMediaId();
}

}  // namespace velmora
