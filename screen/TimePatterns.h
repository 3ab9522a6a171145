#pragma once

#include <memory>
#include <string>

namespace screen {

// The process-wide strftime patterns of the tiles' time text. The UI thread replaces them;
// the media threads read an immutable snapshot, so a reader never sees half a pattern.
struct TimePatterns {
    std::string date = "%Y-%m-%d";
    std::string time = "%H:%M:%S";

    static std::shared_ptr<const TimePatterns> current();
    static void set(std::string datePattern, std::string timePattern);
};

}  // namespace screen
