// The calendar values: Date, Time, DateTime, Interval and their pattern formatting.

#include <locale.h>
#include <time.h>

#include <cstring>
#include <ctime>
#include <optional>

#include "foundation/CalendarMath.h"
#include "foundation/Date.h"
#include "foundation/DateFormat.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"
#include "foundation/Time.h"

namespace foundation {

namespace {

using calendar::CivilDateTime;

// Days of a common year that precede each month, January at index 0. The thirteenth entry lets
// daysInMonth() subtract neighbours for December too: 365 - 334 = 31.
constexpr int kDaysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
// Indexed by Date::dayOfWeek(), so Sunday has to stay first. toGmtText() takes its names from
// these two tables and thus does not depend on a locale.
constexpr const char* kWeekdayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Guards the month tables and the cast to unsigned that daysFromCivil() needs; callers test it
// before either.
constexpr bool isValidMonth(int month) {
    return month >= 1 && month <= 12;
}

// The local broken-down time of an instant, read after the zone is loaded afresh, so that a
// changed TZ takes effect at once.
std::tm localFields(std::time_t instant) {
    tzset();
    std::tm fields{};
    localtime_r(&instant, &fields);
    return fields;
}

// Seconds west of UTC of the zone's standard time, DST left out; tzset() must have run.
int secondsWestOfUtc() {
    // Positive to the west, so a zone one hour ahead of UTC gives -3600.
    return static_cast<int>(timezone);
}

// Seconds since 1970-01-01 of the fields read as UTC; nullopt for an unset value or a month
// outside 1..12.
std::optional<std::int64_t> toSeconds(const DateTime& value) {
    if (value.date().isUnset() || value.time().isUnset() || !isValidMonth(value.getMonth())) {
        return std::nullopt;
    }
    // The day is not checked against the month's length but counts on: April 31 gives the same
    // number as May 1. As a full example, 1970/01/02 01:01:01 is one day plus 3661 seconds, 90061.
    // The value's own UTC offset plays no part.
    const std::int64_t days =
        calendar::daysFromCivil(value.getYear(), static_cast<unsigned>(value.getMonth()), value.getDay());
    return days * calendar::kSecondsPerDay + value.getHour() * 3600 + value.getMinute() * 60 +
           value.getSecond();
}

// The inverse of toSeconds(). The offset is only attached to the result and never added to the
// fields, so a caller passes the offset that the seconds were already expressed in. A year outside
// 1..65535 gives a default DateTime.
DateTime fromSeconds(std::int64_t seconds, int utcOffsetSeconds) {
    const std::optional<CivilDateTime> civil = calendar::civilFromSeconds(seconds);
    if (!civil) {
        return DateTime();
    }
    return DateTime(static_cast<int>(civil->date.year), static_cast<int>(civil->date.month),
                    static_cast<int>(civil->date.day), static_cast<int>(civil->hour),
                    static_cast<int>(civil->minute), static_cast<int>(civil->second), utcOffsetSeconds);
}

// The patterns come from the display settings, so they cannot be checked at compile time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

// The C locale, made once. Formatting goes through it whatever setlocale did: QCoreApplication
// switches the process to the user's locale, where "%p" may be empty and "%b" translated, and
// the display patterns are meant to read the same everywhere.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// strftime into text. strftime answers 0 both for an empty text and for one that did not fit,
// so a longer text is tried in growing room up to a generous bound. Assigning reuses the
// text's capacity: a caller that keeps its string formats without allocating.
void formatFields(const char* pattern, const std::tm& fields, std::string& text) {
    text.clear();
    if (pattern == nullptr || *pattern == '\0') {
        return;
    }
    // Texts of up to 63 characters fit here with their terminator and cost no allocation beyond
    // what the string itself may need.
    char local[64];
    const std::size_t length = strftime_l(local, sizeof local, pattern, &fields, cLocale());
    if (length > 0) {
        text.assign(local, length);
        return;
    }
    // Tries 256, 1024, 4096, 16384 and 65536 bytes. A pattern that truly yields an empty text goes
    // through all of them before it ends empty.
    for (std::size_t room = 256; room <= 64 * 1024; room *= 4) {
        // One less than room, because strftime_l also writes a terminator, which lands on the
        // string's own terminating position.
        text.resize(room - 1);
        const std::size_t longer = strftime_l(text.data(), room, pattern, &fields, cLocale());
        if (longer > 0) {
            text.resize(longer);
            return;
        }
    }
    // Drops the filler left by the last resize, so a text beyond the bound comes out empty rather
    // than as garbage.
    text.clear();
}

#pragma GCC diagnostic pop

// Fills the date half of a tm and leaves the clock at zero. strftime derives nothing by itself, so
// weekday and day of the year have to be computed here.
std::tm dateFields(const Date& date) {
    std::tm fields{};
    fields.tm_year = date.getYear() - 1900;
    fields.tm_mon = date.getMonth() - 1;
    fields.tm_mday = date.getDay();
    fields.tm_wday = Date::dayOfWeek(date.getYear(), date.getMonth(), date.getDay());
    // Day of the year as well, so that "%j" and the week numbers come out right.
    if (isValidMonth(date.getMonth())) {
        // Counts from 0, and the leap day is added only after February: 2024/03/01 gives 59 + 1 -
        // 1 + 1 = 60, which "%j" prints as 061.
        fields.tm_yday = kDaysBeforeMonth[date.getMonth() - 1] + date.getDay() - 1 +
                         (date.getMonth() > 2 && Date::isLeapYear(date.getYear()) ? 1 : 0);
    }
    // Negative means that daylight saving is unknown; a Date carries nothing to tell it from.
    fields.tm_isdst = -1;
    return fields;
}

void setClock(std::tm& fields, const Time& time) {
    fields.tm_hour = time.getHour();
    fields.tm_min = time.getMinute();
    fields.tm_sec = time.getSecond();
}

// Stored form is a 16-bit year in the buffer's byte order, then one byte each for month and day.
// The cast to unsigned keeps years above 32767: 40000 is read as -25536 and becomes 40000 again.
std::uint32_t readPackedDate(const Buffer& buffer, std::size_t offset) {
    const auto year = static_cast<std::uint16_t>(buffer.readInt16At(offset));
    const auto month = static_cast<std::uint8_t>(buffer.readInt8At(offset + 2));
    const auto day = static_cast<std::uint8_t>(buffer.readInt8At(offset + 3));
    return Date(year, month, day).word();
}

// The four bytes are read raw with the highest first, so a stored time looks the same whatever the
// buffer's byte order, unlike the year of a date.
std::uint32_t readPackedTime(const Buffer& buffer, std::size_t offset) {
    std::uint8_t bytes[4];
    buffer.readBytesAt(offset, bytes, sizeof bytes);
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Mirrors readPackedDate(). The year is ordered here because the bytes later go out through a raw
// write, which swaps nothing.
void packDate(const Date& date, std::uint8_t* bytes, int byteOrder) {
    const auto year =
        static_cast<std::uint16_t>(orderInt16(byteOrder, static_cast<std::int16_t>(date.getYear())));
    std::memcpy(bytes, &year, 2);
    bytes[2] = static_cast<std::uint8_t>(date.getMonth());
    bytes[3] = static_cast<std::uint8_t>(date.getDay());
}

// Mirrors readPackedTime(): the whole word is stored, highest byte first, so 0x01020304 becomes 01
// 02 03 04. A change to one of the two must be made to the other.
void packTime(const Time& time, std::uint8_t* bytes) {
    const std::uint32_t word = time.word();
    bytes[0] = static_cast<std::uint8_t>(word >> 24);
    bytes[1] = static_cast<std::uint8_t>(word >> 16);
    bytes[2] = static_cast<std::uint8_t>(word >> 8);
    bytes[3] = static_cast<std::uint8_t>(word);
}

}  // namespace

// ---- Date

Date::Date(std::time_t instant) {
    // tm counts years from 1900 and months from 0, so March 2024 arrives as 124 and 2.
    const std::tm fields = localFields(instant);
    *this = Date(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
}

Date Date::today() {
    return Date(std::time(nullptr));
}

Date Date::plusDays(std::int64_t n) const {
    // Goes by way of midnight and seconds, which lets the calendar arithmetic carry across months
    // and years. An unset date, or a result outside the years 1..65535, gives the date of a
    // default DateTime.
    return DateTime(*this, Time(0, 0, 0)).plusSeconds(n * calendar::kSecondsPerDay).date();
}

void Date::toString(IFormatable& sink) const {
    sink.format("%d/%02d/%02d", getYear(), getMonth(), getDay());
}

void Date::readAt(const Buffer& buffer, std::size_t offset) {
    // A range error is thrown before the assignment, so the old value survives it.
    _word = readPackedDate(buffer, offset);
}

void Date::read(Buffer& buffer) {
    readAt(buffer, buffer.position());
    // Moves on only after readAt() has succeeded; a failed read can be repeated from the same
    // position.
    buffer.setPosition(buffer.position() + size());
}

void Date::writeAt(Buffer& buffer, std::size_t offset) const {
    // Packed first and handed over in one piece, so the range check covers all four bytes and no
    // half-written date can result.
    std::uint8_t bytes[4];
    packDate(*this, bytes, buffer.byteOrder());
    buffer.writeAt(offset, bytes, sizeof bytes);
}

void Date::write(Buffer& buffer) const {
    std::uint8_t bytes[4];
    packDate(*this, bytes, buffer.byteOrder());
    buffer.write(bytes, sizeof bytes);
}

bool Date::isLeapYear(int year) {
    // Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int Date::daysInMonth(int year, int month) {
    if (!isValidMonth(month)) {
        return 0;
    }
    // February 2024: 59 - 31 = 28, plus the leap day, 29. A month outside 1..12 has answered 0
    // above.
    const int days = kDaysBeforeMonth[month] - kDaysBeforeMonth[month - 1];
    return month == 2 && isLeapYear(year) ? days + 1 : days;
}

// 0 is Sunday and 6 Saturday; -1 reports a bad month, so test the result before using it as an
// index. A day past the month's end counts on into the next month.
int Date::dayOfWeek(int year, int month, int day) {
    if (!isValidMonth(month)) {
        return -1;
    }
    return calendar::weekdayFromDays(calendar::daysFromCivil(year, static_cast<unsigned>(month), day));
}

// ---- Time

Time::Time(std::time_t instant) {
    const std::tm fields = localFields(instant);
    *this = Time(fields.tm_hour, fields.tm_min, fields.tm_sec, secondsWestOfUtc());
}

Time Time::now() {
    return Time(std::time(nullptr));
}

void Time::toString(IFormatable& sink) const {
    sink.format("%02d:%02d:%02d", getHour(), getMinute(), getSecond());
}

void Time::readAt(const Buffer& buffer, std::size_t offset) {
    _word = readPackedTime(buffer, offset);
}

void Time::read(Buffer& buffer) {
    readAt(buffer, buffer.position());
    buffer.setPosition(buffer.position() + size());
}

void Time::writeAt(Buffer& buffer, std::size_t offset) const {
    std::uint8_t bytes[4];
    packTime(*this, bytes);
    buffer.writeAt(offset, bytes, sizeof bytes);
}

void Time::write(Buffer& buffer) const {
    std::uint8_t bytes[4];
    packTime(*this, bytes);
    buffer.write(bytes, sizeof bytes);
}

// ---- DateTime

DateTime::DateTime(std::time_t instant) {
    const std::tm fields = localFields(instant);
    *this = DateTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                     fields.tm_sec, secondsWestOfUtc());
}

DateTime DateTime::now() {
    const std::tm fields = localFields(std::time(nullptr));
    return DateTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                    fields.tm_sec, -secondsWestOfUtc());
}

DateTime DateTime::utcNow() {
    // gmtime_r does not depend on the local zone, so no tzset() is needed and the offset is 0.
    const std::time_t instant = std::time(nullptr);
    std::tm fields{};
    gmtime_r(&instant, &fields);
    return DateTime(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min,
                    fields.tm_sec, 0);
}

// Moves the fields as plain calendar time and keeps the UTC offset, so no daylight-saving change
// is taken into account. An unset value, a month outside 1..12, an overflowing sum or a year
// outside 1..65535 gives a default DateTime.
DateTime DateTime::plusSeconds(std::int64_t n) const {
    const std::optional<std::int64_t> seconds = toSeconds(*this);
    std::int64_t moved = 0;
    if (!seconds || __builtin_add_overflow(*seconds, n, &moved)) {
        return DateTime();
    }
    return fromSeconds(moved, getUtcOffset());
}

// Compares the fields as they stand, without the two UTC offsets. 0 means equal fields, but also
// that one side is unset or has a bad month; callers who must tell these apart check beforehand.
std::int64_t DateTime::secondsSince(const DateTime& other) const {
    const std::optional<std::int64_t> mine = toSeconds(*this);
    const std::optional<std::int64_t> theirs = toSeconds(other);
    return mine && theirs ? *mine - *theirs : 0;
}

void DateTime::toString(IFormatable& sink) const {
    sink.format("%d/%02d/%02d %02d:%02d:%02d", getYear(), getMonth(), getDay(), getHour(), getMinute(),
                getSecond());
}

// The fields are printed unconverted, so the value must already be in UTC for the GMT label to
// hold. The returned pointer is the sink's own text.
const char* DateTime::toGmtText(IFormatable& sink) const {
    const int weekday = Date::dayOfWeek(getYear(), getMonth(), getDay());
    const char* weekdayName = weekday >= 0 ? kWeekdayNames[weekday] : "???";
    const char* monthName = isValidMonth(getMonth()) ? kMonthNames[getMonth() - 1] : "???";
    sink.format("%s, %02d %s %d %02d:%02d:%02d GMT", weekdayName, getDay(), monthName, getYear(), getHour(),
                getMinute(), getSecond());
    return sink.text();
}

void DateTime::readAt(const Buffer& buffer, std::size_t offset) {
    // Checks the full span up front: if only the first four bytes were in range, the new _date
    // would otherwise be kept beside the old _time.
    buffer.pointerAt(offset, size());  // all or nothing
    _date = readPackedDate(buffer, offset);
    _time = readPackedTime(buffer, offset + 4);
}

void DateTime::read(Buffer& buffer) {
    readAt(buffer, buffer.position());
    buffer.setPosition(buffer.position() + size());
}

void DateTime::writeAt(Buffer& buffer, std::size_t offset) const {
    std::uint8_t bytes[8];
    // Date in the first four bytes, time in the last four, as readAt() expects; only the year
    // follows the byte order.
    packDate(date(), bytes, buffer.byteOrder());
    packTime(time(), bytes + 4);
    buffer.writeAt(offset, bytes, sizeof bytes);
}

void DateTime::write(Buffer& buffer) const {
    writeAt(buffer, buffer.position());
    buffer.setPosition(buffer.position() + size());
}

// ---- Interval

bool Interval::contains(const DateTime& at) const {
    // An unset bound leaves that side open, and both ends belong to the interval.
    const bool afterFrom = _from.isUnset() || _from.lessOrEqual(at);
    const bool beforeTo = _to.isUnset() || at.lessOrEqual(_to);
    return afterFrom && beforeTo;
}

// Intervals that merely touch overlap: day 1 to 5 and day 5 to 9 share day 5. Unset bounds again
// count as open, so two intervals without bounds overlap too.
bool Interval::overlaps(const Interval& other) const {
    const bool startsBeforeMyEnd = _to.isUnset() || other._from.isUnset() || other._from.lessOrEqual(_to);
    const bool endsAfterMyStart = _from.isUnset() || other._to.isUnset() || other._to.greaterOrEqual(_from);
    return startsBeforeMyEnd && endsAfterMyStart;
}

void Interval::toString(IFormatable& sink) const {
    sink.format("[%d/%02d/%02d %02d:%02d:%02d, %d/%02d/%02d %02d:%02d:%02d]", _from.getYear(),
                _from.getMonth(), _from.getDay(), _from.getHour(), _from.getMinute(), _from.getSecond(),
                _to.getYear(), _to.getMonth(), _to.getDay(), _to.getHour(), _to.getMinute(), _to.getSecond());
}

// ---- pattern formatting

void formatDate(const char* pattern, const Date& date, std::string& text) {
    formatFields(pattern, dateFields(date), text);
}

void formatTime(const char* pattern, const Time& time, std::string& text) {
    std::tm fields{};
    // A Time has no date, so date parts in the pattern print as 2000/01/01. A day left at 0 would
    // be outside tm's range.
    fields.tm_year = 100;
    fields.tm_mon = 0;
    fields.tm_mday = 1;
    fields.tm_wday = 0;
    setClock(fields, time);
    formatFields(pattern, fields, text);
}

void formatDateTime(const char* pattern, const DateTime& dateTime, std::string& text) {
    // dateFields() returns a fresh tm with a zero clock, so setClock() has to come after it.
    std::tm fields = dateFields(dateTime.date());
    setClock(fields, dateTime.time());
    formatFields(pattern, fields, text);
}

// The overloads that return a string start from a new one on each call; repeated formatting is
// cheaper through those that fill the caller's text.
std::string formatDate(const char* pattern, const Date& date) {
    std::string text;
    formatDate(pattern, date, text);
    return text;
}

std::string formatTime(const char* pattern, const Time& time) {
    std::string text;
    formatTime(pattern, time, text);
    return text;
}

std::string formatDateTime(const char* pattern, const DateTime& dateTime) {
    std::string text;
    formatDateTime(pattern, dateTime, text);
    return text;
}

}  // namespace foundation
