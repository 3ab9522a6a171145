#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "network/protocol/SessionTarget.h"

namespace netprobe {

struct LiveOptions {
    std::vector<network::SessionTarget> targets;
    int seconds = 10;
};

// Connects to every target's live port, asks for all of its cameras and prints, each second,
// per camera: title, frames per second, kbit/s and key frames per second; then a summary.
// Answers 0 when every camera delivered frames and no session closed, 1 otherwise.
int runLiveProbe(const LiveOptions& options, std::FILE* out);

}  // namespace netprobe
