#include "dialogs/SystemLogRows.h"

#include "app/StringTable.h"
#include "foundation/DateFormat.h"

namespace monitor {

std::string SystemLogRowTexts::level(const app::StringTable& texts, int level) {
    static constexpr std::string_view kKeys[] = {"IDS_ERROR", "IDS_WARNING", "IDS_INFORMATION"};
    if (level < 1 || level > static_cast<int>(std::size(kKeys))) {
        return {};
    }
    return texts.getString(kKeys[level - 1]);
}

std::string SystemLogRowTexts::contents(const app::StringTable& texts, const app::SystemLog& entry) {
    const std::string_view key = app::SystemLog::typeKey(entry.getType());
    if (key.empty()) {
        return {};
    }
    std::string text = texts.getString(key);
    if (app::SystemLog::appendsMessage(entry.getType()) && !entry.getMessage().empty()) {
        text += ": ";
        text += entry.getMessage();
    }
    return text;
}

std::array<std::string, 4> SystemLogRowTexts::row(const app::StringTable& texts, const app::SystemLog& entry,
                                                  const char* datePattern, const char* timePattern) {
    const foundation::DateTime at = entry.getDateTime();
    return {level(texts, entry.getLevel()), foundation::formatDate(datePattern, at.date()),
            foundation::formatTime(timePattern, at.time()), contents(texts, entry)};
}

std::vector<app::LogExportColumn> SystemLogRowTexts::exportColumns(const app::StringTable& texts) {
    std::vector<app::LogExportColumn> columns;
    for (const std::string_view key : {"IDS_TYPE", "IDS_DATE", "IDS_TIME", "IDS_CONTENTS"}) {
        columns.push_back({texts.getString(key), 20});
    }
    return columns;
}

}  // namespace monitor
