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

void PlaybackBackupClient::requestPlay(const network::PlayRequest& request) {
    _client.machine().requestPlay(request);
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
