/*
 * Spaces out sounds by the last accepted start; a refused try does not prolong the wait.
 */
#include "notifier/SoundThrottle.h"

#include "foundation/thread/Clock.h"

namespace notifier {

bool SoundThrottle::tryStart(std::uint32_t now) {
    if (_lastStart && foundation::tickDifference(*_lastStart, now) < kIntervalMs) {
        return false;
    }
    _lastStart = now;
    return true;
}

}  // namespace notifier
