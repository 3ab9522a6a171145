#include "storage/TimeStampClock.h"

#include "foundation/thread/Clock.h"
#include "storage/pager/StorageEnvironment.h"

namespace storage {

void TimeStampClock::start(std::uint32_t basis, std::uint32_t toleranceSeconds) {
    _basis = basis;
    _tolerance = toleranceSeconds;
    setClockTime(StorageEnvironment::current().utcNow());
    _lastTick = foundation::getTickCount();
    _remainder = 0;
    _running = true;
}

std::uint32_t TimeStampClock::advance(bool& changed) {
    changed = false;
    const std::uint32_t now = foundation::getTickCount();
    const std::uint64_t elapsed = std::uint64_t{foundation::tickDifference(_lastTick, now)} + _remainder;
    const std::uint64_t seconds = elapsed / 1000;
    _basis += static_cast<std::uint32_t>(seconds);
    // Most calls (one a recorded frame) fall within the same second: no date arithmetic then.
    if (seconds != 0) {
        setClockTime(_clockTime.plusSeconds(static_cast<std::int64_t>(seconds)));
    }
    _remainder = static_cast<std::uint32_t>(elapsed % 1000);
    _lastTick = now;
    const foundation::DateTime wall = StorageEnvironment::current().utcNow();
    if (wall.lessThan(_clockTime) || wall.greaterThan(_latestWall)) {
        setClockTime(wall);
        _remainder = 0;
        changed = true;
    }
    return _basis;
}

void TimeStampClock::setClockTime(const foundation::DateTime& time) {
    _clockTime = time;
    _latestWall = time.plusSeconds(static_cast<std::int64_t>(_tolerance));
}

}  // namespace storage
