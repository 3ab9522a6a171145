#pragma once

// controlhost backup: saves a stretch of a recorder's recordings through the control's C entry
// (Backup.cpp).
namespace controlhost {

// The command's usage lines.
const char* backupUsage();
// Runs `controlhost backup` with the arguments after the command's name; the exit status.
int runBackup(int argc, char** argv);

}  // namespace controlhost
