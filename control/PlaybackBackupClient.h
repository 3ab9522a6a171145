#pragma once

#include "control/BackupAgent.h"

namespace network {
class PlaybackClient;
}

namespace velmora {

// A backup's road to the control's playback client. The agent takes the client over on the UI
// thread, where waiting for a callback in progress is safe, and gives it back from the client's
// own threads (the stop notice, a failed write), where waiting would wait for itself: the hand
// back does not wait, which is sound because the agents live as long as the control.
class PlaybackBackupClient final : public IBackupClient {
public:
    explicit PlaybackBackupClient(network::PlaybackClient& client) : _client(client) {}

    network::PlaybackClient& client() const { return _client; }

    network::IPlaybackListener* listener() const override;
    void setListener(network::IPlaybackListener* listener) override;
    void handBackListener(network::IPlaybackListener* listener) override;
    void requestSectionList(const foundation::Interval& interval, foundation::BitMask32 mask) override;
    // Through the client's state machine, which sends it or defers it behind a stop; the count
    // of notices is read under the machine's mutex, where the machine gives every notice.
    std::uint32_t requestPlay(const network::PlayRequest& request) override;
    std::uint32_t stopNoticeInDelivery() const override;
    // Under the state machine's mutex, the current state's stop.
    void requestStop() override;
    network::MediaPosition lastPosition() const override;
    std::uint64_t lastMediaId() const override;

private:
    network::PlaybackClient& _client;
};

}  // namespace velmora
