#pragma once

// controlhost setup: one remote setup session through the control's C entry.
namespace controlhost {

// Runs the command on argv[2..]; the exit code (0 every asked step gave its events, 1 a failed
// step, 2 a usage error). A QApplication must exist.
int runSetup(int argc, char** argv);
// The option lines of --help.
const char* setupUsage();

}  // namespace controlhost
