#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/controlhost/HostSupport.h"

// controlhost live: live view of recorders through the control's C entry (Live.cpp).
namespace controlhost {

struct LiveTarget {
    std::string host;
    int port = 0;
};

struct LiveRoadOptions {
    std::vector<LiveTarget> targets;
    // Cameras 0..cameras-1 of each target, tile after tile.
    int cameras = 4;
    int seconds = 10;
    // The layout the control was initialised with: its page must hold every tile.
    int layout = 0;
    std::string user = "admin";
    std::optional<std::string> screenshot;
};

// Live view on an initialised control: connects every target's cameras, prints every live
// event, samples the control's screenshots four times a second for options.seconds (and on,
// up to two minutes, until every tile has shown a picture) to see which tiles show pictures,
// prints each tile's live statistics (pictures decoded and a second, dropped, the delay's p50
// and p99) and disconnects. The number of failed checks; the road's sink is
// advised for the run and removed after it.
int runLiveRoad(HostWindow& host, const LiveRoadOptions& options, const std::string& secret);

// The command's usage lines.
const char* liveUsage();
// Runs `controlhost live` with the arguments after the command's name; the exit status.
int runLive(int argc, char** argv);

}  // namespace controlhost
