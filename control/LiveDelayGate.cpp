/*
 * Turns each picture's lateness into show or drop, latching the drop: exactly 500 ms at a 500 ms
 * bound still passes.
 */
#include "control/LiveDelayGate.h"

#include "foundation/thread/Clock.h"

namespace velmora {

bool LiveDelayGate::admit(std::uint32_t now, std::uint32_t arrival, bool keyFrame) {
    if (keyFrame) {
        _dropping = false;
        return true;
    }
    if (!_dropping && foundation::tickDifference(arrival, now) > _boundMs)
        _dropping = true;
    return !_dropping;
}

}  // namespace velmora
