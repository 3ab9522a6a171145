#pragma once

#include <array>
#include <memory>
#include <vector>

#include "app/ui/Buttons.h"
#include "dialogs/SearchChoices.h"
#include "dialogs/qt/ResultSearchPanel.h"

namespace dialogs {

// The search panel (id 2305) that finds recorded events: a day out of the days with events
// (4096), event types and cameras as check boxes, and the recorder's answer a page at a time in
// the result list (4097). It only collects choices and shows answers: its notices are 512 search,
// 513 next page, 514 previous page, 515 reload and 516 a result row's selection changed; the main
// window asks the control and keeps the control's object of each row it hands over. The G-sensor
// box is hidden, and stays unchecked and disabled, in an edition without G-sensor events.
class EventSearchPanel final : public ResultSearchPanelOf<monitor::IEventSearchPanel> {
public:
    static constexpr int kPanelId = 2305;
    static constexpr int kCloseBit = 2;
    static constexpr int kSearchId = 289;
    static constexpr int kNextId = 290;
    static constexpr int kPreviousId = 291;
    static constexpr int kReloadId = 292;
    static constexpr int kAllBoxId = 512;
    static constexpr int kFirstCameraBoxId = 513;
    static constexpr int kFirstTypeBoxId = 529;
    static constexpr int kLastTypeBoxId = 534;
    static constexpr int kResultListId = 4097;

    EventSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf, const app::StringTable& texts,
                     app::Setup& setup, bool gSensorEvents);
    ~EventSearchPanel() override;

    void create(int x, int y, int width, int height, QWidget* parent, int id) override;

    void reset(bool reloadEnabled) override;

    // IEventSearchPanel
    void setCameraCount(int count) override;
    void setEvents(std::vector<monitor::EventEntry> entries, bool enableNext, bool enablePrevious) override;
    std::uint32_t getChannelMask() const override;
    std::uint32_t getEventMask() const override;

    app::ImageButton& searchButton() { return _search; }
    app::ImageCheckBox& allBox() { return _all; }
    // Camera n, 1 to 16.
    app::ImageCheckBox& cameraBox(int camera) { return _cameras.at(static_cast<std::size_t>(camera - 1)); }
    app::ImageCheckBox& typeBox(EventType type) { return _types.at(static_cast<std::size_t>(type)); }

protected:
    void paintTexts(QPainter& painter) override;
    void retext() override;
    void onCommand(int id) override;
    void onChildNotify(int id, int code) override;

private:
    // The date box's rule: types, cameras up to the count and the all box with a date.
    void applyDateRule();
    void updateSearchButton();
    std::array<bool, kEventCameraBoxes> camerasChecked() const;
    std::array<bool, kEventTypes> typesChecked() const;

    bool _gSensorEvents;
    app::ImageButton _search;
    app::ImageCheckBox _all;
    std::array<app::ImageCheckBox, kEventCameraBoxes> _cameras;
    std::array<app::ImageCheckBox, kEventTypes> _types;
    int _cameraCount = 0;
};

}  // namespace dialogs
