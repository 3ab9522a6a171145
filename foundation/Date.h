#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/Comparable.h"
#include "foundation/Formatable.h"
#include "foundation/Serializable.h"

namespace foundation {

// A calendar date in one word: year << 16 | month << 8 | day. The constructors store whatever
// they are given, masked only by the shifts, so Date(-1, -1, -1) is the unset date (all bits
// set), which sorts after every set date.
class Date : public IComparable<Date>, public IStringConvertable, public ISerializable {
public:
    constexpr Date() = default;
    constexpr Date(int year, int month, int day)
        : _word(static_cast<std::uint32_t>(year) << 16 | static_cast<std::uint32_t>(month) << 8 |
                static_cast<std::uint32_t>(day)) {}
    // The local calendar date of an instant.
    explicit Date(std::time_t instant);
    Date(const Date&) = default;
    Date& operator=(const Date&) = default;

    static Date today();
    static constexpr Date fromWord(std::uint32_t word) {
        Date date;
        date._word = word;
        return date;
    }
    static constexpr Date unset() { return Date(); }

    constexpr std::uint32_t word() const { return _word; }
    constexpr bool isUnset() const { return _word == kUnsetWord; }
    constexpr int getYear() const { return static_cast<int>(_word >> 16); }
    constexpr int getMonth() const { return static_cast<int>(_word >> 8 & 0xFF); }
    constexpr int getDay() const { return static_cast<int>(_word & 0xFF); }

    // The date n days later (n may be negative); the unset date when this date has no valid
    // month or the result leaves the years 1..65535.
    Date plusDays(std::int64_t n) const;

    bool equals(const Date& other) const { return _word == other._word; }
    bool lessThan(const Date& other) const { return _word < other._word; }
    bool greaterThan(const Date& other) const { return _word > other._word; }

    // "%d/%02d/%02d": year, month, day.
    void toString(IFormatable& sink) const override;

    // 4 bytes: 16-bit year in the buffer's order, month, day.
    std::size_t size() const override { return 4; }
    void readAt(const Buffer& buffer, std::size_t offset) override;
    void read(Buffer& buffer) override;
    void writeAt(Buffer& buffer, std::size_t offset) const override;
    void write(Buffer& buffer) const override;

    static bool isLeapYear(int year);
    // 28 to 31; 0 for a month outside 1..12.
    static int daysInMonth(int year, int month);
    // 0 = Sunday .. 6 = Saturday, the same in every time zone; -1 for a month outside 1..12.
    static int dayOfWeek(int year, int month, int day);

private:
    static constexpr std::uint32_t kUnsetWord = 0xFFFFFFFF;
    std::uint32_t _word = kUnsetWord;
};

}  // namespace foundation
