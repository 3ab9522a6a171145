#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "network/protocol/SessionTarget.h"

namespace netprobe {

struct SetupOptions {
    network::SessionTarget target;
    std::string inputs;                                   // characters sent as key presses
    std::optional<std::string> upgradePath;               // a package to send
    std::optional<std::pair<int, std::string>> exportTo;  // kind 0..2 and the file to write
    std::optional<std::string> importPath;                // a settings file to send
    int seconds = 120;                                    // the longest the whole probe may take
};

// Logs in to a recorder's setup port and prints every message the setup client gives: the
// screen size and tiles, then what the options ask for. The upgrade, export and import are
// started by the recorder's own keys (U; E, C, X; I), as the simulator reads them, and run as
// the control runs them. Answers 0 when everything asked for succeeded, 1 otherwise.
int runSetupProbe(const SetupOptions& options, std::FILE* out);

}  // namespace netprobe
