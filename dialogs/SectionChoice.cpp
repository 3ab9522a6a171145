#include "dialogs/SectionChoice.h"

#include "seams/SearchPanels.h"

namespace dialogs {

using foundation::DateTime;
using foundation::Interval;

SectionChoice chooseSection(const TimeTableRecord& record, const foundation::Date& selectedDate, int zoomStep,
                            const SectionFinder& findSections) {
    const DateTime hit(selectedDate, record.time);
    Interval search(hit);
    if (record.action != TimeTableRecord::kTimeSelected) {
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
