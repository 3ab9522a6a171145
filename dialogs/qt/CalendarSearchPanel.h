#pragma once

#include <memory>

#include "app/ui/Buttons.h"
#include "app/ui/PopupMenu.h"
#include "dialogs/qt/Calendar.h"
#include "dialogs/qt/SearchPanel.h"
#include "dialogs/qt/TimeTable.h"

namespace dialogs {

// The search panel (id 2304) that finds recordings by day: the month calendar (4096) marks the
// recorded days, the time table (4097) shows the chosen day, and a hit there becomes a play
// request for exactly one recording section (notice 257), chosen by chooseSection and, when
// several overlap a click or a selected time, by the operator from the section menu. Its
// notices: 256 a day was chosen, 257 play, 258 reload, 259 go to a time, 260 nothing found.
class CalendarSearchPanel final : public SearchPanelOf<monitor::ICalendarSearchPanel> {
public:
    static constexpr int kPanelId = 2304;
    static constexpr int kCloseBit = 1;
    static constexpr int kPreviousMonthId = 289;
    static constexpr int kNextMonthId = 290;
    static constexpr int kReloadId = 291;
    static constexpr int kGoToTimeId = 292;
    static constexpr int kCalendarId = 4096;
    static constexpr int kTimeTableId = 4097;
    static constexpr int kMonthRepeat = 200;
    static constexpr int kSectionMenuAlignment = 0x12;
    static constexpr QRect kTitleRect{39, 3, 100, 22};
    static constexpr QRect kSelectedTimeRect{182, 25, 57, 21};

    CalendarSearchPanel(platform::IUiLoop& loop, const app::Lnf* lnf, const app::StringTable& texts,
                        app::Setup& setup);
    ~CalendarSearchPanel() override;

    void create(int x, int y, int width, int height, QWidget* parent, int id) override;

    // ISearchPanel
    void clearSnapshot() override;
    void enableReload() override;
    void reset(bool reloadEnabled) override;
    foundation::Date getSelectedDate() const override;
    foundation::DateTime getCurrentDateTime() const override;

    // ICalendarSearchPanel
    void setRecordedDays(std::set<foundation::Date> days, const foundation::Date& dayToShow) override;
    foundation::DateTime getSelectedDateTime() const override;
    int selectionKind() const override { return _selectionKind; }
    void enableGoToTime(bool enabled) override;
    monitor::ITimeTable& timeTable() override { return _timeTable; }

    TimeTable& table() { return _timeTable; }
    Calendar& calendar() { return _calendar; }
    app::PopupMenu& sectionMenu() { return *_sectionMenu; }
    app::ImageButton& previousMonthButton() { return _previousMonth; }
    app::ImageButton& nextMonthButton() { return _nextMonth; }
    app::ImageButton& reloadButton() { return _reload; }
    app::ImageButton& goToTimeButton() { return _goTo; }
    const foundation::Time& selectedTime() const { return _selectedTime; }
    // The title's text: the shown month in the display's month-year pattern.
    QString titleText() const;

protected:
    void paintTexts(QPainter& painter) override;
    void retext() override;
    void onCommand(int id) override;
    void onChildNotify(int id, int code) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void onTableRecord(const TimeTableRecord& record);
    // The operator's pick among candidates, or 0 when the menu was dismissed.
    std::uint32_t askSection(const TimeTableRecord& record, const std::vector<std::uint32_t>& candidates);
    void stepMonth(bool forward);

    app::ImageButton _previousMonth;
    app::ImageButton _nextMonth;
    app::ImageButton _reload;
    app::ImageButton _goTo;
    Calendar _calendar;
    TimeTable _timeTable;
    std::unique_ptr<app::PopupMenu> _sectionMenu;
    foundation::Time _selectedTime;
    int _selectionKind = kSection;
    std::array<QString, 7> _weekdays;
};

}  // namespace dialogs
