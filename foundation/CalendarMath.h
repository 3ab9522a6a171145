#pragma once

#include <cstdint>
#include <optional>

// Proleptic Gregorian day arithmetic shared by the calendar values. Days count from
// 1970-01-01; every function is exact for any year and independent of the time zone.
namespace foundation::calendar {

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1..12
    unsigned day;    // 1..31
};

struct CivilDateTime {
    CivilDate date;
    unsigned hour;
    unsigned minute;
    unsigned second;
};

// Day number of a date. The day of the month counts linearly, so day 0 or day 40 name the
// days before or after the month; the month must be 1..12.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, std::int64_t day) {
    const std::int64_t y = month <= 2 ? year - 1 : year;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr CivilDate civilFromDays(std::int64_t days) {
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = static_cast<unsigned>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const unsigned month = static_cast<unsigned>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// 0 = Sunday .. 6 = Saturday; 1970-01-01 was a Thursday.
constexpr int weekdayFromDays(std::int64_t days) {
    return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

constexpr std::int64_t kSecondsPerDay = 86400;

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Splits seconds since 1970-01-01 00:00:00 into calendar fields. Years outside 1..65535 (the
// 16-bit year field without year 0) are refused.
constexpr std::optional<CivilDateTime> civilFromSeconds(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    const CivilDate date = civilFromDays(days);
    if (date.year < 1 || date.year > 65535) {
        return std::nullopt;
    }
    return CivilDateTime{date, static_cast<unsigned>(secondOfDay / 3600),
                         static_cast<unsigned>(secondOfDay / 60 % 60),
                         static_cast<unsigned>(secondOfDay % 60)};
}

}  // namespace foundation::calendar
