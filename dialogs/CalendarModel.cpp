/*
 * Lays a month's days out in a grid of cells, marks those in a set of dates and keeps one selected
 * date. showMonth() rebuilds the whole grid from _selected and _marked, so a method that changes
 * these and then shows a month must set them first. At most one cell is checked at a time.
 */
#include "dialogs/CalendarModel.h"

#include <utility>

namespace dialogs {

using foundation::Date;

CalendarModel::CalendarModel(const Date& today) {
    showMonth(today.getYear(), today.getMonth());
}

void CalendarModel::showMonth(int year, int month) {
    _year = year;
    _month = month;
    _cells.fill(CalendarCell{});
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12) {
        return;
    }
    const int first = Date::dayOfWeek(year, month, 1);
    const int length = Date::daysInMonth(year, month);
    for (int day = 1; day <= length; ++day) {
        // If day 1 falls on weekday 3, it goes to cell 3 and day 31 to cell 33; the cells before
        // and after keep their defaults.
        CalendarCell& cell = _cells[static_cast<std::size_t>(first + day - 1)];
        const Date date(year, month, day);
        cell.day = day;
        cell.bold = _marked.contains(date);
        cell.enabled = cell.bold;
        if (cell.bold && date.equals(_selected)) {
            checkOnly(first + day - 1);
        }
    }
}

void CalendarModel::clear() {
    _selected = Date::unset();
    _marked.clear();
    showMonth(_year, _month);
}

std::optional<int> CalendarModel::setRecordedDays(std::set<Date> days, const Date& dayToShow) {
    _selected = dayToShow;
    _marked = std::move(days);
    if (dayToShow.isUnset()) {
        return std::nullopt;
    }
    return selectDate(dayToShow);
}

std::optional<int> CalendarModel::selectDate(const Date& date) {
    _selected = date;
    showMonth(date.getYear(), date.getMonth());
    for (int cell = 0; cell < kCells; ++cell) {
        const CalendarCell& candidate = _cells[static_cast<std::size_t>(cell)];
        if (candidate.enabled && candidate.day == date.getDay()) {
            return cell;
        }
    }
    // The date has no mark, yet it stays selected and its month stays shown.
    return std::nullopt;
}

bool CalendarModel::pick(int cell) {
    if (cell < 0 || cell >= kCells || _cells[static_cast<std::size_t>(cell)].day == 0) {
        return false;
    }
    _selected = Date(_year, _month, _cells[static_cast<std::size_t>(cell)].day);
    checkOnly(cell);
    return true;
}

void CalendarModel::checkOnly(int cell) {
    for (CalendarCell& each : _cells) {
        each.checked = false;
    }
    _cells[static_cast<std::size_t>(cell)].checked = true;
}

// January 2024 becomes December 2023. Year limits are not checked here; showMonth() leaves the
// grid without days beyond them.
void previousMonth(int& year, int& month) {
    if (month == 1) {
        --year;
        month = 12;
    } else {
        --month;
    }
}

void nextMonth(int& year, int& month) {
    if (month == 12) {
        ++year;
        month = 1;
    } else {
        ++month;
    }
}

}  // namespace dialogs
