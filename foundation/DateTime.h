#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/Date.h"
#include "foundation/Time.h"

namespace foundation {

// A Date followed by a Time, ordered by date, then time of day (the offset takes no part).
// The unset value has both words all ones; it compares like any other value (after every set
// one) and serves as "no time".
//
// Second arithmetic treats the fields as UTC in the proleptic Gregorian calendar, so it is
// exact for every year from 1 to 65535 and does not depend on the time zone.
class DateTime : public IComparable<DateTime>, public IStringConvertable, public ISerializable {
public:
    constexpr DateTime() = default;
    constexpr DateTime(int year, int month, int day, int hour, int minute, int second,
                       int utcOffsetSeconds = 0)
        : _date(Date(year, month, day).word()), _time(Time(hour, minute, second, utcOffsetSeconds).word()) {}
    constexpr DateTime(const Date& date, const Time& time) : _date(date.word()), _time(time.word()) {}
    // The local date and time of an instant, with the offset sign of Time(time_t).
    explicit DateTime(std::time_t instant);
    DateTime(const DateTime&) = default;
    DateTime& operator=(const DateTime&) = default;

    // The local date and time now; the offset byte holds local minus UTC (the opposite sign of
    // Time::now).
    static DateTime now();
    // The UTC date and time now, offset 0.
    static DateTime utcNow();
    static constexpr DateTime unset() { return DateTime(); }

    constexpr Date date() const { return Date::fromWord(_date); }
    constexpr Time time() const { return Time::fromWord(_time); }
    constexpr bool isUnset() const { return date().isUnset() && time().isUnset(); }

    constexpr int getYear() const { return date().getYear(); }
    constexpr int getMonth() const { return date().getMonth(); }
    constexpr int getDay() const { return date().getDay(); }
    constexpr int getHour() const { return time().getHour(); }
    constexpr int getMinute() const { return time().getMinute(); }
    constexpr int getSecond() const { return time().getSecond(); }
    constexpr int getUtcOffset() const { return time().getUtcOffset(); }

    // The value n seconds later (n may be negative), normalised through the calendar, the
    // offset kept. The unset value when this value cannot be converted (unset date or time, a
    // month outside 1..12) or the result leaves the years 1..65535.
    DateTime plusSeconds(std::int64_t n) const;
    // This minus other, in seconds. 0 when either value cannot be converted (see plusSeconds).
    std::int64_t secondsSince(const DateTime& other) const;

    bool equals(const DateTime& other) const {
        return date().equals(other.date()) && time().equals(other.time());
    }
    bool lessThan(const DateTime& other) const {
        return date().lessThan(other.date()) ||
               (date().equals(other.date()) && time().lessThan(other.time()));
    }
    bool greaterThan(const DateTime& other) const {
        return date().greaterThan(other.date()) ||
               (date().equals(other.date()) && time().greaterThan(other.time()));
    }

    // "%d/%02d/%02d %02d:%02d:%02d".
    void toString(IFormatable& sink) const override;
    // The HTTP date "%s, %02d %s %d %02d:%02d:%02d GMT" of the fields as they stand (callers
    // pass a UTC value); answers the sink's text. A value without a valid month or weekday
    // prints "???" for the names.
    const char* toGmtText(IFormatable& sink) const;

    // 8 bytes: the Date, then the Time.
    std::size_t size() const override { return 8; }
    void readAt(const Buffer& buffer, std::size_t offset) override;
    void read(Buffer& buffer) override;
    void writeAt(Buffer& buffer, std::size_t offset) const override;
    void write(Buffer& buffer) const override;

private:
    std::uint32_t _date = 0xFFFFFFFF;
    std::uint32_t _time = 0xFFFFFFFF;
};

}  // namespace foundation
