#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/Date.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"
#include "seams/PanelSlots.h"

class QWidget;

namespace platform {
class IUiLoop;
}

// The search panels, the go-to-time dialog and the saving dialog as the main window calls them.
// The panels never reach the control: they notify the window (ids 2304 to 2306, codes 256 to
// 260, 512 to 516 and 768 to 772) and the window hands them the control's answers as plain
// values. No type of the control crosses these interfaces. Every call comes from the UI thread.
namespace monitor {

// ---- What the panels tell the window

// The panels' window ids, which their notifications carry.
enum class SearchPanelId : std::uint32_t {
    calendar = 2304,
    event = 2305,
    textIn = 2306,
};

// The notification codes: each becomes one request to the control.
enum class SearchNotifyCode : std::uint32_t {
    calendarDayChosen = 256,
    calendarPlay = 257,
    calendarReload = 258,
    calendarGoToTime = 259,
    calendarNotFound = 260,
    eventSearch = 512,
    eventNext = 513,
    eventPrevious = 514,
    eventReload = 515,
    eventJump = 516,
    textInSearch = 768,
    textInNext = 769,
    textInPrevious = 770,
    textInReload = 771,
    textInJump = 772,
};

// ---- The values the window builds from the control's arrays

// One recorded stretch of a day.
struct TimeSliceEntry {
    std::uint32_t sectionId = 0;
    foundation::Interval interval;
    foundation::BitMask32 cameras;
    bool operator==(const TimeSliceEntry&) const = default;
};

// One event of a result page. The window keeps the control's object of each row it handed over
// and finds it again by the panel's selected row.
struct EventEntry {
    std::uint8_t icon = 0;  // eventIcon of the event's type
    foundation::DateTime time;
    std::uint32_t id = 0;
    bool operator==(const EventEntry&) const = default;
};

// One text-in line of a result page, kept by the window as events are.
struct TextInEntry {
    foundation::BitMask32 cameras;
    foundation::DateTime time;
    std::string text;
    bool operator==(const TextInEntry&) const = default;
};

// ---- The panels

// What the three search panels share.
class ISearchPanel {
public:
    virtual ~ISearchPanel() = default;
    // True from creation, after a reset with false, until the panel's list of days arrives.
    virtual bool needsCalendar() const = 0;
    virtual void clearSnapshot() = 0;
    virtual void enableReload() = 0;
    // Empties the panel and disables it; only the reload button is enabled when reloadEnabled.
    // The panel needs its calendar again exactly when reloadEnabled is false.
    virtual void reset(bool reloadEnabled) = 0;
    // The day the panel is set to; unset when none.
    virtual foundation::Date getSelectedDate() const = 0;
    // The exact moment the panel stands at; its time is unset when it has none.
    virtual foundation::DateTime getCurrentDateTime() const = 0;
    // Raises the panel above the other two, shows it and redraws it at once.
    virtual void bringToTop() = 0;
    // The preview picture of a started playback, as the control encoded it; the panel decodes
    // it and keeps its own copy.
    virtual void setSnapshot(std::vector<std::uint8_t> encoded) = 0;
};

// The calendar panel's recording time table.
class ITimeTable {
public:
    virtual ~ITimeTable() = default;
    virtual void setTimeSlices(std::vector<TimeSliceEntry> entries, const foundation::Date& day) = 0;
    virtual void clear() = 0;
    // Whether time lies in a recorded stretch, and in which row.
    virtual bool isRecorded(const foundation::DateTime& time, int& row) const = 0;
    // Each of these moves the cursor and, when the moment it reaches is recorded, makes the
    // calendar panel notify code 257 (play).
    virtual void selectTime(const foundation::DateTime& time) = 0;
    virtual void goToBeginning() = 0;
    virtual void goToEnd() = 0;
    // 180, 60, 30, 10 or 5 by zoom level.
    virtual int secondsPerPixel() const = 0;
    virtual std::uint32_t selectedSection() const = 0;
};

class ICalendarSearchPanel : public ISearchPanel {
public:
    // How the panel's current position was chosen (selectionKind).
    static constexpr int kBeginning = 0;
    static constexpr int kEnd = 1;
    static constexpr int kSection = 2;
    static constexpr int kGoToTime = 3;

    // The recorded days and the day to show (unset for none).
    virtual void setRecordedDays(std::set<foundation::Date> days, const foundation::Date& dayToShow) = 0;
    // The chosen day with the time table's cursor rounded down to the zoom step.
    virtual foundation::DateTime getSelectedDateTime() const = 0;
    virtual int selectionKind() const = 0;
    virtual void enableGoToTime(bool enabled) = 0;
    virtual ITimeTable& timeTable() = 0;
};

class IEventSearchPanel : public ISearchPanel {
public:
    virtual void setDates(std::set<foundation::Date> days) = 0;
    // The cameras offered: boxes up to count are enabled.
    virtual void setCameraCount(int count) = 0;
    // A result page; the panel's next-results button follows enableNext and its previous-results
    // button enablePrevious. The window passes the recorder's hasPrevious as enableNext.
    virtual void setEvents(std::vector<EventEntry> entries, bool enableNext, bool enablePrevious) = 0;
    // Bit i for camera i + 1.
    virtual std::uint32_t getChannelMask() const = 0;
    // Motion 0x01, sensor 0x02, video loss 0x04, text-in 0x08, panic 0x10, G-sensor 0x20.
    virtual std::uint32_t getEventMask() const = 0;
    // The last selected row of the result list; -1 for none.
    virtual int selectedRow() const = 0;
};

class ITextInSearchPanel : public ISearchPanel {
public:
    virtual void setDates(std::set<foundation::Date> days) = 0;
    // As IEventSearchPanel::setEvents.
    virtual void setTextIns(std::vector<TextInEntry> entries, bool enableNext, bool enablePrevious) = 0;
    // The texts to search for, in list order.
    virtual std::vector<std::string> getSearchTexts() const = 0;
    virtual int selectedRow() const = 0;
};

// ---- The dialogs

// The go-to-time dialog, made for one run with the day it asks a time on.
class IGotoTimeDialog {
public:
    virtual ~IGotoTimeDialog() = default;
    // True for OK.
    virtual bool runModal() = 0;
    // The day with the chosen time.
    virtual foundation::DateTime getDateTime() const = 0;
};

// The saving dialog, a member of the main window, shown modally for each backup. Its cancel,
// once the operator confirms it, posts the window's backup-cancel message (WM_USER+285) itself.
class ISavingDialog {
public:
    virtual ~ISavingDialog() = default;
    // 0 MP4 file, 1 storage-format file: the dialog's first line.
    virtual void setKind(int kind) = 0;
    // Shows the dialog and returns when the operator closes it.
    virtual void runModal() = 0;
    virtual bool isOpen() const = 0;
    // 0..100; ignored while the dialog is not open.
    virtual void setProgress(int percent) = 0;
    // The result: a completed backup first shows 100 %; the cancel button gives way to the close
    // button; the lines show the keys' language texts, an empty second-line key an empty line.
    virtual void finish(std::string_view secondLineKey, bool completed, std::string_view resultLineKey) = 0;
};

// Makes the panels and dialogs the window hosts: the dialogs' own in the program, scripted forms
// in tests. A hosted panel lives as long as its widget, a
// child of parent (a panel without a widget, as in tests, as long as its factory); the dialogs
// belong to the caller.
class IPanelFactory {
public:
    virtual ~IPanelFactory() = default;
    virtual HostedPanel<ICalendarSearchPanel> createCalendarSearchPanel(QWidget* parent,
                                                                        platform::IUiLoop& loop) = 0;
    virtual HostedPanel<IEventSearchPanel> createEventSearchPanel(QWidget* parent,
                                                                  platform::IUiLoop& loop) = 0;
    virtual HostedPanel<ITextInSearchPanel> createTextInSearchPanel(QWidget* parent,
                                                                    platform::IUiLoop& loop) = 0;
    // Centred over centreOver when it opens; it posts its cancel through loop.
    virtual std::unique_ptr<ISavingDialog> createSavingDialog(QWidget* centreOver,
                                                              platform::IUiLoop& loop) = 0;
    virtual std::unique_ptr<IGotoTimeDialog> createGotoTimeDialog(QWidget* parent,
                                                                  const foundation::Date& day) = 0;
};

}  // namespace monitor
