#pragma once

#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "monitor/PanelSlots.h"

namespace monitor {

// Stands in for a panel or tree whose issue has not landed: an empty widget where the panel
// goes, and every call the window makes of it written down by name, in order. postSentence
// may come from the control's playback media thread; the rest from the UI thread.
class PanelPlaceholder final : public QWidget,
                               public ISiteTree,
                               public IFavoriteTree,
                               public IDiscoveredTree,
                               public IDvrPanel,
                               public IPtzPanel,
                               public ITextInPanel,
                               public IGpsPanel {
public:
    // name: the panel's, for the widget's object name.
    explicit PanelPlaceholder(std::string_view name, QWidget* parent = nullptr);

    // The calls so far, one name each.
    std::vector<std::string> calls() const;

    void showConnectionState(const app::Site& site) override;
    std::optional<TreeRecordItem> selectedSite() override;
    void setFavoriteActive(const app::Favorite& favorite, bool active) override;
    std::optional<TreeRecordItem> selectedFavorite() override;
    std::optional<app::Site> findSite(std::string_view siteId) override;
    void updateSiteState(const app::Site& site) override;
    void setSiteInfo(std::string_view siteName, std::string_view address, std::string_view description,
                     std::string_view version, const std::vector<std::string>& cameraNames) override;
    void clearSiteInfo() override;
    void updateVideoLoss(int count, std::uint32_t mask) override;
    void updateMotion(int count, std::uint32_t mask) override;
    void updateSensors(int count, std::uint32_t mask) override;
    void updateAlarms(int count, std::uint32_t mask) override;
    void setSiteInfo(std::string_view siteName, std::string_view address, std::string_view description,
                     std::string_view cameraText) override;
    void clear() override;
    void setPresetLabels(const std::vector<std::string>& labels) override;
    void reset() override;
    void setSuppressed(bool suppressed) override;
    void setJumpRequested(bool requested) override;
    void setOrder(bool forward) override;
    void addLine(std::string_view text, bool before, bool after) override;
    void postSentence(std::string_view sentence) override;
    void initMap() override;
    void setSkipNextMove(bool skip) override;
    void setToDirection(std::int32_t direction) override;
    void fastPlay(std::int32_t speed) override;
    void removePolyline() override;
    void clearTexts() override;
    void setCentreOnNextFix() override;

private:
    void record(const char* call);

    mutable foundation::LeafMutex _mutex;
    std::vector<std::string> _calls GUARDED_BY(_mutex);
};

// A slot filled by a placeholder.
template <class Interface>
HostedPanel<Interface> placeholderSlot(PanelPlaceholder* placeholder) {
    return {placeholder, placeholder};
}

}  // namespace monitor
