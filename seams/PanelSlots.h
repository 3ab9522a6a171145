#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/UniqueID.h"

class QWidget;

namespace app {
class Favorite;
class Site;
}  // namespace app

// The panels and trees the main window hosts, as the window sees them: each panel's class plugs
// in behind one of these, and tests put their scripted forms in its place. Every call comes from
// the UI thread unless it says otherwise.
namespace monitor {

// A tree's item that stands for a stored record: the record's identifier and the item's text.
struct TreeRecordItem {
    foundation::UniqueID id;
    std::string label;
};

// The site tree.
class ISiteTree {
public:
    virtual ~ISiteTree() = default;
    // Sets the icons of the site's item and of its cameras from the site's connection state.
    virtual void showConnectionState(const app::Site& site) = 0;
    // The selected site item; nothing when no item, or one of a site's cameras, is selected.
    virtual std::optional<TreeRecordItem> selectedSite() = 0;
};

// The favorite tree.
class IFavoriteTree {
public:
    virtual ~IFavoriteTree() = default;
    virtual void setFavoriteActive(const app::Favorite& favorite, bool active) = 0;
    // The selected favorite item; nothing when none is selected.
    virtual std::optional<TreeRecordItem> selectedFavorite() = 0;
};

// The tree of recorders found on the local network.
class IDiscoveredTree {
public:
    virtual ~IDiscoveredTree() = default;
    // A copy of the site of the resolved recorder with this site identifier, if any.
    virtual std::optional<app::Site> findSite(std::string_view siteId) = 0;
    // Copies the site's record into the resolved recorder of the same identifier.
    virtual void updateSiteState(const app::Site& site) = 0;
};

// The DVR status panel.
class IDvrPanel {
public:
    virtual ~IDvrPanel() = default;
    virtual void setSiteInfo(std::string_view siteName, std::string_view address,
                             std::string_view description, std::string_view version,
                             const std::vector<std::string>& cameraNames) = 0;
    virtual void clearSiteInfo() = 0;
    // One column of the recorder's status, in this order after every fetch: count is the
    // recorder's number of cameras, cameras, sensor inputs and alarm outputs; bit n of mask is
    // row n.
    virtual void updateVideoLoss(int count, std::uint32_t mask) = 0;
    virtual void updateMotion(int count, std::uint32_t mask) = 0;
    virtual void updateSensors(int count, std::uint32_t mask) = 0;
    virtual void updateAlarms(int count, std::uint32_t mask) = 0;
};

// The PTZ panel.
class IPtzPanel {
public:
    virtual ~IPtzPanel() = default;
    virtual void setSiteInfo(std::string_view siteName, std::string_view address,
                             std::string_view description, std::string_view cameraText) = 0;
    virtual void clear() = 0;
    virtual void setPresetLabels(const std::vector<std::string>& labels) = 0;
};

// The text-in panel.
class ITextInPanel {
public:
    virtual ~ITextInPanel() = default;
    virtual void setSiteInfo(std::string_view siteName, std::string_view address,
                             std::string_view description, std::string_view cameraText) = 0;
    virtual void clearSiteInfo() = 0;
    virtual void reset() = 0;
    virtual void setSuppressed(bool suppressed) = 0;
    virtual void setJumpRequested(bool requested) = 0;
    // At every play command: true for forward play. A changed order empties the list; the list
    // follows the newest line again in any case.
    virtual void setOrder(bool forward) = 0;
    // A text-in line of the playback camera, on the UI thread; before and after are bits 0 and 1
    // of the record's flags (a separator above, below).
    virtual void addLine(std::string_view text, bool before, bool after) = 0;
};

// The map panel.
class IGpsPanel {
public:
    virtual ~IGpsPanel() = default;
    // From the control's playback media thread: converts and posts the sentence to the panel's
    // own thread; it touches no widget.
    virtual void postSentence(std::string_view sentence) = 0;
    virtual void initMap() = 0;
    virtual void setSkipNextMove(bool skip) = 0;
    // 0 backward, 1 forward, 2 paused.
    virtual void setToDirection(std::int32_t direction) = 0;
    // The playback speed, 1 to 32, at every play start.
    virtual void fastPlay(std::int32_t speed) = 0;
    // Clears the page's trail.
    virtual void removePolyline() = 0;
    // Empties the four texts of the info box.
    virtual void clearTexts() = 0;
    // The next fix centres the map (playback start, disconnection).
    virtual void setCentreOnNextFix() = 0;
};

// A slot's occupant: the interface the window calls and the widget it lays out (null for a
// panel without a window, as in tests). Both belong to whoever filled the slot.
template <class Interface>
struct HostedPanel {
    Interface* panel = nullptr;
    QWidget* widget = nullptr;

    explicit operator bool() const { return panel != nullptr; }
    Interface* operator->() const { return panel; }
};

}  // namespace monitor
