// The time table's rules without a window: filling and merging, the pixel arithmetic at every
// zoom level, zooming, scrolling, the full-hour rule, the hit test and the section search.
#include <gtest/gtest.h>

#include <tuple>

#include "dialogs/TimeTableModel.h"

namespace monitor {
namespace {

using foundation::BitMask32;
using foundation::Date;
using foundation::DateTime;
using foundation::Interval;
using foundation::Time;

const Date kDay(2012, 3, 14);
constexpr int kHeader = 23;

// Builds one recorded stretch. Bit n of cameras stands for row n of the table, so 0b101 means rows
// 0 and 2.
TimeSliceEntry slice(std::uint32_t section, Time from, Time to, std::uint32_t cameras, Date day = kDay) {
    return {section, Interval(DateTime(day, from), DateTime(day, to)), BitMask32(cameras)};
}

// Gives the model its sizes. At 480 pixels level 0 fits the day exactly, 86400 s / 480 = 180 s a
// pixel. Below the header and above the scroll bar 268 - 23 - 16 = 229 pixels remain for the rows.
void shape(dialogs::TimeTableModel& model, int width = 480) {
    model.setWidth(width);
    model.setHeight(268);
    model.setHeaderHeight(kHeader);
    model.setScrollBarHeight(16);
    model.setBarHeight(9);
}

// The end second of a slice counts as recorded, so 10:59:59 and 11:00:00 leave no gap and become
// one interval. The sections are not merged with it: both ids stay. Row -1 is the summary over the
// cameras.
TEST(TimeTableFill, SlicesOneSecondApartMergeAndAGapOfTwoSecondsKeepsTwo) {
    dialogs::TimeTableModel model;
    shape(model);
    model.setTimeSlices(
        {slice(1, Time(10, 0, 0), Time(10, 59, 59), 0b1), slice(2, Time(11, 0, 0), Time(11, 30, 0), 0b1)},
        kDay);
    ASSERT_EQ(model.rows().at(0).size(), 1u);
    EXPECT_EQ(model.rows().at(0)[0],
              Interval(DateTime(kDay, Time(10, 0, 0)), DateTime(kDay, Time(11, 30, 0))));
    EXPECT_EQ(model.rows().at(-1).size(), 1u);
    EXPECT_EQ(model.sections().size(), 2u);

    // The second call replaces the first fill. Were 10:00:00 to 11:30:00 still held, the missing
    // second 11:00:00 could not split the row in two.
    model.setTimeSlices(
        {slice(1, Time(10, 0, 0), Time(10, 59, 59), 0b1), slice(2, Time(11, 0, 1), Time(11, 30, 0), 0b1)},
        kDay);
    EXPECT_EQ(model.rows().at(0).size(), 2u);
    EXPECT_EQ(model.rows().at(-1).size(), 2u);
}

TEST(TimeTableFill, ACameraMaskFillsItsRowsAndTheSummary) {
    dialogs::TimeTableModel model;
    shape(model);
    model.setTimeSlices({slice(1, Time(1, 0, 0), Time(2, 0, 0), 0b101)}, kDay);
    std::vector<int> rows;
    for (const auto& [row, list] : model.rows())
        rows.push_back(row);
    // Row 1 has no entry at all, rather than an empty one. The comparison also relies on rows()
    // iterating in ascending order, with the summary first.
    EXPECT_EQ(rows, (std::vector<int>{-1, 0, 2}));
}

TEST(TimeTableFill, SlicesAreClippedToTheShownDay) {
    dialogs::TimeTableModel model;
    shape(model);
    const TimeSliceEntry acrossMidnight{
        7, Interval(DateTime(kDay.plusDays(-1), Time(23, 50, 0)), DateTime(kDay, Time(0, 20, 0))),
        BitMask32(1)};
    const TimeSliceEntry dayBefore{
        8, Interval(DateTime(kDay.plusDays(-1), Time(10, 0, 0)), DateTime(kDay.plusDays(-1), Time(11, 0, 0))),
        BitMask32(1)};
    model.setTimeSlices({acrossMidnight, dayBefore}, kDay);
    ASSERT_EQ(model.rows().at(0).size(), 1u);
    // The part before midnight is cut off, so the interval starts at 00:00:00 of the shown day.
    // The slice that lies wholly on the day before leaves neither an interval nor a section.
    EXPECT_EQ(model.rows().at(0)[0], Interval(DateTime(kDay, Time(0, 0, 0)), DateTime(kDay, Time(0, 20, 0))));
    EXPECT_TRUE(model.isRecorded(Time(0, 10, 0), 0));
    EXPECT_EQ(model.sections().count(8), 0u);
    EXPECT_EQ(model.findSections(Interval(DateTime(kDay, Time(0, 10, 0)))), (std::vector<std::uint32_t>{7}));
}

TEST(TimeTablePixels, PixelOfAndTimeAtAtEveryLevel) {
    struct Case {
        int level;
        Time origin;
        Time time;
        int pixel;
        int x;
        Time at;
    };
    // The levels are 180, 60, 30, 10 and 5 s a pixel. pixelOf divides the distance from the origin
    // and truncates toward zero, while timeAt rounds down to a multiple of the step counted from
    // midnight. Level 2 from 10:00:15: 10:05:00 is 285 / 30 = pixel 9, and pixel 9 is 10:04:45,
    // rounded down to 10:04:30.
    const Case cases[] = {
        {0, Time(0, 0, 0), Time(10, 30, 0), 210, 210, Time(10, 30, 0)},
        {0, Time(10, 1, 30), Time(10, 0, 0), 0, -1, Time(9, 57, 0)},  // -90 / 180 truncates to 0
        {1, Time(10, 0, 30), Time(10, 0, 0), 0, 1, Time(10, 1, 0)},
        {1, Time(10, 0, 0), Time(9, 58, 0), -2, -2, Time(9, 58, 0)},
        {2, Time(10, 0, 15), Time(10, 5, 0), 9, 9, Time(10, 4, 30)},
        {3, Time(10, 0, 7), Time(10, 0, 0), 0, -3, Time(9, 59, 30)},
        {4, Time(23, 0, 3), Time(23, 1, 0), 11, 11, Time(23, 0, 55)},
        {4, Time(10, 0, 0), Time(9, 59, 51), -1, -2, Time(9, 59, 50)},
    };
    for (const Case& c : cases) {
        dialogs::TimeTableModel model;
        shape(model);
        // The zoom is set before the origin because setZoom can move the origin itself.
        ASSERT_TRUE(model.setZoom(c.level));
        model.setOrigin(c.origin);
        EXPECT_EQ(model.pixelOf(c.time), c.pixel) << "level " << c.level;
        EXPECT_TRUE(model.timeAt(c.x).equals(c.at)) << "level " << c.level << " x " << c.x;
    }
}

TEST(TimeTableZoom, AtLevelZeroA480PixelTableShowsTheDay) {
    dialogs::TimeTableModel model;
    shape(model, 480);
    EXPECT_TRUE(model.dayFits());
    EXPECT_FALSE(model.scrollEnabled());
    EXPECT_FALSE(model.canZoomOut());
    EXPECT_TRUE(model.canZoomIn());
}

TEST(TimeTableZoom, ZoomingInKeepsTheCursorsPixelAtEveryLevel) {
    dialogs::TimeTableModel model;
    shape(model, 480);
    model.setCursor(Time(13, 27, 0));
    // 13:27:00 is 48420 s, so at level 0 the cursor is at pixel 48420 / 180 = 269. To hold it
    // there at level 1 the origin has to become 48420 - 269 * 60 = 32280 s, which is 08:58:00.
    const int pixel = model.pixelOf(model.cursor());
    for (int level = 1; level < dialogs::TimeTableModel::kZoomLevels; ++level) {
        ASSERT_TRUE(model.setZoom(level));
        EXPECT_EQ(model.pixelOf(model.cursor()), pixel) << "level " << level;
    }
}

TEST(TimeTableZoom, ACursorOffScreenKeepsTheOriginUnlessTheDayFitsOrItsEndShows) {
    dialogs::TimeTableModel model;
    shape(model, 480);
    ASSERT_TRUE(model.setZoom(3));
    model.setOrigin(Time(8, 0, 0));
    // At 10 s a pixel the view covers 4800 s, from 08:00:00 to 09:20:00, so 20:00:00 has no pixel
    // on screen to hold.
    model.setCursor(Time(20, 0, 0));  // off screen to the right
    ASSERT_TRUE(model.setZoom(4));
    EXPECT_TRUE(model.origin().equals(Time(8, 0, 0)));
    ASSERT_TRUE(model.setZoom(0));
    // At level 0 the whole day fits, so the origin goes back to midnight whatever it was.
    EXPECT_TRUE(model.origin().equals(Time(0, 0, 0)));

    // The end of the day meets the right edge (step 4): 23:59:59 would sit at pixel 359.
    ASSERT_TRUE(model.setZoom(4));
    model.setOrigin(Time(23, 0, 0));
    model.setCursor(Time::unset());
    ASSERT_TRUE(model.setZoom(3));
    // Pixel 359 is 480 - 359 = 121 pixels short of the right edge. The origin moves back by 121 *
    // 10 s = 1210 s, from 23:00:00 to 22:39:50.
    EXPECT_TRUE(model.origin().equals(Time(22, 39, 50)));
}

TEST(TimeTableZoom, KeepingThePixelBeforeMidnightGivesTheDaysStart) {
    dialogs::TimeTableModel model;
    shape(model, 480);
    ASSERT_TRUE(model.setZoom(2));
    model.setOrigin(Time(0, 5, 0));
    model.setCursor(Time(0, 20, 0));  // pixel 30
    ASSERT_TRUE(
        model.setZoom(1));  // keeping pixel 30 at 60 s a pixel needs an origin of 23:50 the day before
    // The origin stops at midnight instead, so here the cursor does not keep its pixel: it moves
    // from 30 to 1200 s / 60 = 20.
    EXPECT_TRUE(model.origin().equals(Time(0, 0, 0)));
}

TEST(TimeTableZoom, LevelsOutsideZeroToFourChangeNothing) {
    dialogs::TimeTableModel model;
    shape(model, 480);
    ASSERT_TRUE(model.setZoom(4));
    model.setOrigin(Time(9, 0, 0));
    EXPECT_FALSE(model.setZoom(5));
    EXPECT_EQ(model.zoomLevel(), 4);
    ASSERT_TRUE(model.setZoom(0));
    EXPECT_FALSE(model.setZoom(-1));
    EXPECT_EQ(model.zoomLevel(), 0);
}

// scroll() answers whether the position changed, so a request at an end gives false. The third
// pageRight asks for 960 + 480, is cut to 961 and still answers true, because it moved by one
// pixel. thumbTrack takes an absolute position and is cut to the same limit.
TEST(TimeTableScroll, StepsAtTheEndsAndClamping) {
    dialogs::TimeTableModel model;
    shape(model, 480);
    ASSERT_TRUE(model.setZoom(1));  // 1440 wide, limit 1440 - 480 + 1 = 961
    EXPECT_EQ(model.scrollLimit(), 961);
    EXPECT_FALSE(model.scroll(dialogs::TimeTableModel::ScrollRequest::lineLeft));
    EXPECT_FALSE(model.scroll(dialogs::TimeTableModel::ScrollRequest::pageLeft));
    EXPECT_TRUE(model.scroll(dialogs::TimeTableModel::ScrollRequest::pageRight));
    EXPECT_EQ(model.scrollInfo().position, 480);
    EXPECT_TRUE(model.scroll(dialogs::TimeTableModel::ScrollRequest::pageRight));
    EXPECT_EQ(model.scrollInfo().position, 960);
    EXPECT_TRUE(model.scroll(dialogs::TimeTableModel::ScrollRequest::pageRight));
    EXPECT_EQ(model.scrollInfo().position, 961);
    EXPECT_FALSE(model.scroll(dialogs::TimeTableModel::ScrollRequest::lineRight));
    EXPECT_TRUE(model.scroll(dialogs::TimeTableModel::ScrollRequest::thumbTrack, 100));
    EXPECT_EQ(model.scrollInfo().position, 100);
    EXPECT_TRUE(model.scroll(dialogs::TimeTableModel::ScrollRequest::thumbTrack, 5000));
    EXPECT_EQ(model.scrollInfo().position, 961);
    EXPECT_FALSE(model.scroll(dialogs::TimeTableModel::ScrollRequest::other));

    // 00:10:07 is 607 s, which is position 10 with 7 s left over. Reaching the left end must drop
    // these seconds too, or the day would start at 00:00:07.
    model.setOrigin(Time(0, 10, 7));  // position 10, off the pixel grid
    EXPECT_TRUE(model.scroll(dialogs::TimeTableModel::ScrollRequest::lineLeft));
    EXPECT_TRUE(model.origin().equals(Time(0, 0, 0)));
}

// A time reached off the view (after a new day, a go-to time or a jump to an end) is brought to
// the middle of the view, within the scroll range; a time already shown, or a day that fits,
// leaves the origin.
TEST(TimeTableScroll, ATimeReachedOffTheViewIsBroughtIntoIt) {
    struct Case {
        const char* what;
        int level;
        Time origin;
        Time time;
        bool moves;
        int position;  // the scroll position after
    };
    // Level 4 (5 s a pixel): 17280 wide, 480 shown, limit 16801.
    const Case cases[] = {
        {"shown already", 4, Time(12, 0, 0), Time(12, 10, 0), false, 8640},
        {"before the view", 4, Time(20, 0, 0), Time(12, 0, 9), true, 8641 - 240},
        {"past the view, near the day's end", 4, Time(1, 0, 0), Time(23, 59, 59), true, 16801},
        {"near the day's start", 4, Time(20, 0, 0), Time(0, 5, 0), true, 0},
        {"the day fits", 0, Time(0, 0, 0), Time(12, 0, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs::TimeTableModel model;
        shape(model, 480);
        // For level 0 either answer of setZoom is accepted, since a new model may already stand
        // there.
        ASSERT_TRUE(model.setZoom(c.level) || c.level == 0);
        model.setOrigin(c.origin);
        EXPECT_EQ(model.bringIntoView(c.time), c.moves);
        EXPECT_EQ(model.scrollInfo().position, c.position);
        // Whether or not the view moved, the time must end up on screen. At the limit 16801 the
        // origin is 84005 s, which puts 23:59:59 at pixel 478.
        EXPECT_GE(model.pixelOf(c.time), 0);
        EXPECT_LT(model.pixelOf(c.time), model.width());
    }
}

TEST(TimeTableHours, TheFullHourRule) {
    // An origin exactly on the hour is its own first full hour, at pixel 0. One second before
    // 11:00:00 the label stands at pixel 1 and not 0, though a second is less than a pixel. At
    // level 4, 10:00:05 lies 3595 s before 11:00:00, which is pixel 719.
    const std::tuple<Time, int, int, int> cases[] = {
        {Time(10, 0, 0), 0, 0, 10}, {Time(10, 0, 5), 0, 0, 11},   {Time(10, 59, 59), 0, 1, 11},
        {Time(10, 0, 0), 4, 0, 10}, {Time(10, 0, 5), 4, 719, 11}, {Time(10, 59, 59), 4, 1, 11},
    };
    for (const auto& [origin, level, x, hour] : cases) {
        dialogs::TimeTableModel model;
        shape(model);
        ASSERT_TRUE(model.setZoom(level));
        model.setOrigin(origin);
        EXPECT_EQ(model.firstFullHour().x, x) << level;
        EXPECT_EQ(model.firstFullHour().hour, hour) << level;
        // An hour at pixel 719 lies beyond the 480 pixels shown, so no label is demanded for it.
        if (x < model.width()) {
            ASSERT_FALSE(model.hourLabels().empty());
            EXPECT_EQ(model.hourLabels().front().rect.x, x);
            EXPECT_EQ(model.hourLabels().front().hour, hour);
        }
    }
}

TEST(TimeTableHits, RowsOfAClickAndMisses) {
    dialogs::TimeTableModel model;
    shape(model);
    model.setTimeSlices({slice(1, Time(0, 0, 0), Time(23, 59, 59), 0xFFFF)}, kDay);
    // The summary row takes 21 pixels below the header and each camera row 13. Offset 33 gives (33
    // - 21) / 13 = row 0 and offset 34 gives row 1. The sixteenth camera row ends at 21 + 16 * 13
    // = 229, which is the first miss.
    const struct {
        int y;
        std::optional<int> row;
    } cases[] = {
        {kHeader - 1, std::nullopt}, {kHeader, -1},     {kHeader + 20, -1},  {kHeader + 21, 0},
        {kHeader + 33, 0},           {kHeader + 34, 1}, {kHeader + 228, 15}, {kHeader + 229, std::nullopt}};
    for (const auto& c : cases) {
        const auto record = model.click(100, c.y);
        ASSERT_EQ(record.has_value(), c.row.has_value()) << c.y;
        if (record) {
            EXPECT_EQ(record->row, *c.row);
            EXPECT_EQ(record->action, dialogs::TimeTableRecord::kClick);
            // Pixel 100 at 180 s a pixel is 18000 s, which is 05:00:00.
            EXPECT_TRUE(record->time.equals(Time(5, 0, 0)));
        }
    }
    // Right of 24:00 (the table wider than the day) and an unrecorded pixel.
    dialogs::TimeTableModel wide;
    shape(wide, 600);
    wide.setTimeSlices({slice(1, Time(0, 0, 0), Time(23, 59, 59), 0x1)}, kDay);
    // At level 0 the day fills pixels 0 to 479 whatever the table's width, so 480 is already past
    // midnight.
    EXPECT_TRUE(wide.click(479, kHeader + 5).has_value());
    EXPECT_FALSE(wide.click(480, kHeader + 5).has_value());
    EXPECT_FALSE(wide.click(100, kHeader + 40).has_value());  // row 1 recorded nothing
}

TEST(TimeTableHits, BeginningEndAndSelectedTime) {
    dialogs::TimeTableModel model;
    shape(model);
    // With nothing recorded there is no end to go to, and both jumps answer nothing.
    EXPECT_FALSE(model.goToEnd());
    EXPECT_FALSE(model.goToBeginning());
    model.setTimeSlices(
        {slice(1, Time(6, 0, 0), Time(23, 59, 59), 0b1), slice(2, Time(3, 0, 0), Time(18, 0, 0), 0b10)},
        kDay);
    // The two jumps look across the cameras: the latest end comes from the slice of row 0, the
    // earliest start from the slice of row 1. The records carry the summary row -1.
    EXPECT_EQ(model.goToEnd(), (dialogs::TimeTableRecord{515, Time(23, 59, 59), -1, 0, 0}));
    EXPECT_EQ(model.goToBeginning(), (dialogs::TimeTableRecord{514, Time(3, 0, 0), -1, 0, 0}));
    // The record's point is worked out from the time: x is 43200 s / 180 = 240 and y is half the
    // height, 268 / 2 = 134. At 02:00:00 no camera has a recording, so the selection is refused.
    EXPECT_EQ(model.selectTime(Time(12, 0, 0)),
              (dialogs::TimeTableRecord{513, Time(12, 0, 0), -1, 240, 134}));
    EXPECT_FALSE(model.selectTime(Time(2, 0, 0)));
}

TEST(TimeTableHits, FindSectionsAnswersEachOnceAscending) {
    dialogs::TimeTableModel model;
    shape(model);
    model.setTimeSlices(
        {slice(9, Time(1, 0, 0), Time(2, 0, 0), 1), slice(3, Time(1, 30, 0), Time(3, 0, 0), 1),
         slice(9, Time(1, 40, 0), Time(1, 50, 0), 2), slice(5, Time(5, 0, 0), Time(6, 0, 0), 1)},
        kDay);
    // Both slices of section 9, on different cameras, overlap the span, yet 9 is answered once.
    // Section 3 was filled in later but comes first, and section 5 starts hours after the span.
    EXPECT_EQ(model.findSections(Interval(DateTime(kDay, Time(1, 45, 0)), DateTime(kDay, Time(1, 48, 0)))),
              (std::vector<std::uint32_t>{3, 9}));
    // The span of the pixel under 01:45:17 is 6317 / 180 = pixel 35, which starts at 6300 s,
    // 01:45:00. Its end is the start of the next pixel, 01:48:00.
    EXPECT_EQ(model.getPixelSpan(DateTime(kDay, Time(1, 45, 17))),
              Interval(DateTime(kDay, Time(1, 45, 0)), DateTime(kDay, Time(1, 48, 0))));
}

TEST(TimeTableShapes, BarsCursorAndGrid) {
    dialogs::TimeTableModel model;
    shape(model);
    model.setTimeSlices({slice(1, Time(1, 0, 0), Time(2, 0, 0), 0b1)}, kDay);
    const auto bars = model.bars();
    ASSERT_EQ(bars.size(), 2u);
    // 01:00:00 is pixel 20 and 02:00:00 pixel 40. Both are painted, which gives a width of 21 and
    // not 20. The summary bar is centred in its row, (21 - 9) / 2 = 6.
    EXPECT_EQ(bars[0].rect, (dialogs::TimeTableModel::Rect{20, kHeader + 6, 21, 9}));       // summary
    EXPECT_EQ(bars[1].rect, (dialogs::TimeTableModel::Rect{20, kHeader + 21 + 3, 21, 9}));  // camera 1

    // The number of corners depends on how close the cursor is to the left edge: 3 at pixel 0, 5
    // at pixel 2, and 4 at pixel 240, well inside the table.
    model.setCursor(Time(0, 6, 0));  // pixel 2: a pentagon
    ASSERT_TRUE(model.cursorShape());
    EXPECT_EQ(model.cursorShape()->polygon.size(), 5u);
    model.setCursor(Time(0, 0, 0));
    EXPECT_EQ(model.cursorShape()->polygon.size(), 3u);
    model.setCursor(Time(12, 0, 0));
    EXPECT_EQ(model.cursorShape()->polygon.size(), 4u);
    EXPECT_EQ(model.tooltipText(210), "10:30:00");
}

}  // namespace
}  // namespace monitor
