/*
 * Checks the calendar values Date, Time, DateTime and Interval: local time in several zones,
 * packing into 32-bit words, ordering, arithmetic, serialisation through Buffer and pattern
 * formatting. Two rules run through the tests. An unset value has all bits set, sorts after set
 * values and makes arithmetic give unset or zero. The UTC offset is stored in quarter hours and
 * serialised, but takes no part in comparison or subtraction, so tests that care about it compare
 * getUtcOffset() or word() rather than the values. Tests of local time must set the zone before
 * they build values.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/DateFormat.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"
#include "foundation/Time.h"
#include "tests/foundation/TimeZone.h"

namespace foundation {
namespace {

using testing::ScopedTimeZone;

// The result is copied into the returned string before the local sink goes away, so callers may
// keep it.
template <class T>
std::string text(const T& value) {
    FormatableBuffer<128> sink;
    return value.formatTo(sink);
}

std::string fields(const DateTime& value) {
    return text(value);
}

// ---- time zones and the two offset signs

struct ZoneCase {
    // Passed to ScopedTimeZone and also used to build the test's name.
    const char* zone;
    std::time_t instant;
    // Positive west of Greenwich: Seoul, nine hours east, is -32400. Daylight time is not
    // included.
    long standardSecondsWest;  // glibc's timezone after tzset(): proves the zone loaded
    // Fixed layout: characters 0 to 9 are the date and those from 11 on the time, which the test
    // cuts apart.
    const char* localText;     // the local date and time of the instant
};

class ZoneTest : public ::testing::TestWithParam<ZoneCase> {};

TEST_P(ZoneTest, WallClockValuesCarryTheStandardOffsetWithTheirOwnSign) {
    const ZoneCase& c = GetParam();
    // Must come before any value is built, because the local fields are worked out in the zone
    // then in force.
    ScopedTimeZone zone(c.zone);
    // An assertion, not an expectation: with a zone that failed to load, all the checks below
    // would fail for the wrong reason.
    ASSERT_EQ(timezone, c.standardSecondsWest) << "zone " << c.zone << " did not load (tzdata missing?)";

    const Time time(c.instant);
    const DateTime dateTime(c.instant);
    EXPECT_EQ(fields(dateTime), c.localText);
    EXPECT_EQ(text(Date(c.instant)), std::string(c.localText).substr(0, 10));
    EXPECT_EQ(text(time), std::string(c.localText).substr(11));

    // Time and DateTime(time_t) store UTC minus local (standard time), DateTime::now the opposite.
    const int quarters = static_cast<int>(c.standardSecondsWest / 900);
    // Quarter hours are exact for these zones: Kathmandu is -20700 / 900 = -23 and St. John's 14.
    // New York gives 20 in July too, although its clock then shows 08:00, four hours behind UTC;
    // daylight time changes the fields but not the stored offset.
    EXPECT_EQ(time.getUtcOffset(), quarters * 900);
    EXPECT_EQ(dateTime.getUtcOffset(), quarters * 900);
    EXPECT_EQ(Time::now().getUtcOffset(), quarters * 900);
    // In Seoul this is +32400 while Time::now() gives -32400, so offsets from the two sources must
    // not be mixed without a change of sign.
    EXPECT_EQ(DateTime::now().getUtcOffset(), -quarters * 900);
    // The offset is the top byte of the word and needs the signed cast: Seoul's -36 is stored as
    // 0xDC, which would otherwise read as 220.
    EXPECT_EQ(static_cast<std::int8_t>(time.word() >> 24), quarters);
    EXPECT_EQ(DateTime::utcNow().getUtcOffset(), 0);
}

// 1719835200 = 2024-07-01 12:00:00 UTC; 1704110400 = 2024-01-01 12:00:00 UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, ZoneTest,
    ::testing::Values(ZoneCase{"UTC", 1719835200, 0, "2024/07/01 12:00:00"},
                      ZoneCase{"Asia/Seoul", 1719835200, -32400, "2024/07/01 21:00:00"},
                      ZoneCase{"America/New_York", 1719835200, 18000, "2024/07/01 08:00:00"},
                      ZoneCase{"America/New_York", 1704110400, 18000, "2024/01/01 07:00:00"},
                      ZoneCase{"Asia/Kolkata", 1719835200, -19800, "2024/07/01 17:30:00"},
                      ZoneCase{"Asia/Kathmandu", 1719835200, -20700, "2024/07/01 17:45:00"},
                      ZoneCase{"America/St_Johns", 1719835200, 12600, "2024/07/01 09:30:00"}),
    [](const auto& testInfo) {
        // The index keeps names unique, as New York appears twice. Its first case becomes
        // America_New_York_2.
        std::string name = std::string(testInfo.param.zone) + "_" + std::to_string(testInfo.index);
        for (char& ch : name) {
            // GoogleTest accepts only letters, digits and underscores in these names, so the slash
            // must go. The cast is needed because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

TEST(Calendar, WeekdayDoesNotDependOnTheZoneEvenWhereDaylightTimeStartsAtMidnight) {
    // Sao Paulo skipped from 2018-11-04 00:00 to 01:00.
    ScopedTimeZone zone("America/Sao_Paulo");
    // Three hours west; stops the test if the zone did not load, since without it the skipped
    // midnight would not be exercised.
    ASSERT_EQ(timezone, 10800);
    // A weekday derived from local midnight would meet an hour that does not exist on this day.
    // Sunday is 0 and Saturday 6.
    EXPECT_EQ(Date::dayOfWeek(2018, 11, 4), 0);
    EXPECT_EQ(Date::dayOfWeek(2018, 11, 3), 6);
}

// ---- packed words, order, texts

TEST(Calendar, PackingAppliesTheShiftsAndNothingElse) {
    // Year in the high 16 bits, then month and day in a byte each: 2008 is 0x07D8, 2 is 0x02 and
    // 29 is 0x1D.
    EXPECT_EQ(Date(2008, 2, 29).word(), 0x07D8021Du);
    EXPECT_EQ(Date(-1, -1, -1).word(), 0xFFFFFFFFu);
    EXPECT_TRUE(Date(-1, -1, -1).isUnset());
    // The top byte is all ones although the offset passed is 0, which fits an unmasked -1 << 16
    // running into the offset byte.
    EXPECT_EQ(Time(-1, -1, -1, 0).word(), 0xFFFFFFFFu);
    // -32400 / 900 = -36, or 0xDC, followed by 7, 5 and 0.
    EXPECT_EQ(Time(7, 5, 0, -32400).word(), 0xDC070500u);
    EXPECT_EQ(Time(7, 5, 0, 899).getUtcOffset(), 0);  // truncated toward zero
    // Rounding down would give -1 quarter here, that is -900.
    EXPECT_EQ(Time(7, 5, 0, -899).getUtcOffset(), 0);
    EXPECT_TRUE(DateTime(-1, -1, -1, -1, -1, -1, 0).isUnset());
    EXPECT_EQ(Date::fromWord(0x07D8021D), Date(2008, 2, 29));
}

TEST(Calendar, UnsetValuesPrintTheirRawFieldsAndSortAfterEverySetValue) {
    EXPECT_EQ(text(Date()), "65535/255/255");
    EXPECT_EQ(text(Time()), "255:255:255");
    // Even the largest year sorts first: the words are 0xFFFF0C1F and 0xFFFFFFFF.
    EXPECT_TRUE(Date(65535, 12, 31).lessThan(Date()));
    EXPECT_TRUE(Time(23, 59, 59).lessThan(Time()));
    EXPECT_TRUE(DateTime(9999, 12, 31, 23, 59, 59).lessThan(DateTime()));
    EXPECT_TRUE(DateTime() == DateTime::unset());
}

TEST(Calendar, TimesDifferingOnlyInTheOffsetAreEqualButSerialiseApart) {
    const Time seoul(10, 0, 0, -32400);
    const Time utc(10, 0, 0, 0);
    EXPECT_TRUE(seoul.equals(utc));
    EXPECT_FALSE(seoul.lessThan(utc) || seoul.greaterThan(utc));
    EXPECT_TRUE(DateTime(Date(2020, 1, 1), seoul) == DateTime(Date(2020, 1, 1), utc));
    // The words are 0xDC0A0000 and 0x000A0000, so comparing words is stricter than comparing
    // values.
    EXPECT_NE(seoul.word(), utc.word());
}

TEST(Calendar, OrderingIsByDateThenTime) {
    const DateTime a(2020, 5, 1, 23, 0, 0);
    const DateTime b(2020, 5, 2, 1, 0, 0);
    const DateTime c(2020, 5, 2, 1, 0, 1);
    // The hour of b, 1, is smaller than that of a, 23, so a comparison that looked at the time
    // first would get this wrong.
    EXPECT_TRUE(a < b && b < c && a < c);
    EXPECT_TRUE(a.lessOrEqual(a) && a.greaterOrEqual(a) && a.notEquals(b));
    // Inserted out of order; the map sorts by operator<, so the earliest key comes first.
    std::map<DateTime, int> keyed{{c, 3}, {a, 1}, {b, 2}};
    EXPECT_EQ(keyed.begin()->second, 1);
}

TEST(Calendar, Texts) {
    EXPECT_EQ(text(Date(2008, 2, 29)), "2008/02/29");
    EXPECT_EQ(text(Time(7, 5, 9)), "07:05:09");
    EXPECT_EQ(text(DateTime(2008, 2, 29, 7, 5, 9)), "2008/02/29 07:05:09");
    EXPECT_EQ(text(Interval(DateTime(2008, 1, 2, 3, 4, 5), DateTime(2009, 6, 7, 8, 9, 10))),
              "[2008/01/02 03:04:05, 2009/06/07 08:09:10]");
    FormatableBuffer<64> sink;
    EXPECT_STREQ(DateTime(1994, 11, 6, 8, 49, 37).toGmtText(sink), "Sun, 06 Nov 1994 08:49:37 GMT");
    // Weekday and month 255 have no name and print as question marks, while the numeric fields
    // appear as stored.
    EXPECT_STREQ(DateTime().toGmtText(sink), "???, 255 ??? 65535 255:255:255 GMT");
}

// ---- arithmetic

TEST(Calendar, PlusSecondsNormalisesThroughTheCalendarBothWays) {
    struct Case {
        DateTime from;
        // Needs 64 bits: the 200 years from 1900 to 2100 are 73049 days, or 6311433600 seconds,
        // more than 32 bits hold.
        std::int64_t seconds;
        const char* expected;
    };
    // Covers carry and borrow across a year end, 29 February in 2008 and 2020 but not in 2100, and
    // a step over the 1970 epoch. Year 1 prints without padding.
    const std::vector<Case> cases = {
        {DateTime(2008, 12, 31, 23, 59, 30), 45, "2009/01/01 00:00:15"},
        {DateTime(2009, 1, 1, 0, 0, 15), -45, "2008/12/31 23:59:30"},
        {DateTime(2008, 2, 28, 12, 0, 0), 86400, "2008/02/29 12:00:00"},
        {DateTime(2100, 2, 28, 12, 0, 0), 86400, "2100/03/01 12:00:00"},
        {DateTime(1969, 12, 31, 23, 59, 59), 1, "1970/01/01 00:00:00"},
        {DateTime(1900, 1, 1, 0, 0, 0), 6311433600, "2100/01/01 00:00:00"},
        {DateTime(1, 1, 1, 0, 0, 0), 0, "1/01/01 00:00:00"},
        {DateTime(2020, 1, 31, 0, 0, 0), 29 * 86400, "2020/02/29 00:00:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fields(c.from.plusSeconds(c.seconds)), c.expected) << fields(c.from) << " + " << c.seconds;
    }
}

TEST(Calendar, PlusSecondsKeepsTheOffset) {
    EXPECT_EQ(DateTime(2020, 1, 1, 0, 0, 0, -32400).plusSeconds(3600).getUtcOffset(), -32400);
}

TEST(Calendar, ValuesThatCannotBeConvertedGiveUnsetOrZero) {
    // One unset half is enough to make a DateTime unconvertible, and so is a month outside 1 to
    // 12.
    const std::vector<DateTime> unconvertible = {
        DateTime(), DateTime(Date(2020, 1, 1), Time()), DateTime(Date(), Time(1, 0, 0)),
        DateTime(2020, 13, 1, 0, 0, 0), DateTime(2020, 0, 1, 0, 0, 0)};
    for (const DateTime& value : unconvertible) {
        EXPECT_TRUE(value.plusSeconds(1).isUnset()) << fields(value);
        // Zero is also the answer for equal times, so a caller who must tell the two apart has to
        // test for unset values first.
        EXPECT_EQ(value.secondsSince(DateTime(2020, 1, 1, 0, 0, 0)), 0) << fields(value);
        EXPECT_EQ(DateTime(2020, 1, 1, 0, 0, 0).secondsSince(value), 0) << fields(value);
    }
    // The supported range runs from the start of year 1 to the end of 65535, the largest year 16
    // bits can hold. Leaving it gives unset instead of wrapping.
    EXPECT_TRUE(DateTime(1, 1, 1, 0, 0, 0).plusSeconds(-1).isUnset());
    EXPECT_TRUE(DateTime(65535, 12, 31, 23, 59, 59).plusSeconds(1).isUnset());
    // Adding this to any positive second count would overflow a signed 64-bit sum, so the range
    // has to be checked before the addition.
    EXPECT_TRUE(DateTime(2020, 1, 1, 0, 0, 0).plusSeconds(INT64_MAX).isUnset());
    EXPECT_TRUE(Date().plusDays(1).isUnset());
    EXPECT_EQ(Date::dayOfWeek(65535, 255, 255), -1);
    EXPECT_EQ(Date::daysInMonth(2020, 13), 0);
    EXPECT_EQ(Date::daysInMonth(2020, 0), 0);
}

TEST(Calendar, SecondsSinceIsSignedAndSixtyFourBit) {
    const DateTime second(2008, 1, 2, 0, 0, 0);
    const DateTime first(2008, 1, 1, 0, 0, 0);
    EXPECT_EQ(second.secondsSince(first), 86400);
    EXPECT_EQ(first.secondsSince(second), -86400);
    EXPECT_EQ(DateTime(2100, 1, 1, 0, 0, 0).secondsSince(DateTime(1900, 1, 1, 0, 0, 0)), 6311433600);
    // The offset takes no part.
    EXPECT_EQ(DateTime(2008, 1, 1, 0, 0, 0, -32400).secondsSince(first), 0);
}

TEST(Calendar, PlusDays) {
    EXPECT_EQ(Date(2008, 2, 28).plusDays(1), Date(2008, 2, 29));
    EXPECT_EQ(Date(2008, 3, 1).plusDays(-1), Date(2008, 2, 29));
    // 366 days end on the same calendar day a year later because the span contains 29 February
    // 2008.
    EXPECT_EQ(Date(2007, 12, 31).plusDays(366), Date(2008, 12, 31));
}

TEST(Calendar, MonthLengthsAndLeapYears) {
    // Century years are leap years only when divisible by 400, hence 28 days here and 29 in 2000.
    EXPECT_EQ(Date::daysInMonth(1900, 2), 28);
    EXPECT_EQ(Date::daysInMonth(2000, 2), 29);
    EXPECT_EQ(Date::daysInMonth(2024, 2), 29);
    EXPECT_EQ(Date::daysInMonth(2023, 12), 31);
    EXPECT_EQ(Date::daysInMonth(2023, 4), 30);
    EXPECT_TRUE(Date::isLeapYear(2000));
    EXPECT_FALSE(Date::isLeapYear(1900));
    EXPECT_EQ(Date::dayOfWeek(2000, 1, 1), 6);
    EXPECT_EQ(Date::dayOfWeek(1970, 1, 1), 4);
    EXPECT_EQ(Date::dayOfWeek(1, 1, 1), 1);
}

// ---- intervals

TEST(Calendar, IntervalEndsThatAreUnsetAreOpen) {
    const DateTime a(2020, 1, 1, 0, 0, 0);
    const DateTime before = a.plusSeconds(-1);
    const DateTime after = a.plusSeconds(1);
    EXPECT_TRUE(Interval().contains(before));
    // With both ends open, even an unset value counts as inside.
    EXPECT_TRUE(Interval().contains(DateTime()));
    EXPECT_TRUE(Interval(a, DateTime()).contains(a));
    EXPECT_TRUE(Interval(a, DateTime()).contains(DateTime(9999, 1, 1, 0, 0, 0)));
    EXPECT_FALSE(Interval(a, DateTime()).contains(before));
    // An open start needs its own case: unset sorts after set values, so a plain start <= value
    // test would reject everything here.
    EXPECT_TRUE(Interval(DateTime(), a).contains(before));
    EXPECT_FALSE(Interval(DateTime(), a).contains(after));
    // A single argument makes an interval of one instant, with both ends equal.
    EXPECT_TRUE(Interval(a).contains(a));
    EXPECT_FALSE(Interval(a).contains(after));
    EXPECT_EQ(Interval(a), Interval(a, a));
}

TEST(Calendar, IntervalOverlapIsClosed) {
    const DateTime t0(2020, 1, 1, 0, 0, 0);
    const DateTime t1 = t0.plusSeconds(10);
    const DateTime t2 = t0.plusSeconds(20);
    const DateTime t3 = t0.plusSeconds(30);
    struct Case {
        Interval a, b;
        bool overlaps;
    };
    // Ends belong to the interval, so t0 to t1 meets t1 to t2 at the shared second. An open end
    // reaches t2 from t0, but an open start that ends at t1 does not.
    const std::vector<Case> cases = {
        {Interval(t0, t1), Interval(t1, t2), true},  // touching ends
        {Interval(t0, t1), Interval(t2, t3), false},
        {Interval(t0, t3), Interval(t1, t2), true},
        {Interval(t2, t3), Interval(t0, t1), false},
        {Interval(t0, DateTime()), Interval(t2, t3), true},
        {Interval(DateTime(), t0), Interval(t2, t3), false},
        {Interval(), Interval(t2, t3), true},
        {Interval(t2, t3), Interval(DateTime(), t1), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.overlaps(c.b), c.overlaps) << text(c.a) << " with " << text(c.b);
        // Overlap must not depend on which interval is asked, so each pair is tried both ways.
        EXPECT_EQ(c.b.overlaps(c.a), c.overlaps) << text(c.b) << " with " << text(c.a);
    }
}

// ---- serialisation

std::vector<std::uint8_t> serialised(const ISerializable& value, int byteOrder) {
    // Exactly size() bytes: writing more would throw, and writing less is caught by the position
    // check below.
    std::vector<std::uint8_t> bytes(value.size());
    Buffer buffer(bytes.data(), bytes.size(), byteOrder);
    value.write(buffer);
    EXPECT_EQ(buffer.position(), value.size());
    return bytes;
}

TEST(Calendar, SerialisedFormsByteForByte) {
    using Bytes = std::vector<std::uint8_t>;
    // Only the 16-bit year follows the byte order; month and day stay in place as single bytes.
    EXPECT_EQ(serialised(Date(2008, 2, 29), 2), (Bytes{0xD8, 0x07, 0x02, 0x1D}));
    EXPECT_EQ(serialised(Date(2008, 2, 29), 1), (Bytes{0x07, 0xD8, 0x02, 0x1D}));
    // Four single bytes with the offset first (-36 is 0xDC), hence the same result in both orders.
    EXPECT_EQ(serialised(Time(23, 58, 57, -32400), 2), (Bytes{0xDC, 23, 58, 57}));
    EXPECT_EQ(serialised(Time(23, 58, 57, -32400), 1), (Bytes{0xDC, 23, 58, 57}));
    // Date first, then time; the offset byte is 12600 / 900 = 14.
    EXPECT_EQ(serialised(DateTime(2008, 2, 29, 1, 2, 3, 12600), 1), (Bytes{0x07, 0xD8, 2, 29, 14, 1, 2, 3}));
    EXPECT_EQ(serialised(DateTime(), 2), Bytes(8, 0xFF));
}

TEST(Calendar, SerialisedFormsReadBackWithTheirOffset) {
    std::uint8_t bytes[24] = {};
    for (int order : {1, 2}) {
        Buffer buffer(bytes, sizeof bytes, order);
        const DateTime written(2031, 10, 9, 8, 7, 6, -32400);
        // Goes to bytes 10 to 17 without moving the position, so the date and time written after
        // it take bytes 0 to 7.
        written.writeAt(buffer, 10);
        Date(1999, 12, 31).write(buffer);
        Time(1, 2, 3, 900).write(buffer);
        EXPECT_EQ(buffer.position(), 8u);

        DateTime readBack;
        readBack.readAt(buffer, 10);
        EXPECT_EQ(readBack.date().word(), written.date().word());
        // Compares words because equality ignores the offset and would accept a lost one.
        EXPECT_EQ(readBack.time().word(), written.time().word());
        // Back to the start, since the sequential writes left the position at 8.
        buffer.setPosition(0);
        Date date;
        Time time;
        date.read(buffer);
        time.read(buffer);
        EXPECT_EQ(date, Date(1999, 12, 31));
        EXPECT_EQ(time.word(), Time(1, 2, 3, 900).word());
    }
}

TEST(Calendar, ReadingPastTheBufferThrowsAndChangesNothing) {
    // One byte short of a DateTime: the date half would fit and the time half would not, so a
    // value updated piecemeal would show below.
    std::uint8_t bytes[7] = {};
    Buffer buffer(bytes, sizeof bytes);
    DateTime value(2020, 1, 1, 0, 0, 0);
    EXPECT_THROW(value.readAt(buffer, 0), BufferBoundsException);
    EXPECT_EQ(value, DateTime(2020, 1, 1, 0, 0, 0));
    Date date(2020, 1, 1);
    EXPECT_NO_THROW(date.read(buffer));
    // The first read used 4 bytes and left 3, too few for another date. The position stays at 4
    // and the date keeps the zeros from the first read.
    EXPECT_THROW(date.read(buffer), BufferBoundsException);
    EXPECT_EQ(buffer.position(), 4u);
    EXPECT_EQ(date, Date(0, 0, 0));
}

// ---- pattern formatting

TEST(Calendar, PatternFormatting) {
    EXPECT_EQ(formatTime("%H:%M", Time(7, 5, 0, 0)), "07:05");
    // A Time carries no date, yet date conversions are still accepted and print 2000-01-01.
    EXPECT_EQ(formatTime("%a %Y-%m-%d", Time(7, 5, 0, 0)), "Sun 2000-01-01");
    // In the same way, a Date on its own formats as midnight.
    EXPECT_EQ(formatDate("%Y-%m-%d %a %H:%M:%S", Date(2024, 7, 1)), "2024-07-01 Mon 00:00:00");
    EXPECT_EQ(formatDateTime("%d.%m.%Y %H:%M:%S %A", DateTime(2008, 2, 29, 13, 14, 15)),
              "29.02.2008 13:14:15 Friday");
    // strftime returns 0 both for an empty result and for a buffer that is too small, so an empty
    // pattern must not be taken as a call to retry with more room.
    EXPECT_EQ(formatDateTime("", DateTime(2008, 2, 29, 13, 14, 15)), "");
    EXPECT_EQ(formatDateTime("%p", DateTime(2008, 2, 29, 13, 14, 15)), "PM");
    // Both need fields derived from the date: 31 December is day 366 of a leap year, and %U also
    // uses the weekday, here Wednesday.
    EXPECT_EQ(formatDate("%j %U", Date(2008, 12, 31)), "366 52");
}

TEST(Calendar, PatternFormattingIntoAKeptString) {
    std::string kept = "left over from before";
    // The result replaces the old text instead of being appended; an empty pattern must clear the
    // string too.
    formatDateTime("%H:%M:%S", DateTime(2008, 2, 29, 13, 14, 15), kept);
    EXPECT_EQ(kept, "13:14:15");
    formatDate("", Date(2008, 2, 29), kept);
    EXPECT_EQ(kept, "");
    formatTime("%M", Time(1, 2, 3), kept);
    EXPECT_EQ(kept, "02");
}

TEST(Calendar, PatternOutputLongerThanSixtyThreeCharactersIsKeptWhole) {
    const std::string pattern = "%Y-%m-%d %H:%M:%S | %Y-%m-%d %H:%M:%S | %Y-%m-%d %H:%M:%S | %A";
    const std::string expected = "2008-02-29 13:14:15 | 2008-02-29 13:14:15 | 2008-02-29 13:14:15 | Friday";
    // Confirms that the sample really passes the limit: three stamps of 19, three separators of 3
    // and Friday make 72 characters.
    EXPECT_GT(expected.size(), 63u);
    EXPECT_EQ(formatDateTime(pattern.c_str(), DateTime(2008, 2, 29, 13, 14, 15)), expected);
}

}  // namespace
}  // namespace foundation
