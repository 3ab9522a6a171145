#pragma once

#include <array>
#include <string>
#include <vector>

#include "app/LogExport.h"
#include "app/SystemLog.h"

namespace app {
class StringTable;
}

namespace monitor {

// The texts of one system log entry as the log dialog lists and exports them.
struct SystemLogRowTexts {
    // "IDS_ERROR", "IDS_WARNING", "IDS_INFORMATION" for levels 1-3, else empty.
    static std::string level(const app::StringTable& texts, int level);
    // The type's text, then ": " and the message for the types that show one when it is not
    // empty; empty for a type without a text.
    static std::string contents(const app::StringTable& texts, const app::SystemLog& entry);
    // Level, date, time and contents, the date and time in the given strftime patterns.
    static std::array<std::string, 4> row(const app::StringTable& texts, const app::SystemLog& entry,
                                          const char* datePattern, const char* timePattern);
    // The titles of the four columns with their widths in the export's text form.
    static std::vector<app::LogExportColumn> exportColumns(const app::StringTable& texts);
};

}  // namespace monitor
