#pragma once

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

void playbackUsage(const char* indent);
int runPlayback(int argc, char** argv);
int runStorages(int argc, char** argv);

}  // namespace controlhost
