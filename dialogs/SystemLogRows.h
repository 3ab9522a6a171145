#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "app/LogExport.h"
#include "app/SystemLog.h"

namespace app {
class StringTable;
}

namespace dialogs {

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

// The texts of many entries, the same as SystemLogRowTexts::row gives: each level's and type's
// language text looked up once, and each day's date formatted once, as an export of the whole
// log asks for ten thousand rows at a time.
class SystemLogRowFormatter {
public:
    // texts must outlive it; the patterns are static texts.
    SystemLogRowFormatter(const app::StringTable& texts, const char* datePattern, const char* timePattern);

    // Appends the entry's level, date, time and contents to cells.
    void append(const app::SystemLog& entry, std::vector<std::string>& cells);

private:
    static constexpr std::size_t kMaxDates = 4096;

    const std::string& contents(int type);
    const std::string& date(const foundation::Date& day);

    const app::StringTable& _texts;
    const char* _datePattern;
    const char* _timePattern;
    std::array<std::string, 4> _levels;  // by level 0-3; any other level has an empty text
    std::map<int, std::string> _types;
    std::map<std::array<int, 3>, std::string> _dates;  // year, month, day; started again when full
    std::string _time;
};

}  // namespace dialogs
