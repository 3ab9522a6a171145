#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "control/automation/OleDate.h"
#include "tools/controlhost/HostSupport.h"

// controlhost's playback commands (PlaybackCommands.cpp):
//
//   controlhost playback --headless (--target HOST:PORT | --path STORAGE) [--cameras N]
//                        --from "YYYY-MM-DD HH:MM:SS" --to "YYYY-MM-DD HH:MM:SS"
//                        [--storage ID] [--speed S] [--user NAME] [--password-file F]
//   controlhost storages [PATTERN]
//
// playback connects the control's playback site (a recorder, or a local storage for --path),
// chooses a storage, asks for the recording calendar and plays the interval on the first N
// tiles, printing every event; it exits 0 when the play ended with the end of the request
// (PlaybackPaused 10). storages prints GetLocalStorageInfo's entries for the pattern (the
// recorder disks without one). Both exit 2 on a usage error.
namespace controlhost {

struct PlaybackRoadOptions {
    std::string host;
    std::uint16_t port = 0;
    // host names a local storage (a container, a .strgx group or a recorder disk).
    bool local = false;
    int cameras = 4;
    velmora::OleDate from = 0, to = 0;
    std::optional<std::string> storage;
    int speed = 1;
    std::string user = "admin";
};

// Playback and search on an initialised control whose page holds the cameras: connects the
// site, chooses a storage (the first listed unless options.storage), asks for the recording
// calendar and the section list of the stretch, plays it on tiles 0..cameras-1 and
// disconnects, printing every event. True when the play ended with the end of the request
// (PlaybackPaused 10). The road's sink is advised for the run and removed after it.
bool runPlaybackRoad(HostWindow& host, const PlaybackRoadOptions& options, const std::string& password);

void playbackUsage(const char* indent);
int runPlayback(int argc, char** argv);
int runStorages(int argc, char** argv);

}  // namespace controlhost
