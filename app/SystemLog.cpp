/*
 * Fills log records from database rows and tells how an event type is shown. Both load methods
 * take columns by position, so a query must deliver them in the order of the table's definition.
 * typeKey and appendsMessage share one look-up in a fixed table, and a type missing there gives an
 * empty key and no message.
 */
#include "app/SystemLog.h"

#include <array>

#include "foundation/RowSet.h"

namespace app {

namespace {

// key views a string literal, so typeKey may hand it out without a copy.
struct LogType {
    int type;
    std::string_view key;
    bool appendsMessage;
};

// The type numbers are stored in the rows, so changing one here changes how existing rows are
// shown. The array size must follow the list: too small does not compile, too large adds entries
// of type 0 with an empty key.
constexpr std::array<LogType, 27> kLogTypes = {{
    {1, "IDS_SYSTEM_START", false},
    {2, "IDS_SHUTDOWN", false},
    {3, "IDS_POWER_FAIL", false},
    {4, "IDS_LOGIN", true},
    {6, "IDS_SETUP_BEGIN", false},
    {7, "IDS_SETUP_END", false},
    {8, "IDS_REMOTE_LOGIN", false},
    {9, "IDS_REMOTE_LOGOUT", false},
    {10, "IDS_REMOTE_SETUP_BEGIN", false},
    {11, "IDS_REMOTE_SETUP_END", false},
    {13, "IDS_PLAY_BEGIN", false},
    {14, "IDS_PLAY_END", false},
    {61, "IDS_ADD_SITE", true},
    {62, "IDS_EDIT_SITE", true},
    {63, "IDS_ADD_FAVORITE", true},
    {64, "IDS_EDIT_FAVORITE", true},
    {65, "IDS_REMOTE_PLAYBACK_MODE", false},
    {66, "IDS_REMOTE_LIVE_MODE", false},
    {67, "IDS_CALENDAR_SEARCH", false},
    {68, "IDS_EVENT_SEARCH", false},
    {69, "IDS_TEXTIN_SEARCH", false},
    {70, "IDS_PTZ", false},
    {71, "IDS_GPS", false},
    {72, "IDS_DVR", false},
    {73, "IDS_TEXT_IN", false},
    {74, "IDS_DISCONNECTED", false},
    {75, "IDS_CONNECTION", true},
}};

const LogType* findType(int type) {
    for (const LogType& entry : kLogTypes) {
        if (entry.type == type) {
            return &entry;
        }
    }
    return nullptr;
}

// The time word is expected in the column right after the date word. The casts turn the signed
// column values back into the unsigned words that were stored.
foundation::DateTime dateTimeOf(const foundation::RowSet& row, int dateColumn) {
    return foundation::DateTime(
        foundation::Date::fromWord(static_cast<std::uint32_t>(row.getInt(dateColumn))),
        foundation::Time::fromWord(static_cast<std::uint32_t>(row.getInt(dateColumn + 1))));
}

}  // namespace

void SystemLog::load(const foundation::RowSet& row) {
    _rowId = row.getInt(0);
    _level = row.getInt(1);
    _dateTime = dateTimeOf(row, 2);
    _type = row.getInt(4);
    _message = row.getText(5);
}

std::string_view SystemLog::typeKey(int type) {
    const LogType* entry = findType(type);
    return entry != nullptr ? entry->key : std::string_view();
}

bool SystemLog::appendsMessage(int type) {
    const LogType* entry = findType(type);
    return entry != nullptr && entry->appendsMessage;
}

void DebugLog::load(const foundation::RowSet& row) {
    _rowId = row.getInt(0);
    _dateTime = dateTimeOf(row, 1);
    _message = row.getText(3);
}

}  // namespace app
