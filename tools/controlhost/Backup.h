#pragma once

#include <optional>
#include <string>

#include "foundation/DateTime.h"
#include "tools/controlhost/HostSupport.h"

// controlhost backup: saves a stretch of a recorder's recordings through the control's C entry
// (Backup.cpp).
namespace controlhost {

struct BackupRoadOptions {
    std::string host;
    int port = 0;
    int camera = 0;
    foundation::DateTime from, to;
    std::string output;
    int type = velmora::vlmBackupTypeMP4;
    std::optional<std::string> storage;
    std::string user = "admin";
    int timeoutSeconds = 600;
};

// One backup on an initialised control: connects the recorder's playback port for the camera,
// chooses a storage (the first listed unless options.storage), saves the stretch with
// StartBackup and disconnects, printing the events and the progress. The number of failed
// checks (0: the backup succeeded). The road's sink is advised for the run and removed after.
int runBackupRoad(HostWindow& host, const BackupRoadOptions& options, const std::string& secret);

// The command's usage lines.
const char* backupUsage();
// Runs `controlhost backup` with the arguments after the command's name; the exit status.
int runBackup(int argc, char** argv);

}  // namespace controlhost
