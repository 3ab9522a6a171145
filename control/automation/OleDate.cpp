/*
 * Converts between calendar date-times and Automation dates by way of a day count and a second of
 * the day. Both directions accept the same range of years and report what they cannot convert as
 * nothing or as the unset DateTime.
 */
#include "control/automation/OleDate.h"

#include <cmath>
#include <cstdint>

#include "foundation/CalendarMath.h"

namespace velmora {

namespace {

namespace calendar = foundation::calendar;

constexpr int kFirstYear = 100;
constexpr int kLastYear = 9999;
constexpr std::int64_t kEpochDays = calendar::daysFromCivil(1899, 12, 30);

bool isLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, since it indexes the table directly. February 1900 gives 28, February
// 2000 gives 29.
int daysInMonth(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<OleDate> toOleDate(const foundation::DateTime& value) {
    if (value.isUnset()) {
        return std::nullopt;
    }
    const int year = value.getYear();
    const int month = value.getMonth();
    const int day = value.getDay();
    // The month test has to come before daysInMonth, because short-circuiting keeps a bad month
    // from indexing outside the table.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12 || day < 1 ||
        day > daysInMonth(year, month) || value.getHour() > 23 || value.getMinute() > 59 ||
        value.getSecond() > 59 || value.getHour() < 0 || value.getMinute() < 0 || value.getSecond() < 0) {
        return std::nullopt;
    }
    const auto days =
        static_cast<double>(calendar::daysFromCivil(year, static_cast<unsigned>(month), day) - kEpochDays);
    const double fraction =
        (value.getHour() * 3600.0 + value.getMinute() * 60.0 + value.getSecond()) / calendar::kSecondsPerDay;
    // The fraction moves away from zero before the epoch: noon on 1899-12-29 has days -1 and
    // fraction 0.5, giving -1.5. Noon on 1900-01-01 gives 2.5.
    return days >= 0 ? days + fraction : days - fraction;
}

foundation::DateTime dateTimeOf(OleDate date) {
    // NaN, infinities and huge values must go before the casts below, which are undefined for
    // values an integer cannot hold. The bound is only coarse; the year test further down decides
    // exactly.
    if (!std::isfinite(date) || std::fabs(date) > 3.0e6) {
        return foundation::DateTime::unset();
    }
    const double whole = std::trunc(date);
    auto days = static_cast<std::int64_t>(whole);
    // The absolute value drops the sign, so -1.25 reads as 06:00 on day -1, and -0.5 is the same
    // moment as 0.5.
    auto seconds =
        static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * calendar::kSecondsPerDay));
    if (seconds >= calendar::kSecondsPerDay) {
        // 23:59:59.6 of a day is the next day's midnight, on either side of the epoch.
        ++days;
        seconds = 0;
    }
    const calendar::CivilDate civil = calendar::civilFromDays(days + kEpochDays);
    // Tested after the rounding, since the last half second of year 9999 carries into year 10000.
    if (civil.year < kFirstYear || civil.year > kLastYear) {
        return foundation::DateTime::unset();
    }
    return foundation::DateTime(static_cast<int>(civil.year), static_cast<int>(civil.month),
                                static_cast<int>(civil.day), static_cast<int>(seconds / 3600),
                                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
}

}  // namespace velmora
