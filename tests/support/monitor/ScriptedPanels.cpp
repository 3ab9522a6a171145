/*
 * Plays the search panels, their time table and the dialogs for a test, which sets their fields
 * beforehand and reads what the window did to them afterwards. Data from the window is moved into
 * public fields, and notices go back by two ways. The time table writes the moment it reaches into
 * its calendar panel and then fires that panel's notify, while the saving dialog posts its cancel
 * to the UI loop. The factory lends out panels it owns itself but gives the dialogs away.
 */
#include "tests/support/monitor/ScriptedPanels.h"

#include "platform/UiLoop.h"
#include "seams/MainMessages.h"

namespace monitor::testing {

namespace {

std::string flags(bool a, bool b) {
    return std::string(a ? "true" : "false") + ", " + (b ? "true" : "false");
}

}  // namespace

// Slices stay in the order given, and that order decides the row numbers and which slice counts as
// first or last. The size is logged before the move empties the list.
void ScriptedTimeTable::setTimeSlices(std::vector<TimeSliceEntry> entries, const foundation::Date&) {
    calls.push_back("setTimeSlices(" + std::to_string(entries.size()) + ")");
    slices = std::move(entries);
}

// The section last reached and the panel's times survive this, so selectedSection() still answers
// the old section.
void ScriptedTimeTable::clear() {
    calls.emplace_back("clear");
    slices.clear();
}

// The first slice that holds the time wins where several do. The row is written on a miss too, as
// -1.
bool ScriptedTimeTable::isRecorded(const foundation::DateTime& time, int& row) const {
    for (std::size_t i = 0; i < slices.size(); ++i) {
        if (slices[i].interval.contains(time)) {
            row = static_cast<int>(i);
            return true;
        }
    }
    row = -1;
    return false;
}

void ScriptedTimeTable::reach(const foundation::DateTime& time, int kind) {
    int row = -1;
    if (!isRecorded(time, row)) {
        return;
    }
    // Everything the listener may ask for is set before notify, which runs it directly; notifying
    // earlier would show it the previous section and time.
    _section = slices[static_cast<std::size_t>(row)].sectionId;
    _panel.kind = kind;
    _panel.currentDateTime = time;
    _panel.selectedDateTime = time;
    if (_panel.notify) {
        _panel.notify(static_cast<int>(SearchNotifyCode::calendarPlay));
    }
}

void ScriptedTimeTable::selectTime(const foundation::DateTime& time) {
    calls.emplace_back("selectTime");
    reach(time, ICalendarSearchPanel::kGoToTime);
}

void ScriptedTimeTable::goToBeginning() {
    calls.emplace_back("goToBeginning");
    if (!slices.empty()) {
        reach(slices.front().interval.from(), ICalendarSearchPanel::kBeginning);
    }
}

// The end moment is looked up again in reach, so play is notified only if a slice's contains()
// accepts it, and the section is that of the first slice that does.
void ScriptedTimeTable::goToEnd() {
    calls.emplace_back("goToEnd");
    if (!slices.empty()) {
        reach(slices.back().interval.to(), ICalendarSearchPanel::kEnd);
    }
}

void ScriptedCalendarPanel::setRecordedDays(std::set<foundation::Date> recorded,
                                            const foundation::Date& dayToShow) {
    calls.push_back("setRecordedDays(" + std::to_string(recorded.size()) + ")");
    days = std::move(recorded);
    // From here needsCalendar() answers false until a reset(false) sets it again.
    calendarNeeded = false;
    selectedDate = dayToShow;
    currentDateTime = dayToShow.isUnset() ? foundation::DateTime()
                                          : foundation::DateTime(dayToShow, foundation::Time(0, 0, 0));
    // As the real panel: a day shown is a day chosen.
    if (!dayToShow.isUnset() && notify) {
        notify(static_cast<int>(SearchNotifyCode::calendarDayChosen));
    }
}

void ScriptedEventPanel::setDates(std::set<foundation::Date> days) {
    calls.push_back("setDates(" + std::to_string(days.size()) + ")");
    dates = std::move(days);
    calendarNeeded = false;
    if (!dates.empty()) {
        // The set is sorted, so its last element is the greatest date. An empty set keeps the date
        // selected before, and unlike the calendar panel this one sends no notice.
        selectedDate = *dates.rbegin();
    }
}

void ScriptedEventPanel::setEvents(std::vector<EventEntry> entries, bool enableNext, bool enablePrevious) {
    // The two flags are kept nowhere but in this line of the log.
    calls.push_back("setEvents(" + std::to_string(entries.size()) + ", " + flags(enableNext, enablePrevious) +
                    ")");
    events = std::move(entries);
}

void ScriptedTextInSearchPanel::setDates(std::set<foundation::Date> days) {
    calls.push_back("setDates(" + std::to_string(days.size()) + ")");
    dates = std::move(days);
    calendarNeeded = false;
    if (!dates.empty()) {
        selectedDate = *dates.rbegin();
    }
}

void ScriptedTextInSearchPanel::setTextIns(std::vector<TextInEntry> entries, bool enableNext,
                                           bool enablePrevious) {
    calls.push_back("setTextIns(" + std::to_string(entries.size()) + ", " +
                    flags(enableNext, enablePrevious) + ")");
    textIns = std::move(entries);
}

// Returns at once instead of blocking, so the test goes on while isOpen() answers true.
void ScriptedSavingDialog::runModal() {
    calls.emplace_back("runModal");
    open = true;
}

void ScriptedSavingDialog::setProgress(int percent) {
    progress.push_back(percent);
    progressThreads.push_back(std::this_thread::get_id());
}

// A completed run adds a closing 100 together with its thread, keeping both lists the same length:
// 10, 60 becomes 10, 60, 100, while a failed run stays at 10, 60. The dialog remains open either
// way.
void ScriptedSavingDialog::finish(std::string_view secondLineKey, bool completed,
                                  std::string_view resultLineKey) {
    if (completed) {
        progress.push_back(100);
        progressThreads.push_back(std::this_thread::get_id());
    }
    calls.push_back("finish(" + std::string(secondLineKey) + ", " + (completed ? "true" : "false") + ", " +
                    std::string(resultLineKey) + ")");
}

void ScriptedSavingDialog::cancel(MessageBoxes& boxes) {
    if (boxes.show(MessageIcon::question, "IDS_CONFIRM_STOP_SAVING", "", MessageButtons::yesNo) ==
        MessageAnswer::yes) {
        _loop.post(messageId(MainMessage::backupCancel), 0, 0);
    }
}

// Repeated calls hand out the same panel with its log so far, so the factory must outlive whoever
// uses it.
HostedPanel<ICalendarSearchPanel> ScriptedPanelFactory::createCalendarSearchPanel(QWidget*,
                                                                                  platform::IUiLoop&) {
    return {&calendar, nullptr};
}

HostedPanel<IEventSearchPanel> ScriptedPanelFactory::createEventSearchPanel(QWidget*, platform::IUiLoop&) {
    return {&event, nullptr};
}

HostedPanel<ITextInSearchPanel> ScriptedPanelFactory::createTextInSearchPanel(QWidget*, platform::IUiLoop&) {
    return {&textIn, nullptr};
}

std::unique_ptr<ISavingDialog> ScriptedPanelFactory::createSavingDialog(QWidget*, platform::IUiLoop& loop) {
    auto made = std::make_unique<ScriptedSavingDialog>(loop);
    // This plain pointer is good only while the caller keeps the dialog.
    saving = made.get();
    return made;
}

std::unique_ptr<IGotoTimeDialog> ScriptedPanelFactory::createGotoTimeDialog(QWidget*,
                                                                            const foundation::Date& day) {
    gotoDays.push_back(day);
    std::optional<foundation::DateTime> answer;
    // Each dialog uses up one queued answer. With a time and then an empty answer queued, the
    // first dialog accepts and the second cancels, as does every later one once the queue is
    // empty.
    if (!gotoAnswers.empty()) {
        answer = gotoAnswers.front();
        gotoAnswers.pop_front();
    }
    return std::make_unique<ScriptedGotoTimeDialog>(answer);
}

}  // namespace monitor::testing
