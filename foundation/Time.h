#pragma once

#include <cstdint>
#include <ctime>

#include "foundation/Comparable.h"
#include "foundation/Formatable.h"
#include "foundation/Serializable.h"

namespace foundation {

// A time of day in one word: utcOffset << 24 | hour << 16 | minute << 8 | second, the offset a
// signed count of quarter hours. The constructors store whatever they are given, masked only by
// the shifts; all bits set is the unset time, which sorts after every set time.
//
// Nothing interprets the offset: equality and order look at hour, minute and second only, and
// serialisation carries it. Note the sign: values made from the wall clock by Time (Time::now,
// Time(time_t)) store UTC minus local time, while DateTime::now stores local minus UTC. Both
// signs travel in stored records; keep them.
class Time : public IComparable<Time>, public IStringConvertable, public ISerializable {
public:
    constexpr Time() = default;
    // The offset byte is utcOffsetSeconds / 900, truncated toward zero.
    constexpr Time(int hour, int minute, int second, int utcOffsetSeconds = 0)
        : _word(static_cast<std::uint32_t>(utcOffsetSeconds / 900) << 24 |
                static_cast<std::uint32_t>(hour) << 16 | static_cast<std::uint32_t>(minute) << 8 |
                static_cast<std::uint32_t>(second)) {}
    // The local time of day of an instant; the offset is the zone's standard offset, seconds
    // west of UTC (daylight saving time left out).
    explicit Time(std::time_t instant);
    Time(const Time&) = default;
    Time& operator=(const Time&) = default;

    static Time now();
    static constexpr Time fromWord(std::uint32_t word) {
        Time time;
        time._word = word;
        return time;
    }
    static constexpr Time unset() { return Time(); }

    constexpr std::uint32_t word() const { return _word; }
    constexpr bool isUnset() const { return _word == kUnsetWord; }
    constexpr int getHour() const { return static_cast<int>(_word >> 16 & 0xFF); }
    constexpr int getMinute() const { return static_cast<int>(_word >> 8 & 0xFF); }
    constexpr int getSecond() const { return static_cast<int>(_word & 0xFF); }
    // The offset byte times 900, in seconds, sign kept.
    constexpr int getUtcOffset() const { return static_cast<std::int8_t>(_word >> 24) * 900; }

    bool equals(const Time& other) const { return clock() == other.clock(); }
    bool lessThan(const Time& other) const { return clock() < other.clock(); }
    bool greaterThan(const Time& other) const { return clock() > other.clock(); }

    // "%02d:%02d:%02d": hour, minute, second.
    void toString(IFormatable& sink) const override;

    // 4 bytes: offset in quarter hours, hour, minute, second.
    std::size_t size() const override { return 4; }
    void readAt(const Buffer& buffer, std::size_t offset) override;
    void read(Buffer& buffer) override;
    void writeAt(Buffer& buffer, std::size_t offset) const override;
    void write(Buffer& buffer) const override;

private:
    constexpr std::uint32_t clock() const { return _word & 0x00FFFFFF; }

    static constexpr std::uint32_t kUnsetWord = 0xFFFFFFFF;
    std::uint32_t _word = kUnsetWord;
};

}  // namespace foundation
