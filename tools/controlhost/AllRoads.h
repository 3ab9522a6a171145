#pragma once

// controlhost all: every road of the control, one after the other, on one control in one
// process (AllRoads.cpp).
namespace controlhost {

// The command's usage lines.
const char* allUsage();
// Runs `controlhost all` on argv[2..]; 0 when every road gave its events, 1 when one did not,
// 2 on a usage error. A QApplication must exist.
int runAll(int argc, char** argv);

}  // namespace controlhost
