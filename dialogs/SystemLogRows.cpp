/*
 * Turns system log entries into the four cells level, date, time and contents. SystemLogRowTexts
 * builds one entry's cells from scratch, while SystemLogRowFormatter keeps language texts and
 * dates between calls to append. Its cached texts stay as first looked up, so a change of language
 * or pattern needs a new formatter.
 */
#include "dialogs/SystemLogRows.h"

#include "app/StringTable.h"
#include "foundation/DateFormat.h"

namespace dialogs {

std::string SystemLogRowTexts::level(const app::StringTable& texts, int level) {
    static constexpr std::string_view kKeys[] = {"IDS_ERROR", "IDS_WARNING", "IDS_INFORMATION"};
    // The keys start at level 1, so level 3 reads index 2, and 0 or 4 gives an empty text.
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
    // The titles must stand in the same order as the cells that row and append produce.
    for (const std::string_view key : {"IDS_TYPE", "IDS_DATE", "IDS_TIME", "IDS_CONTENTS"}) {
        columns.push_back({texts.getString(key), 20});
    }
    return columns;
}

SystemLogRowFormatter::SystemLogRowFormatter(const app::StringTable& texts, const char* datePattern,
                                             const char* timePattern)
    : _texts(texts), _datePattern(datePattern), _timePattern(timePattern) {
    // Slot 0 is filled with the empty text that level gives for 0, so append can index by the
    // level itself.
    for (std::size_t level = 0; level < _levels.size(); ++level) {
        _levels[level] = SystemLogRowTexts::level(texts, static_cast<int>(level));
    }
}

const std::string& SystemLogRowFormatter::contents(int type) {
    auto found = _types.find(type);
    if (found == _types.end()) {
        const std::string_view key = app::SystemLog::typeKey(type);
        // A type without a key is remembered with an empty text, so it too is looked up once.
        found = _types.emplace(type, key.empty() ? std::string() : _texts.getString(key)).first;
    }
    return found->second;
}

const std::string& SystemLogRowFormatter::date(const foundation::Date& day) {
    // The numeric key spares formatting a date just to find out whether it is known.
    const std::array<int, 3> key{day.getYear(), day.getMonth(), day.getDay()};
    auto found = _dates.find(key);
    if (found == _dates.end()) {
        if (_dates.size() >= kMaxDates) {
            // Clearing ends the references handed out earlier, which is why append copies each
            // date into cells at once.
            _dates.clear();
        }
        found = _dates.emplace(key, foundation::formatDate(_datePattern, day)).first;
    }
    return found->second;
}

void SystemLogRowFormatter::append(const app::SystemLog& entry, std::vector<std::string>& cells) {
    const int level = entry.getLevel();
    // A level outside the array must not index it, and still adds a cell so that the later columns
    // keep their places.
    cells.push_back(level >= 0 && level < static_cast<int>(_levels.size())
                        ? _levels[static_cast<std::size_t>(level)]
                        : std::string());
    const foundation::DateTime at = entry.getDateTime();
    cells.push_back(date(at.date()));
    foundation::formatTime(_timePattern, at.time(), _time);
    cells.push_back(_time);
    // This has to be a copy: adding the message to the cached text itself would carry it into
    // later entries of the same type.
    std::string text = contents(entry.getType());
    if (app::SystemLog::appendsMessage(entry.getType()) && !entry.getMessage().empty()) {
        text += ": ";
        text += entry.getMessage();
    }
    cells.push_back(std::move(text));
}

}  // namespace dialogs
