#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/TimeTableModel.h"
#include "foundation/Date.h"
#include "foundation/Interval.h"

namespace dialogs {

// Which recording section a time-table hit plays.
struct SectionChoice {
    enum class Kind {
        none,   // no section overlaps the hit: the panel reports "not found" (260)
        first,  // the beginning request takes the lowest identifier
        last,   // the end request the highest
        only,   // a click or a selected time over exactly one section
        ask,    // a click or a selected time over several: the operator picks from candidates
    };
    Kind kind = Kind::none;
    std::uint32_t section = 0;              // for first, last and only
    std::vector<std::uint32_t> candidates;  // ascending, for ask
};

using SectionFinder = std::function<std::vector<std::uint32_t>(const foundation::Interval&)>;

// A selected time (513) searches its exact second; the other actions the zoom step the hit time
// falls in, on the selected date.
SectionChoice chooseSection(const TimeTableRecord& record, const foundation::Date& selectedDate, int zoomStep,
                            const SectionFinder& findSections);

// The section menu's text of the candidate at position (from 1): the position, then, when the
// section has intervals on the day, two spaces and its first and last recorded times on that
// day ("from - to", in the time format), so that overlapping recordings can be told apart.
std::string sectionMenuText(int position, const std::vector<foundation::Interval>& intervals,
                            const foundation::Date& day, int timeFormat);

// The panel's selectionKind for a record's action: 512 gives 2, 513 gives 3, 514 gives 0, 515 gives 1.
int selectionKindOf(int action);

}  // namespace dialogs
