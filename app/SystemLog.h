#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/AbstractDatabaseRecord.h"
#include "foundation/DateTime.h"
#include "foundation/logging/ILoggable.h"

namespace app {

// One row of the system log (table "log"): a level (1 error, 2 warning, 3 information), the
// local date and time, the event type and a message that may be empty. The row id is the
// table's, set when the row is written or read.
class SystemLog : public AbstractDatabaseRecord, public foundation::ILoggable {
public:
    static constexpr int kError = 1;
    static constexpr int kWarning = 2;
    static constexpr int kInformation = 3;

    // The types of the events the monitoring program records (their texts: typeKey).
    static constexpr int kSystemStart = 1;
    static constexpr int kShutdown = 2;
    static constexpr int kLogin = 4;  // the user's name as message
    static constexpr int kRemoteSetupBegin = 10;
    static constexpr int kRemoteSetupEnd = 11;
    static constexpr int kPlayBegin = 13;
    static constexpr int kPlayEnd = 14;
    static constexpr int kAddSite = 61;  // the site's name as message, as the next three
    static constexpr int kEditSite = 62;
    static constexpr int kAddFavorite = 63;
    static constexpr int kEditFavorite = 64;
    static constexpr int kPlaybackMode = 65;
    static constexpr int kLiveMode = 66;
    static constexpr int kCalendarSearch = 67;
    static constexpr int kEventSearch = 68;
    static constexpr int kTextInSearch = 69;
    static constexpr int kDisconnected = 74;
    static constexpr int kConnection = 75;  // the site's name as message, or "site: reason"

    SystemLog() = default;
    SystemLog(const foundation::DateTime& dateTime, int level, int type, std::string_view message)
        : _dateTime(dateTime), _level(level), _type(type), _message(message) {}
    SystemLog(const SystemLog&) = default;
    SystemLog& operator=(const SystemLog&) = default;

    int getRowId() const { return _rowId; }
    void setRowId(int rowId) { _rowId = rowId; }
    foundation::DateTime getDateTime() const { return _dateTime; }
    int getLevel() const { return _level; }
    int getType() const { return _type; }
    const std::string& getMessage() const { return _message; }

    // Columns 0 to 5 of "log": id, level, date word, time word, type, message.
    void load(const foundation::RowSet& row) override;

    // The language key the log viewer shows for type, or "" for a type it does not know.
    static std::string_view typeKey(int type);
    // Whether the viewer appends ": " and a non-empty message to the text of type.
    static bool appendsMessage(int type);

private:
    int _rowId = 0;
    foundation::DateTime _dateTime;
    int _level = 0;
    int _type = 0;
    std::string _message;
};

// One row of the debug log (table "debug_log"): the local date and time and a free text.
class DebugLog : public AbstractDatabaseRecord, public foundation::ILoggable {
public:
    DebugLog() = default;
    DebugLog(const foundation::DateTime& dateTime, std::string_view message)
        : _dateTime(dateTime), _message(message) {}
    DebugLog(const DebugLog&) = default;
    DebugLog& operator=(const DebugLog&) = default;

    int getRowId() const { return _rowId; }
    void setRowId(int rowId) { _rowId = rowId; }
    foundation::DateTime getDateTime() const { return _dateTime; }
    const std::string& getMessage() const { return _message; }

    // Columns 0 to 3 of "debug_log": id, date word, time word, message.
    void load(const foundation::RowSet& row) override;

private:
    int _rowId = 0;
    foundation::DateTime _dateTime;
    std::string _message;
};

}  // namespace app
