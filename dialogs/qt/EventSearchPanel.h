#pragma once

#include <array>
#include <memory>
#include <vector>

#include "app/ui/Buttons.h"
#include "app/ui/DropBox.h"
#include "app/ui/Lists.h"
#include "dialogs/SearchChoices.h"
#include "dialogs/qt/SearchPanel.h"

namespace monitor {

// The search panel (id 2305) that finds recorded events: a day out of the days with events
// (4096), event types and cameras as check boxes, and the recorder's answer a page at a time in
// the result list (4097). It only collects choices and shows answers: its notices are 512 search,
// 513 next page, 514 previous page, 515 reload and 516 a result row's selection changed; the main
// window asks the control and keeps the control's object of each row it hands over. The G-sensor
// box is hidden, and stays unchecked and disabled, in an edition without G-sensor events.
class EventSearchPanel final : public SearchPanelOf<IEventSearchPanel> {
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
    static constexpr int kDateBoxId = 4096;
    static constexpr int kResultListId = 4097;
    static constexpr int kResultListLeft = 504;

    EventSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf, const app::StringTable& texts,
                     app::Setup& setup, bool gSensorEvents);
    ~EventSearchPanel() override;

    void create(int x, int y, int width, int height, QWidget* parent, int id) override;

    // ISearchPanel
    void enableReload() override;
    void reset(bool reloadEnabled) override;
    foundation::Date getSelectedDate() const override;
    foundation::DateTime getCurrentDateTime() const override;

    // IEventSearchPanel
    void setDates(std::set<foundation::Date> days) override;
    void setCameraCount(int count) override;
    void setEvents(std::vector<EventEntry> entries, bool enableNext, bool enablePrevious) override;
    std::uint32_t getChannelMask() const override;
    std::uint32_t getEventMask() const override;
    int selectedRow() const override;

    app::DropBox& dateBox() { return _dateBox; }
    app::ListBox& resultList() { return _results; }
    app::ImageButton& searchButton() { return _search; }
    app::ImageButton& nextButton() { return _next; }
    app::ImageButton& previousButton() { return _previous; }
    app::ImageButton& reloadButton() { return _reload; }
    app::ImageCheckBox& allBox() { return _all; }
    // Camera n, 1 to 16.
    app::ImageCheckBox& cameraBox(int camera) { return _cameras.at(static_cast<std::size_t>(camera - 1)); }
    app::ImageCheckBox& typeBox(EventType type) { return _types.at(static_cast<std::size_t>(type)); }

protected:
    void paintTexts(QPainter& painter) override;
    void retext() override;
    void onCommand(int id) override;
    void onChildNotify(int id, int code) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The date box's rule: types, cameras up to the count and the all box with a date.
    void applyDateRule();
    void updateSearchButton();
    std::array<bool, kEventCameraBoxes> camerasChecked() const;
    std::array<bool, kEventTypes> typesChecked() const;
    void clearRows();

    bool _gSensorEvents;
    app::DropBox _dateBox;
    app::ListBox _results;
    app::ImageButton _search;
    app::ImageButton _next;
    app::ImageButton _previous;
    app::ImageButton _reload;
    app::ImageCheckBox _all;
    std::array<app::ImageCheckBox, kEventCameraBoxes> _cameras;
    std::array<app::ImageCheckBox, kEventTypes> _types;
    std::vector<EventEntry> _entries;
    int _cameraCount = 0;
    bool _filling = false;  // the panel itself changes the rows: no 516
};

}  // namespace monitor
