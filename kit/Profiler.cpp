/*
 * Keeps a running count, sum and extremes of the sampled values and of the time between samples.
 * Each sample() measures from _lastTick and then moves it on, so reset() has to set it first, as
 * both constructors do.
 */
#include "kit/Profiler.h"

#include <algorithm>
#include <limits>

#include "foundation/thread/Clock.h"

namespace netkit {

void Profiler::reset() {
    _startTick = _lastTick = foundation::getTickCount();
    // Starting at the largest value lets the first sample set the minimum; until then
    // minInterval() answers this value.
    _minInterval = std::numeric_limits<std::uint32_t>::max();
    _maxInterval = 0;
    _count = 0;
    _lastValue = 0;
    _minValue = std::numeric_limits<std::uint32_t>::max();
    _maxValue = 0;
    _total = 0;
}

void Profiler::sample(std::uint32_t value) {
    const std::uint32_t now = foundation::getTickCount();
    const std::uint32_t interval = foundation::tickDifference(_lastTick, now);
    _lastTick = now;
    _minInterval = std::min(_minInterval, interval);
    _maxInterval = std::max(_maxInterval, interval);
    ++_count;
    _lastValue = value;
    _total += value;
    _minValue = std::min(_minValue, value);
    _maxValue = std::max(_maxValue, value);
}

std::uint32_t Profiler::elapsed() const {
    return foundation::tickDifference(_startTick, _lastTick);
}

std::uint32_t Profiler::elapsedUntil(std::uint32_t tick) const {
    return foundation::tickDifference(_startTick, tick);
}

double Profiler::averageInterval() const {
    // The wait from the reset to the first sample counts too: reset at 1000, samples at 1010 and
    // 1030 give 30 / 2 = 15.
    return _count == 0 ? 0.0 : static_cast<double>(elapsed()) / _count;
}

double Profiler::averageValue() const {
    return _count == 0 ? 0.0 : static_cast<double>(_total) / _count;
}

}  // namespace netkit
