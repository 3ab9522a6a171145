// The month grid without a window, and the choice of a recording section from a hit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/CalendarModel.h"
#include "dialogs/SectionChoice.h"

namespace monitor {
namespace {

using foundation::Date;
using foundation::DateTime;
using foundation::Interval;
using foundation::Time;

// Returns the first cell that holds the day, or -1 when the month shown lacks it. Empty cells hold
// day 0, so asking for 0 would find one of those.
int cellOfDay(const dialogs::CalendarModel& model, int day) {
    for (int cell = 0; cell < dialogs::CalendarModel::kCells; ++cell) {
        if (model.cells()[static_cast<std::size_t>(cell)].day == day)
            return cell;
    }
    return -1;
}

int dayCount(const dialogs::CalendarModel& model) {
    int count = 0;
    for (const dialogs::CalendarCell& cell : model.cells())
        count += cell.day != 0 ? 1 : 0;
    return count;
}

TEST(CalendarModel, AMonthStartingOnSaturdayAndTheLengthsOfFebruary) {
    dialogs::CalendarModel model(Date(2012, 1, 1));
    model.showMonth(2011, 10);  // 1 October 2011 was a Saturday
    // Rows start on Sunday, so a Saturday is cell 6, the end of the first row. The 31st is 30
    // cells on, at 36, which needs a sixth row.
    EXPECT_EQ(cellOfDay(model, 1), 6);
    EXPECT_EQ(cellOfDay(model, 31), 36);
    model.showMonth(2012, 2);
    EXPECT_EQ(dayCount(model), 29);
    model.showMonth(2013, 2);
    EXPECT_EQ(dayCount(model), 28);
}

TEST(CalendarModel, MonthsOutsideTheRangeAreEmptyAndDisabled) {
    dialogs::CalendarModel model(Date(2012, 1, 1));
    // The two days are marked as recorded on purpose: their months must stay empty because the
    // year is out of range, not because nothing was recorded.
    model.setRecordedDays({Date(1999, 5, 1), Date(3000, 5, 1)}, Date::unset());
    for (const auto& [year, month] :
         {std::pair{1999, 5}, std::pair{3000, 5}, std::pair{2012, 13}, std::pair{2012, 0}}) {
        model.showMonth(year, month);
        for (const dialogs::CalendarCell& cell : model.cells()) {
            EXPECT_EQ(cell, dialogs::CalendarCell{}) << year << "/" << month;
        }
    }
}

TEST(CalendarModel, OnlyMarkedDaysAreEnabledAndBold) {
    dialogs::CalendarModel model(Date(2012, 3, 1));
    model.showMonth(2012, 3);
    // With no recorded days set, no day of the month can be chosen.
    for (const dialogs::CalendarCell& cell : model.cells())
        EXPECT_FALSE(cell.enabled);
    model.setRecordedDays({Date(2012, 3, 5), Date(2012, 3, 9)}, Date::unset());
    model.showMonth(2012, 3);
    int enabled = 0;
    for (const dialogs::CalendarCell& cell : model.cells()) {
        enabled += cell.enabled ? 1 : 0;
        EXPECT_EQ(cell.enabled, cell.bold);
    }
    EXPECT_EQ(enabled, 2);
}

TEST(CalendarModel, TheSelectedDateIsCheckedAgainWhenItsMonthReturns) {
    dialogs::CalendarModel model(Date(2012, 3, 1));
    // Returns the cell of the wanted date when that day is marked. The test still has to pick the
    // cell to get it checked.
    const auto cell = model.setRecordedDays({Date(2012, 3, 5)}, Date(2012, 3, 5));
    ASSERT_TRUE(cell);
    ASSERT_TRUE(model.pick(*cell));
    EXPECT_TRUE(model.cells()[static_cast<std::size_t>(*cell)].checked);
    // The selection is kept as a date, not as a cell. 5 March 2012 is in cell 8, and in April that
    // cell is the 9th, which must not appear checked.
    model.showMonth(2012, 4);
    for (const dialogs::CalendarCell& each : model.cells())
        EXPECT_FALSE(each.checked);
    model.showMonth(2012, 3);
    EXPECT_TRUE(model.cells()[static_cast<std::size_t>(*cell)].checked);
    EXPECT_TRUE(model.selectedDate().equals(Date(2012, 3, 5)));
}

TEST(CalendarModel, AnUnmarkedDateShowsItsMonthAndNoCell) {
    dialogs::CalendarModel model(Date(2012, 3, 1));
    model.setRecordedDays({Date(2012, 3, 5)}, Date::unset());
    // The selection fails because 4 July is not marked, but the grid has turned to July all the
    // same.
    EXPECT_FALSE(model.selectDate(Date(2012, 7, 4)));
    EXPECT_EQ(model.month(), 7);
    int year = 2012, month = 1;
    // The helpers change both arguments in place and carry the year: January 2012 steps back to
    // December 2011, and forward again to January 2012.
    dialogs::previousMonth(year, month);
    EXPECT_EQ(std::pair(year, month), std::pair(2011, 12));
    dialogs::nextMonth(year, month);
    EXPECT_EQ(std::pair(year, month), std::pair(2012, 1));
}

TEST(SectionChoice, EachActionChoosesAsTheTableSays) {
    const Date day(2012, 3, 14);
    std::vector<Interval> searched;
    // Finds two sections whatever it is asked and keeps the interval, so the width of each search
    // can be checked afterwards.
    const auto two = [&](const Interval& search) {
        searched.push_back(search);
        return std::vector<std::uint32_t>{4, 7};
    };
    const dialogs::SectionChoice click =
        dialogs::chooseSection({512, Time(10, 0, 17), -1, 5, 5}, day, 10, two);
    EXPECT_EQ(click.kind, dialogs::SectionChoice::Kind::ask);
    EXPECT_EQ(click.candidates, (std::vector<std::uint32_t>{4, 7}));
    // A click covers a whole step of the table. With 10 seconds a step, 10:00:17 is rounded down
    // to 10:00:10 and the search runs to 10:00:20.
    EXPECT_EQ(searched.back(), Interval(DateTime(day, Time(10, 0, 10)), DateTime(day, Time(10, 0, 20))));

    const dialogs::SectionChoice selected =
        dialogs::chooseSection({513, Time(10, 0, 17), -1, 0, 0}, day, 10, two);
    EXPECT_EQ(selected.kind, dialogs::SectionChoice::Kind::ask);
    // Action 513 searches the exact second, with no rounding to the step.
    EXPECT_EQ(searched.back(), Interval(DateTime(day, Time(10, 0, 17))));

    // Actions 514 and 515 do not ask when several sections match: the first takes the front of the
    // list, 4, and the second its back, 7.
    EXPECT_EQ(dialogs::chooseSection({514, Time(1, 0, 0), -1, 0, 0}, day, 10, two).section, 4u);
    EXPECT_EQ(dialogs::chooseSection({515, Time(1, 0, 0), -1, 0, 0}, day, 10, two).section, 7u);

    const auto one = [](const Interval&) { return std::vector<std::uint32_t>{3}; };
    EXPECT_EQ(dialogs::chooseSection({512, Time(1, 0, 0), 2, 0, 0}, day, 10, one).kind,
              dialogs::SectionChoice::Kind::only);
    const auto none = [](const Interval&) { return std::vector<std::uint32_t>{}; };
    EXPECT_EQ(dialogs::chooseSection({512, Time(1, 0, 0), 2, 0, 0}, day, 10, none).kind,
              dialogs::SectionChoice::Kind::none);

    // The kinds do not follow the order of the action codes, so the mapping cannot be replaced by
    // a subtraction.
    EXPECT_EQ(dialogs::selectionKindOf(512), 2);
    EXPECT_EQ(dialogs::selectionKindOf(513), 3);
    EXPECT_EQ(dialogs::selectionKindOf(514), 0);
    EXPECT_EQ(dialogs::selectionKindOf(515), 1);
}

TEST(SectionChoice, AMenuEntryNamesItsSectionsTimesOnTheDay) {
    const Date day(2012, 3, 14);
    const auto at = [](const Date& d, int h, int m, int sec) { return DateTime(d, Time(h, m, sec)); };
    struct Case {
        const char* what;
        std::vector<Interval> intervals;
        int timeFormat;
        std::string text;
    };
    // The text runs from the earliest start to the latest end, whatever the order of the
    // intervals, and is cut to the given day. 13 March 23:00 to 15 March 01:00 becomes 00:00:00 -
    // 23:59:59 on the 14th. If nothing lies on that day, the entry is its number alone.
    const Case cases[] = {
        {"one interval", {Interval(at(day, 10, 0, 0), at(day, 10, 1, 0))}, 1, "2  10:00:00 - 10:01:00"},
        {"the first start and the last end of several",
         {Interval(at(day, 14, 0, 0), at(day, 14, 30, 0)), Interval(at(day, 9, 5, 0), at(day, 9, 10, 0))},
         1,
         "2  09:05:00 - 14:30:00"},
        {"cut to the day at both ends",
         {Interval(at(Date(2012, 3, 13), 23, 0, 0), at(Date(2012, 3, 15), 1, 0, 0))},
         1,
         "2  00:00:00 - 23:59:59"},
        {"an interval of another day only",
         {Interval(at(Date(2012, 3, 15), 1, 0, 0), at(Date(2012, 3, 15), 2, 0, 0))},
         1,
         "2"},
        {"no interval", {}, 1, "2"},
        {"the twelve-hour format",
         {Interval(at(day, 13, 0, 0), at(day, 13, 0, 5))},
         0,
         "2  01:00:00 PM - 01:00:05 PM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(dialogs::sectionMenuText(2, c.intervals, day, c.timeFormat), c.text);
    }
}

}  // namespace
}  // namespace monitor
