#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace app {
class Favorite;
class Site;
}  // namespace app

// The panels and trees the main window hosts, as the window sees them: each later panel plugs
// its class in behind one of these, and until then a placeholder fills the slot. Every call
// comes from the UI thread unless it says otherwise.
namespace monitor {

// The site tree.
class ISiteTree {
public:
    virtual ~ISiteTree() = default;
    // Sets the icons of the site's item and of its cameras from the site's connection state.
    virtual void showConnectionState(const app::Site& site) = 0;
};

// The favorite tree.
class IFavoriteTree {
public:
    virtual ~IFavoriteTree() = default;
    virtual void setFavoriteActive(const app::Favorite& favorite, bool active) = 0;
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
    // New lines at the bottom when forward, at the top when playing backward.
    virtual void setOrder(bool forward) = 0;
    // A text-in line of the playback; before and after mark a transaction's first and last line.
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
    // The playback speed, 1 normal and 2 to 32 fast.
    virtual void fastPlay(int speed) = 0;
    virtual void removePolyline() = 0;
    // Empties the four texts and repaints them.
    virtual void clearTexts() = 0;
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
