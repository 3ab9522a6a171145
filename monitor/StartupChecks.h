#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "seams/DebugLine.h"

namespace app {
class Setup;
}  // namespace app
namespace foundation {
class Exception;
}  // namespace foundation

// The checks of the main window's start-up that need no window: the guarded block's failure
// report, the screens, the secondary-monitor setting and the first user.
namespace monitor {

class MessageBoxes;

// One screen's full rectangle, as the window system lists it.
struct ScreenArea {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool primary = false;
};

inline constexpr std::int32_t kMinimumScreenWidth = 1024;
inline constexpr std::int32_t kMinimumScreenHeight = 620;

// Whether the window may run on screen: at least 1024 x 620.
bool resolutionSupported(const ScreenArea& screen);

// The screen the window goes to with "/monitor:secondary": the first that is not the primary;
// nothing when there is none (the window stays where it is).
std::optional<ScreenArea> secondaryScreen(std::span<const ScreenArea> screens);

// With fewer than two screens, "system/SecondaryMonitor" becomes 0, written straight into the
// settings table without telling the listeners; with two or more it stays. True when reset.
bool resetSecondaryMonitorOnOneScreen(app::Setup& setup, std::size_t screenCount);

// The guarded block of the start-up: runs steps; a foundation::Exception from them writes four
// debug lines (the exception's class name, message, function and source file), shows the fatal
// error box (app::fatalStartupText, error icon, OK, "\r\n" line breaks) titled title, and
// answers false. True when the steps ran through.
bool runGuardedStartup(const std::function<void()>& steps, MessageBoxes& boxes, std::string_view title,
                       const DebugLine& debugLog);

// The four debug lines of a start-up failure.
std::array<std::string, 4> startupFailureLines(const foundation::Exception& failure);

}  // namespace monitor
