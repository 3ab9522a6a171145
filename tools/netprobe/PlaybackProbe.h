#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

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

struct LocalOptions {
    std::string path;                                // a container, a ".strgx" file or "\\.\PHYSICALDRIVEn"
    std::optional<std::vector<std::string>> drives;  // the drive list "\\.\PHYSICALDRIVEn" indexes
    std::optional<foundation::Interval> interval;    // played when given
    int camera = 0;                                  // 0 to 31
    std::optional<std::string> dumpPath;
    std::uint32_t eventMask = 63;  // Motion 1, Sensor 2, VideoLoss 4, TextIn 8, Panic 16, Gravity 32
    std::optional<std::string> text;
    bool caseSensitive = false;
    int seconds = 120;
};

// Opens a storage of this machine with the local playback client and prints every message it
// posts, the calendars, the storage list, the time table and sections of the interval, one
// event page and one text-in page; with an interval, jumps to its start, plays it on the
// camera and prints the same as the playback probe. Answers 0 when the play ended with a stop
// notice (or nothing was to be played), 1 when the open failed or the time ran out.
int runLocalProbe(const LocalOptions& options, std::FILE* out);

}  // namespace netprobe
