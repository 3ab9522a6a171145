#pragma once

// controlhost live: live view of recorders through the control's C entry (Live.cpp).
namespace controlhost {

// The command's usage lines.
const char* liveUsage();
// Runs `controlhost live` with the arguments after the command's name; the exit status.
int runLive(int argc, char** argv);

}  // namespace controlhost
