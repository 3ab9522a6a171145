#pragma once

#include <string>

#include "app/Site.h"
#include "monitor/MainMode.h"

namespace app {
class SiteContainer;
}  // namespace app
namespace velmora {
class IVelmora;
}  // namespace velmora

namespace monitor {

class IDiscoveredTree;

// Where the setup menu's remote setup of the current camera leads.
struct RemoteSetupTarget {
    enum class Kind {
        // Nothing to set up on the camera: the operator picks a recorder in the connection
        // dialog's remote-setup mode.
        connectionDialog,
        // Set up this site.
        site,
        // The recorder's setup port would lie past 65535: no site can be made for it.
        portOutOfRange,
    };
    Kind kind = Kind::connectionDialog;
    app::Site site;  // for Kind::site
};

// The camera's recorder as the site table, then the discovered sites, know it by its identifier;
// failing both, a new site of the recorder's name and address whose setup port follows the
// connected port: the live port + 2, the playback port + 1. discovered may be null (no tree).
RemoteSetupTarget remoteSetupTarget(velmora::IVelmora& control, MainMode mode, app::SiteContainer& sites,
                                    IDiscoveredTree* discovered);

}  // namespace monitor
