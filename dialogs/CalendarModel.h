#pragma once

#include <array>
#include <optional>
#include <set>

#include "foundation/Date.h"

namespace dialogs {

// One cell of the month grid: its day (0 for an empty cell), whether it can be picked (a marked
// day), drawn bold (marked) and checked (the selected date).
struct CalendarCell {
    int day = 0;
    bool enabled = false;
    bool bold = false;
    bool checked = false;
    bool operator==(const CalendarCell&) const = default;
};

// The month calendar without a window: the month shown, the selected date, the marked days and
// the 42 cells (7 columns Sunday first, 6 rows). Years 2000 to 2999 and months 1 to 12 only;
// any other month shows an empty, disabled grid.
class CalendarModel {
public:
    static constexpr int kCells = 42;
    static constexpr int kColumns = 7;
    static constexpr int kRows = 6;
    static constexpr int kFirstYear = 2000;
    static constexpr int kLastYear = 2999;

    // Shows the month of today.
    explicit CalendarModel(const foundation::Date& today);

    void showMonth(int year, int month);
    // Unsets the selected date, forgets the marked days and fills the month again.
    void clear();
    // Keeps the days and the date to show as selected; answers the cell to pick (see
    // selectDate) when the date is set.
    std::optional<int> setRecordedDays(std::set<foundation::Date> days, const foundation::Date& dayToShow);
    // Selects the date and shows its month; answers the first enabled cell of its day, which the
    // calendar then picks, or nothing when the day is not marked there.
    std::optional<int> selectDate(const foundation::Date& date);
    // The operator picked the cell: it becomes the selected date and the only checked cell.
    // False for a cell without a day.
    bool pick(int cell);

    int year() const { return _year; }
    int month() const { return _month; }
    const foundation::Date& selectedDate() const { return _selected; }
    const std::set<foundation::Date>& markedDays() const { return _marked; }
    const std::array<CalendarCell, kCells>& cells() const { return _cells; }

private:
    void checkOnly(int cell);

    int _year = 0;
    int _month = 0;
    foundation::Date _selected;
    std::set<foundation::Date> _marked;
    std::array<CalendarCell, kCells> _cells{};
};

// The month before and after, across year ends.
void previousMonth(int& year, int& month);
void nextMonth(int& year, int& month);

}  // namespace dialogs
