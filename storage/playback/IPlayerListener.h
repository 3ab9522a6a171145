#pragma once

#include "storage/playback/PlaybackMessage.h"

namespace storage {

class PlayerFrameBatch;

// What the player tells its owner, always on the player thread.
//
// Never post to the player from messageStarted or framesReady: an interrupt waits for the
// player thread to become idle, which is the very thread that waits, so it deadlocks. From
// paused the player is already idle and a post is safe.
class IPlayerListener {
public:
    virtual ~IPlayerListener() = default;
    // A request was taken; the listener may fill in the message's position.
    virtual void messageStarted(PlaybackMessage& message) = 0;
    // A batch of frames, valid only during the call. False refuses it and ends the request.
    virtual bool framesReady(const PlaybackMessage& message, PlayerFrameBatch& batch) = 0;
    // The request ended; called exactly once per request taken, with a PlayerStopReason.
    virtual void paused(const PlaybackMessage& message, std::uint32_t reason) = 0;
    // Kept for the slot order; the player never calls it.
    virtual void unused() {}
};

}  // namespace storage
