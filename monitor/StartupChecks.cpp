/*
 * Decides whether start-up can go on and with which screen settings. The screen helpers work on
 * the screens or the count passed in, while runGuardedStartup wraps the start-up steps and turns a
 * foundation::Exception into debug lines, an error box and false.
 */
#include "monitor/StartupChecks.h"

#include <algorithm>

#include "app/Setup.h"
#include "app/StartupFiles.h"
#include "foundation/Exception.h"
#include "seams/MessageBoxes.h"

namespace monitor {

bool resolutionSupported(const ScreenArea& screen) {
    return screen.width >= kMinimumScreenWidth && screen.height >= kMinimumScreenHeight;
}

std::optional<ScreenArea> secondaryScreen(std::span<const ScreenArea> screens) {
    const auto found = std::find_if(screens.begin(), screens.end(),
                                    [](const ScreenArea& screen) { return !screen.primary; });
    if (found == screens.end()) {
        return std::nullopt;
    }
    return *found;
}

bool resetSecondaryMonitorOnOneScreen(app::Setup& setup, std::size_t screenCount) {
    if (screenCount >= 2) {
        return false;
    }
    // Straight into the table: the listeners are not told, as nothing else has started yet.
    setup.table().setInt("system/SecondaryMonitor", 0);
    return true;
}

std::array<std::string, 4> startupFailureLines(const foundation::Exception& failure) {
    // Null texts become empty strings, since building a std::string from a null pointer is
    // undefined; the result keeps its four lines.
    const auto text = [](const char* value) { return std::string(value != nullptr ? value : ""); };
    return {text(failure.getName()), text(failure.getMessage()), text(failure.getFunction()),
            text(failure.getSourceFile())};
}

bool runGuardedStartup(const std::function<void()>& steps, MessageBoxes& boxes, std::string_view title,
                       const DebugLine& debugLog) {
    // Only foundation::Exception is caught; other exception types pass on to the caller.
    try {
        steps();
        return true;
    } catch (const foundation::Exception& failure) {
        // The log is optional; the box is shown either way.
        if (debugLog) {
            for (const std::string& line : startupFailureLines(failure)) {
                debugLog(line);
            }
        }
        const char* message = failure.getMessage();
        boxes.show(MessageIcon::error, app::fatalStartupText(message != nullptr ? message : ""), title,
                   MessageButtons::ok);
        return false;
    }
}

}  // namespace monitor
