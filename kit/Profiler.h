#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netkit {

// Counts samples over time: how many, their values' sum, smallest, largest and last, and the
// shortest and longest time between two samples, in milliseconds of the process-wide clock's
// tick. The sessions' bit-rate meters are built on it.
//
// A Profiler takes no lock; callers that sample and read it on different threads serialise
// that themselves. The sum wraps at 2^32.
class Profiler {
public:
    Profiler() { reset(); }
    explicit Profiler(std::string_view name) : _name(name) { reset(); }
    virtual ~Profiler() = default;

    // Starts afresh at the current tick.
    void reset();
    // Records one sample at the current tick.
    void sample(std::uint32_t value);

    // Milliseconds from the reset to the last sample.
    std::uint32_t elapsed() const;
    // Milliseconds from the reset to tick.
    std::uint32_t elapsedUntil(std::uint32_t tick) const;
    // elapsed() / count(), 0 without samples.
    double averageInterval() const;
    // total() / count(), 0 without samples.
    double averageValue() const;

    const std::string& name() const { return _name; }
    std::uint32_t startTick() const { return _startTick; }
    std::uint32_t lastTick() const { return _lastTick; }
    std::uint32_t minInterval() const { return _minInterval; }
    std::uint32_t maxInterval() const { return _maxInterval; }
    std::uint32_t count() const { return _count; }
    std::uint32_t lastValue() const { return _lastValue; }
    std::uint32_t minValue() const { return _minValue; }
    std::uint32_t maxValue() const { return _maxValue; }
    std::uint32_t total() const { return _total; }

private:
    std::string _name;
    std::uint32_t _startTick = 0;
    std::uint32_t _lastTick = 0;
    std::uint32_t _minInterval = 0;
    std::uint32_t _maxInterval = 0;
    std::uint32_t _count = 0;
    std::uint32_t _lastValue = 0;
    std::uint32_t _minValue = 0;
    std::uint32_t _maxValue = 0;
    std::uint32_t _total = 0;
};

}  // namespace netkit
