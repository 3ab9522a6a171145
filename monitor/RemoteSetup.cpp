/*
 * Decides where remote setup of the current camera leads. A camera that is neither connecting nor
 * connected gives the connection dialog; otherwise the recorder's identifier is looked up in the
 * site table, then among the discovered sites, and a site is built from the connection only when
 * both fail.
 */
#include "monitor/RemoteSetup.h"

#include <cstdint>
#include <optional>

#include "app/SiteContainer.h"
#include "control/Velmora.h"
#include "foundation/UniqueID.h"
#include "monitor/ControlWrapper.h"
#include "seams/PanelSlots.h"

namespace monitor {

namespace {

constexpr int kHighestSetupPort = 0xFFFF;
// The recorder's setup service listens past the port the camera is connected on.
constexpr int kLiveToSetupPort = 2;
constexpr int kPlaybackToSetupPort = 1;

std::optional<app::Site> storedSite(app::SiteContainer& sites, const std::string& siteId) {
    const std::optional<foundation::UniqueID> id = foundation::UniqueID::tryParse(siteId);
    if (!id) {
        return std::nullopt;
    }
    // find answers a pointer into the container, so the site is copied while the lock is held. The
    // pointer must not be used after that.
    foundation::MutexLock lock(sites._cacheMutex);
    if (const app::Site* site = sites.find(*id); site != nullptr) {
        return *site;
    }
    return std::nullopt;
}

}  // namespace

RemoteSetupTarget remoteSetupTarget(velmora::IVelmora& control, MainMode mode, app::SiteContainer& sites,
                                    IDiscoveredTree* discovered) {
    using Kind = RemoteSetupTarget::Kind;
    const std::int16_t camera = control.Camera();
    if (!control.Connecting(camera) && !control.Connected(camera)) {
        return {};
    }
    const SiteInfo info =
        mode == MainMode::live ? getLiveSiteInfo(control, camera) : getPlaybackSiteInfo(control, camera);
    if (mode == MainMode::playback && info.port == 0) {
        return {};
    }
    if (std::optional<app::Site> stored = storedSite(sites, info.siteId)) {
        return {Kind::site, std::move(*stored)};
    }
    if (discovered != nullptr) {
        if (std::optional<app::Site> found = discovered->findSite(info.siteId)) {
            return {Kind::site, std::move(*found)};
        }
    }
    // A live port of 8016 gives setup port 8018. At 65534 playback still fits with 65535, while
    // live would need 65536 and is refused.
    const int setupPort = info.port + (mode == MainMode::live ? kLiveToSetupPort : kPlaybackToSetupPort);
    if (setupPort > kHighestSetupPort) {
        return {Kind::portOutOfRange, {}};
    }
    app::Site site;
    site.setName(info.siteName);
    site.setAddress(info.address);
    // Only the setup port is replaced; the other two are passed back as the new site already has
    // them.
    site.setPorts(site.getLivePort(), site.getPlaybackPort(), setupPort);
    return {Kind::site, std::move(site)};
}

}  // namespace monitor
