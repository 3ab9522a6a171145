/*
 * Works out icons, camera counts, menu states and connection items for tree items from the
 * arguments alone. These are free functions that keep no state between calls, so a tree can ask
 * again whenever a recorder or a right changes. The two pick functions build a new connection
 * item, copy the site into it and hand its ownership to the caller. The icon numbers tie the
 * functions together, since treeMenuState reads back what recorderIcon gave.
 */
#include "monitor/TreeRules.h"

#include <algorithm>
#include <string>

#include "app/ConnectionItem.h"
#include "app/Site.h"
#include "app/User.h"
#include "foundation/BitMask.h"
#include "seams/ZeroconfService.h"

namespace monitor {

int recorderIcon(const foundation::BitMask32& cameraMask, bool expanded) {
    // A recorder with a live camera, shown expanded, gives 0 + 2 + 1 = 3. The highest result stays
    // just below kCameraIcon.
    return kRecorderIcon + (cameraMask.isEmpty() ? 0 : 2) + (expanded ? 1 : 0);
}

int cameraIcon(const foundation::BitMask32& cameraMask, int camera) {
    // The range test must come before the cast, which would turn -1 into a huge bit number. Out of
    // range means not live.
    return camera >= 0 && camera < 32 && cameraMask.isSet(static_cast<unsigned>(camera)) ? kLiveCameraIcon
                                                                                         : kCameraIcon;
}

int shownCameras(const app::Site& site) {
    return std::clamp(site.getCameraCount(), 0, app::Site::kCameras);
}

int shownCameras(const ZeroconfService& service) {
    const std::optional<std::string> value = service.txtValue("v");
    return value ? txtCount(value) : 0;
}

TreeMenuState treeMenuState(TreeKind tree, int icon, MainMode mode, std::uint32_t rights) {
    const bool live = mode == MainMode::live;
    bool connect = (rights & (live ? app::User::kRemoteLive : app::User::kRemotePlayback)) != 0;
    if (tree == TreeKind::favorites) {
        connect = connect && live && icon != 1 && icon != 2;
    } else {
        // Icons 2 and 3 are what recorderIcon gives for a mask that is not empty. Camera icons 4
        // and 5 pass, so a camera item can be connected even while it is live.
        connect = connect && icon != 2 && icon != 3;
    }
    const bool editable = tree != TreeKind::discovered && (rights & app::User::kSetup) != 0;
    return {connect, editable, editable};
}

DiscoveredPick pickDiscovered(const ZeroconfService& service, std::optional<int> camera) {
    const bool reachable = !service.resolving() && service.interfaceIndex() != 0;
    // Asked before the warning case, so a camera item of an unreachable recorder stays silent. A
    // camera item of a reachable but unresolved one falls through to the warning.
    if (camera && !reachable) {
        return {DiscoveredPick::Outcome::nothing, nullptr};
    }
    if (!reachable || !service.resolved()) {
        return {DiscoveredPick::Outcome::noSiteInfo, nullptr};
    }
    if (!camera) {
        auto item = std::make_unique<app::ConnectionAutoSiteItem>();
        item->_site = service.site();
        return {DiscoveredPick::Outcome::item, std::move(item)};
    }
    auto item = std::make_unique<app::ConnectionAutoSiteCameraItem>();
    item->_site = service.site();
    item->_siteCamera = *camera;
    return {DiscoveredPick::Outcome::item, std::move(item)};
}

std::unique_ptr<app::ConnectionItem> pickStoredSite(const app::Site& site, std::optional<int> camera) {
    if (!camera) {
        auto item = std::make_unique<app::ConnectionSiteItem>();
        item->_site = site;
        return item;
    }
    auto item = std::make_unique<app::ConnectionSiteCameraItem>();
    item->_site = site;
    item->_siteCamera = *camera;
    return item;
}

}  // namespace monitor
