#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "monitor/MainMode.h"

namespace app {
class ConnectionItem;
class Site;
}  // namespace app
namespace foundation {
class BitMask32;
}  // namespace foundation

// The rules the site, favorite and discovered-recorder trees share, without their windows:
// the icon of each item, which commands of an item's menu are grayed, how many camera items a
// recorder shows, and which connection item an item stands for when it is connected or
// dragged. A root item is a recorder (or favorite) item and its children are camera items,
// whatever the number of children.
namespace monitor {

class ZeroconfService;

enum class TreeKind { sites, favorites, discovered };

// Icon indexes of the site and discovered trees' image list.
inline constexpr int kRecorderIcon = 0;    // + 1 expanded, + 2 with a live camera
inline constexpr int kCameraIcon = 4;      // not shown live
inline constexpr int kLiveCameraIcon = 5;  // shown live
// Of the favorite tree's: 0 not active, 1 active (2 counts as active too).
inline constexpr int kFavoriteActiveIcon = 1;

// (camera mask not empty ? 2 : 0) + (expanded ? 1 : 0).
int recorderIcon(const foundation::BitMask32& cameraMask, bool expanded);
// 5 when bit camera of the mask is set, else 4.
int cameraIcon(const foundation::BitMask32& cameraMask, int camera);

// The camera items a stored site shows: its camera count held to 0..16, since a site holds 16
// camera names.
int shownCameras(const app::Site& site);
// The camera items a resolved discovered recorder shows: its TXT value "v", 0 when missing,
// held to 0..16.
int shownCameras(const ZeroconfService& service);

// Which commands of an item's menu (Connect, Edit, Remove) can be chosen.
struct TreeMenuState {
    bool connect = false;
    bool edit = false;
    bool remove = false;
};
// Connect is grayed for a recorder already showing live cameras (icon 2 or 3), for an active
// favorite (icon 1 or 2) or any favorite outside live mode, and for a user without the right of
// the window's mode (live: Remote Live, playback: Remote Playback). Edit and Remove are grayed
// without the Setup right, and always in the discovered tree.
TreeMenuState treeMenuState(TreeKind tree, int icon, MainMode mode, std::uint32_t rights);

// What connecting or dragging a discovered recorder's item gives.
struct DiscoveredPick {
    enum class Outcome {
        item,        // the connection item below
        noSiteInfo,  // the warning "IDS_NO_GAIN_SITEINFO": nothing is connected or dragged
        nothing,     // nothing, silently
    };
    Outcome outcome = Outcome::nothing;
    std::unique_ptr<app::ConnectionItem> item;
};
// camera: none for the recorder item (kind 1), else the camera item's index (kind 5). A
// recorder being resolved, without an interface index or never resolved gives the warning; a
// camera item whose recorder is being resolved or has no interface index gives nothing.
DiscoveredPick pickDiscovered(const ZeroconfService& service, std::optional<int> camera);

// A stored site's item: kind 0 (date unset) for the recorder item, kind 4 with the site camera
// for a camera item.
std::unique_ptr<app::ConnectionItem> pickStoredSite(const app::Site& site, std::optional<int> camera);

}  // namespace monitor
