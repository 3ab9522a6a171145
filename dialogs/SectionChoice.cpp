/*
 * Turns a time table hit into one recorded section or a list of candidates to ask about.
 * chooseSection builds a search interval, hands it to the caller's finder and picks from the
 * answer by the record's action. sectionMenuText writes a section's label, and selectionKindOf
 * maps an action to the calendar panel's constant. Nothing is kept between calls.
 */
#include "dialogs/SectionChoice.h"

#include <optional>

#include "app/AppConstants.h"
#include "foundation/DateFormat.h"
#include "seams/SearchPanels.h"

namespace dialogs {

using foundation::DateTime;
using foundation::Interval;

SectionChoice chooseSection(const TimeTableRecord& record, const foundation::Date& selectedDate, int zoomStep,
                            const SectionFinder& findSections) {
    const DateTime hit(selectedDate, record.time);
    // A selected time searches at that one instant; the other actions replace this with the whole
    // zoom step around it.
    Interval search(hit);
    if (record.action != TimeTableRecord::kTimeSelected) {
        // Integer division rounds down to the start of the step: with a zoomStep of 600, second
        // 3725 becomes 3600 and the search runs from 01:00:00 to 01:10:00. zoomStep must not be 0.
        const DateTime from(selectedDate, timeOfDay(secondOfDay(record.time) / zoomStep * zoomStep));
        search = Interval(from, from.plusSeconds(zoomStep));
    }
    SectionChoice choice;
    std::vector<std::uint32_t> found = findSections(search);
    if (found.empty()) {
        return choice;
    }
    if (record.action == TimeTableRecord::kBeginning) {
        choice.kind = SectionChoice::Kind::first;
        // The finder's order decides which section is first or last, as the list is not sorted
        // here.
        choice.section = found.front();
    } else if (record.action == TimeTableRecord::kEnd) {
        choice.kind = SectionChoice::Kind::last;
        choice.section = found.back();
    } else if (found.size() == 1) {
        choice.kind = SectionChoice::Kind::only;
        choice.section = found.front();
    } else {
        choice.kind = SectionChoice::Kind::ask;
        choice.candidates = std::move(found);
    }
    return choice;
}

std::string sectionMenuText(int position, const std::vector<Interval>& intervals, const foundation::Date& day,
                            int timeFormat) {
    std::string text = std::to_string(position);
    // The day's part of each interval; a section may run in from the day before or on past
    // midnight.
    const DateTime dayStart(day, foundation::Time(0, 0, 0));
    const DateTime dayEnd(day, foundation::Time(23, 59, 59));
    std::optional<DateTime> first;
    std::optional<DateTime> last;
    for (const Interval& interval : intervals) {
        if (interval.from().greaterThan(dayEnd) || interval.to().lessThan(dayStart)) {
            continue;
        }
        // An interval from 23:50 the day before to 00:20 counts as 00:00:00 to 00:20:00.
        const DateTime from = interval.from().lessThan(dayStart) ? dayStart : interval.from();
        const DateTime to = interval.to().greaterThan(dayEnd) ? dayEnd : interval.to();
        // Only the outer ends are kept, so gaps do not show: 01:00 to 02:00 and 05:00 to 06:00
        // read as 01:00 to 06:00.
        if (!first || from.lessThan(*first)) {
            first = from;
        }
        if (!last || to.greaterThan(*last)) {
            last = to;
        }
    }
    // When no interval touches the day, the label is the position alone.
    if (first && last) {
        const char* pattern = app::AppConstants::getTimeFormat(timeFormat);
        text += "  " + foundation::formatTime(pattern, first->time()) + " - " +
                foundation::formatTime(pattern, last->time());
    }
    return text;
}

int selectionKindOf(int action) {
    switch (action) {
        case TimeTableRecord::kTimeSelected:
            return monitor::ICalendarSearchPanel::kGoToTime;
        case TimeTableRecord::kBeginning:
            return monitor::ICalendarSearchPanel::kBeginning;
        case TimeTableRecord::kEnd:
            return monitor::ICalendarSearchPanel::kEnd;
        default:
            return monitor::ICalendarSearchPanel::kSection;
    }
}

}  // namespace dialogs
