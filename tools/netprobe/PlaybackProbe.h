#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "foundation/Interval.h"
#include "network/protocol/SessionTarget.h"

namespace netprobe {

struct PlaybackOptions {
    network::SessionTarget target;
    foundation::Interval interval;
    int camera = 0;                       // 0 to 31
    std::optional<std::string> storage;   // the storage to play from; the first listed when empty
    std::optional<std::string> dumpPath;  // the camera's coded video, back to back
    int seconds = 120;                    // the longest the whole probe may take
};

// Logs in to a recorder's playback port, prints its storages, recording calendar and the time
// table of the interval, plays the interval on the camera and prints the play type, the
// frames, frames per second, the first and last position and the stop reason. Answers 0 when
// the play ended with a stop notice, 1 when the session failed or the time ran out.
int runPlaybackProbe(const PlaybackOptions& options, std::FILE* out);

}  // namespace netprobe
