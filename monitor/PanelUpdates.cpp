/*
 * Fills or clears the PTZ, DVR status and text-in panels from the site behind the control's
 * current camera, and switches their widgets on or off to match. An active update takes the site's
 * names from the control, lets describe complete them from the site table, and passes the result
 * to the panel. The PTZ and DVR panels follow the live site, the text-in panel the playback site.
 * Empty slots are skipped.
 */
#include "monitor/PanelUpdates.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/Authorizer.h"
#include "app/SiteContainer.h"
#include "app/StringTable.h"
#include "app/User.h"
#include "control/Velmora.h"
#include "foundation/UniqueID.h"
#include "monitor/ControlWrapper.h"

namespace monitor {
namespace {

// Stands in when the stored version is empty or the recorder is not in the table.
constexpr std::string_view kNoVersion = "N/A";

// What the panels show of the site of a screen camera.
struct PanelSite {
    // The texts are owned copies, so they can be used after the site table's lock is released.
    std::string name;
    std::string address;
    std::string description;
    std::string cameraTitle;
    std::string version;
    std::vector<std::string> cameraNames;
};

}  // namespace

PanelUpdates::PanelUpdates(velmora::IVelmora& control, app::SiteContainer& sites,
                           const app::Authorizer& authorizer, const app::StringTable& texts, Slots slots,
                           WidgetEnabler enable)
    : _control(control),
      _sites(sites),
      _authorizer(authorizer),
      _texts(texts),
      _slots(slots),
      _enable(std::move(enable)) {}

namespace {

// Starts from what the control reports and overlays the stored record. An identifier that does not
// parse is treated like one the table does not hold.
PanelSite describe(const SiteInfo& info, app::SiteContainer& sites, const app::StringTable& texts) {
    PanelSite site{info.siteName, info.address, {}, info.cameraTitle, std::string(kNoVersion), {}};
    const std::optional<foundation::UniqueID> id = foundation::UniqueID::tryParse(info.siteId);
    {
        // The lock covers the lookup and the copying, since the found pointer refers to an entry
        // in the shared cache. It is released before the panels are called.
        foundation::MutexLock lock(sites._cacheMutex);
        if (const app::Site* stored = id ? sites.find(*id) : nullptr) {
            site.description = stored->getDescription();
            if (!stored->getVersion().empty()) {
                site.version = stored->getVersion();
            }
            // Keeps a stored count outside the range from reading names that do not exist; a
            // negative one gives an empty list.
            const int count = std::clamp(stored->getCameraCount(), 0, app::Site::kCameras);
            for (int camera = 0; camera < count; ++camera) {
                site.cameraNames.push_back(stored->getCameraName(camera));
            }
            return site;
        }
    }
    // A recorder the table does not hold, such as one found on the network.
    site.address = texts.getString("IDS_AUTO_DETECTION");
    // Generic names, CAM1 up to CAM followed by kCameras, fill the list because no stored names
    // exist.
    for (int camera = 1; camera <= app::Site::kCameras; ++camera) {
        site.cameraNames.push_back("CAM" + std::to_string(camera));
    }
    return site;
}

}  // namespace

void PanelUpdates::updatePtzPanel(bool available) {
    if (!_slots.ptz) {
        return;
    }
    // Availability alone is not enough: without the remote PTZ right the panel is cleared and
    // disabled as if no camera were there.
    const bool active = available && (_authorizer.getAuthority() & app::User::kRemotePtz) != 0;
    if (active) {
        const PanelSite site = describe(getLiveSiteInfo(_control, _control.Camera()), _sites, _texts);
        _slots.ptz->setSiteInfo(site.name, site.address, site.description, site.cameraTitle);
    } else {
        _slots.ptz->clear();
    }
    enable(_slots.ptz.widget, active);
}

void PanelUpdates::updateDvrPanel(bool active) {
    if (!_slots.dvr) {
        return;
    }
    if (active) {
        // Forgetting the cleared panel makes the next inactive update disable the widget again.
        _clearedDvr = nullptr;
        const PanelSite site = describe(getLiveSiteInfo(_control, _control.Camera()), _sites, _texts);
        _slots.dvr->setSiteInfo(site.name, site.address, site.description, site.version, site.cameraNames);
    } else {
        _slots.dvr->clearSiteInfo();
        // Repeated inactive updates still clear the texts but disable the widget only once. The
        // panel's address is compared, not a flag, so a different panel placed in the slot is
        // disabled on its first inactive update.
        if (_clearedDvr == _slots.dvr.panel) {
            return;
        }
        _clearedDvr = _slots.dvr.panel;
    }
    enable(_slots.dvr.widget, active);
}

void PanelUpdates::updateTextInPanel(bool active) {
    if (!_slots.textIn) {
        return;
    }
    if (active) {
        const PanelSite site = describe(getPlaybackSiteInfo(_control, _control.Camera()), _sites, _texts);
        _slots.textIn->setSiteInfo(site.name, site.address, site.description, site.cameraTitle);
    } else {
        _slots.textIn->clearSiteInfo();
    }
    enable(_slots.textIn.widget, active);
}

void PanelUpdates::enable(QWidget* widget, bool enabled) {
    // An empty enabler means the widgets are left alone. A null widget is passed on unchanged, so
    // the enabler has to accept one from a slot without a window.
    if (_enable) {
        _enable(widget, enabled);
    }
}

}  // namespace monitor
