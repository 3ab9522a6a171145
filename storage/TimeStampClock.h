#pragma once

#include <cstdint>

#include "foundation/DateTime.h"

namespace storage {

// The storage's time stamp basis while it is open: seconds that move forward with the
// process tick, and a UTC clock time checked against the wall clock on every advance. The
// basis never moves back, whatever the wall clock does.
class TimeStampClock {
public:
    static constexpr std::uint32_t kToleranceSeconds = 1;

    void start(std::uint32_t basis, std::uint32_t toleranceSeconds);
    void stop() { _running = false; }
    bool isRunning() const { return _running; }
    // Adds the whole seconds elapsed since the last tick; changed reports that the wall clock
    // left the clock's time (set back, or more than the tolerance ahead).
    std::uint32_t advance(bool& changed);

    std::uint32_t basis() const { return _basis; }
    const foundation::DateTime& clockTime() const { return _clockTime; }

private:
    // The clock's time, and the latest wall time still within the tolerance of it.
    void setClockTime(const foundation::DateTime& time);

    std::uint32_t _basis = 0;
    std::uint32_t _tolerance = kToleranceSeconds;
    foundation::DateTime _clockTime;
    foundation::DateTime _latestWall;
    std::uint32_t _lastTick = 0;
    std::uint32_t _remainder = 0;
    bool _running = false;
};

}  // namespace storage
