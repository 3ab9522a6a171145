#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "foundation/thread/Clock.h"

namespace platform {
class IUiLoop;
}

namespace monitor {

// How long one pump of a wait waits for a message before it looks at its condition again.
inline constexpr std::chrono::milliseconds kWaitPumpSlice{10};

// The waits of the main window that keep its messages flowing: pumps one slice at a time until
// condition holds (true) or timeoutMs have passed on the clock (false; 0 waits without a
// limit). The condition is asked first, so a condition that already holds returns at once
// without pumping.
bool waitUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs, foundation::IClock& clock,
               const std::function<void()>& pumpSlice);

// The same on a window's UI loop and the process clock: each slice is one pumpOne.
bool waitUntil(const std::function<bool()>& condition, std::uint32_t timeoutMs, platform::IUiLoop& loop);

}  // namespace monitor
