/*
 * Alternates between asking a condition and pumping one slice, until the condition holds or the
 * time is up.
 */
#include "monitor/Wait.h"

#include "platform/UiLoop.h"

namespace monitor {

bool waitUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs, foundation::IClock& clock,
               const std::function<void()>& pumpSlice) {
    const std::uint32_t start = clock.tick();
    for (;;) {
        if (condition()) {
            return true;
        }
        // Checked only between slices, after the condition, so a wait can overrun by a slice and a
        // condition met in the last slice still returns true.
        if (timeoutMs != 0 && foundation::tickDifference(start, clock.tick()) >= timeoutMs) {
            return false;
        }
        pumpSlice();
    }
}

bool waitUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs, platform::IUiLoop& loop) {
    return waitUntil(condition, timeoutMs, foundation::processClock(),
                     [&loop] { loop.pumpOne(kWaitPumpSlice); });
}

}  // namespace monitor
