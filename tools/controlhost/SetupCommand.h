#pragma once

#include <memory>
#include <optional>
#include <string>

#include "control/Velmora.h"
#include "tools/controlhost/HostSupport.h"

// controlhost setup: one remote setup session through the control's C entry.
namespace controlhost {

struct SetupRoadOptions {
    std::string host;
    int port = 0;
    std::string user = "admin";
    std::optional<std::string> passwordFile;
    std::optional<std::string> keys;
    bool titles = false;
    std::optional<std::string> upgrade;
    std::optional<std::string> exportFile;
    std::optional<std::string> importFile;
    std::optional<std::string> screenshot;
};

// Takes the step option at argv[i] (--keys, --titles, --upgrade, --export, --import), moving i
// past its value; false, i unchanged, when argv[i] is none of them.
bool takeSetupStep(int argc, char** argv, int& i, SetupRoadOptions& options);
// Reads the setup options from argv[first..]: 0, or 2 (the reason printed) for a usage error.
int parseSetupOptions(int argc, char** argv, int first, SetupRoadOptions& options);

// One setup session on an initialised control shown in the host's window (the menu is a window
// over the control): connects, waits for the menu, runs each step asked for (each answered by
// the events it expects), disconnects. The control's setup events must reach events(), advised
// or forwarded by the host's sink. host must outlive the road.
class SetupRoad {
public:
    SetupRoad(HostWindow& host, const SetupRoadOptions& options);
    ~SetupRoad();
    SetupRoad(const SetupRoad&) = delete;
    SetupRoad& operator=(const SetupRoad&) = delete;

    velmora::IVelmoraEvents& events();
    // The number of failed checks (each printed as "CHECK FAILED ...").
    int run(const std::string& password);

private:
    struct Parts;
    HostWindow& _host;
    SetupRoadOptions _options;
    std::unique_ptr<Parts> _parts;
};

// Runs `controlhost setup` on argv[2..]; the exit code (0 every asked step gave its events, 1 a
// failed step, 2 a usage error). A QApplication must exist.
int runSetup(int argc, char** argv);
// The option lines of --help.
const char* setupUsage();

}  // namespace controlhost
