#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "seams/MessageBoxes.h"
#include "seams/SearchPanels.h"

// The search panels and their dialogs as a test plays them: each records the window's calls as
// lines ("reset(false)", "setEvents(3, true, false)"), answers what the test set, and notifies
// as the real ones do: the calendar panel its day chosen (2304, 256) when it is given a day to
// show, the time table the play (2304, 257) when the moment it reaches lies in a slice. Panels have no
// widget; notices go through the factory's notify.
namespace monitor::testing {

// What the three panels share.
template <class Interface>
class ScriptedSearchPanel : public Interface {
public:
    std::vector<std::string> calls;
    bool calendarNeeded = true;
    foundation::Date selectedDate;
    foundation::DateTime currentDateTime;
    std::vector<std::uint8_t> snapshot;

    bool needsCalendar() const override { return calendarNeeded; }
    void clearSnapshot() override {
        calls.emplace_back("clearSnapshot");
        snapshot.clear();
    }
    void enableReload() override { calls.emplace_back("enableReload"); }
    void reset(bool reloadEnabled) override {
        calls.emplace_back(reloadEnabled ? "reset(true)" : "reset(false)");
        if (!reloadEnabled) {
            calendarNeeded = true;
        }
    }
    foundation::Date getSelectedDate() const override { return selectedDate; }
    foundation::DateTime getCurrentDateTime() const override { return currentDateTime; }
    void bringToTop() override { calls.emplace_back("bringToTop"); }
    void setSnapshot(std::vector<std::uint8_t> encoded) override {
        calls.emplace_back("setSnapshot");
        snapshot = std::move(encoded);
    }
};

class ScriptedCalendarPanel;

class ScriptedTimeTable final : public ITimeTable {
public:
    explicit ScriptedTimeTable(ScriptedCalendarPanel& panel) : _panel(panel) {}

    std::vector<std::string> calls;
    std::vector<TimeSliceEntry> slices;
    int seconds = 60;

    void setTimeSlices(std::vector<TimeSliceEntry> entries, const foundation::Date& day) override;
    void clear() override;
    bool isRecorded(const foundation::DateTime& time, int& row) const override;
    void selectTime(const foundation::DateTime& time) override;
    void goToBeginning() override;
    void goToEnd() override;
    int secondsPerPixel() const override { return seconds; }
    std::uint32_t selectedSection() const override { return _section; }

private:
    // Places the cursor at time, chosen as kind, and notifies the play when a slice holds it.
    void reach(const foundation::DateTime& time, int kind);

    ScriptedCalendarPanel& _panel;
    std::uint32_t _section = 0;
};

class ScriptedCalendarPanel final : public ScriptedSearchPanel<ICalendarSearchPanel> {
public:
    explicit ScriptedCalendarPanel(std::function<void(int code)> notifier) : notify(std::move(notifier)) {}

    std::function<void(int code)> notify;
    std::set<foundation::Date> days;
    foundation::DateTime selectedDateTime;
    int kind = kBeginning;
    bool goToTimeEnabled = false;
    ScriptedTimeTable table{*this};

    void setRecordedDays(std::set<foundation::Date> recorded, const foundation::Date& dayToShow) override;
    foundation::DateTime getSelectedDateTime() const override { return selectedDateTime; }
    int selectionKind() const override { return kind; }
    void enableGoToTime(bool enabled) override { goToTimeEnabled = enabled; }
    ITimeTable& timeTable() override { return table; }
};

class ScriptedEventPanel final : public ScriptedSearchPanel<IEventSearchPanel> {
public:
    std::set<foundation::Date> dates;
    int cameraCount = -1;
    std::vector<EventEntry> events;
    std::uint32_t channelMask = 0;
    std::uint32_t eventMask = 0;
    int row = -1;

    void setDates(std::set<foundation::Date> days) override;
    void setCameraCount(int count) override { cameraCount = count; }
    void setEvents(std::vector<EventEntry> entries, bool enableNext, bool enablePrevious) override;
    std::uint32_t getChannelMask() const override { return channelMask; }
    std::uint32_t getEventMask() const override { return eventMask; }
    int selectedRow() const override { return row; }
};

class ScriptedTextInSearchPanel final : public ScriptedSearchPanel<ITextInSearchPanel> {
public:
    std::set<foundation::Date> dates;
    std::vector<TextInEntry> textIns;
    std::vector<std::string> searchTexts;
    int row = -1;

    void setDates(std::set<foundation::Date> days) override;
    void setTextIns(std::vector<TextInEntry> entries, bool enableNext, bool enablePrevious) override;
    std::vector<std::string> getSearchTexts() const override { return searchTexts; }
    int selectedRow() const override { return row; }
};

// Opens at runModal and stays open until close(); records each percent with the thread it
// came on. Its cancel asks as the real one does and posts the window's backup-cancel message.
class ScriptedSavingDialog final : public ISavingDialog {
public:
    explicit ScriptedSavingDialog(platform::IUiLoop& loop) : _loop(loop) {}

    std::vector<std::string> calls;
    std::vector<int> progress;
    std::vector<std::thread::id> progressThreads;
    int kind = -1;
    bool open = false;

    void setKind(int value) override { kind = value; }
    void runModal() override;
    bool isOpen() const override { return open; }
    void setProgress(int percent) override;
    void finish(std::string_view secondLineKey, bool completed, std::string_view resultLineKey) override;

    void close() { open = false; }
    // The operator's Cancel: "IDS_CONFIRM_STOP_SAVING" asked through boxes; Yes posts the cancel.
    void cancel(MessageBoxes& boxes);

private:
    platform::IUiLoop& _loop;
};

class ScriptedGotoTimeDialog final : public IGotoTimeDialog {
public:
    explicit ScriptedGotoTimeDialog(std::optional<foundation::DateTime> answer) : _answer(answer) {}
    bool runModal() override { return _answer.has_value(); }
    foundation::DateTime getDateTime() const override { return _answer.value_or(foundation::DateTime()); }

private:
    std::optional<foundation::DateTime> _answer;
};

// Makes one panel of each kind, kept here, and hands the window its saving dialog and the
// go-to-time dialogs the test queued.
class ScriptedPanelFactory final : public IPanelFactory {
public:
    // Delivers a panel's notice (panel id, code) to the window; unset: notices go nowhere.
    std::function<void(int panelId, int code)> notify;

    ScriptedCalendarPanel calendar{[this](int code) {
        if (notify) {
            notify(static_cast<int>(SearchPanelId::calendar), code);
        }
    }};
    ScriptedEventPanel event;
    ScriptedTextInSearchPanel textIn;
    // The saving dialog last made; it belongs to the window.
    ScriptedSavingDialog* saving = nullptr;
    // The next go-to-time dialog's answer: a time for OK, nothing for Cancel.
    std::deque<std::optional<foundation::DateTime>> gotoAnswers;
    std::vector<foundation::Date> gotoDays;

    HostedPanel<ICalendarSearchPanel> createCalendarSearchPanel(QWidget* parent,
                                                                platform::IUiLoop& loop) override;
    HostedPanel<IEventSearchPanel> createEventSearchPanel(QWidget* parent, platform::IUiLoop& loop) override;
    HostedPanel<ITextInSearchPanel> createTextInSearchPanel(QWidget* parent,
                                                            platform::IUiLoop& loop) override;
    std::unique_ptr<ISavingDialog> createSavingDialog(QWidget* centreOver, platform::IUiLoop& loop) override;
    std::unique_ptr<IGotoTimeDialog> createGotoTimeDialog(QWidget* parent,
                                                          const foundation::Date& day) override;
};

}  // namespace monitor::testing
