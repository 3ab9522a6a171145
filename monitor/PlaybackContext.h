#pragma once

#include "foundation/DateTime.h"

namespace monitor {

// What a playback request leaves for the playback session once it connects: a jump to a moment
// (a notified event's time, or the moment a site was asked to play from).
struct PlaybackContext {
    // Set to this when a moment waits to be jumped to.
    static constexpr int kJumpToTime = 2;

    int _pendingJump = 0;
    foundation::DateTime _pendingTime;
};

}  // namespace monitor
