/*
 * Writes the system log and the debug log, each to its own table. A log call takes the cache
 * mutex, stamps a new record with the current time and passes it to add. insertRow binds a
 * record's fields to an insert statement that is prepared once and then reused, and gives the
 * record the id of its new row.
 */
#include "app/SystemLogger.h"

#include <cstdint>

#include "foundation/Statement.h"

namespace app {

namespace {

// Keeps the bits and changes only the sign reading: 0xFFFFFFFF is stored as -1, and the cast on
// loading makes it 0xFFFFFFFF again.
std::int32_t wordOf(std::uint32_t word) {
    return static_cast<std::int32_t>(word);
}

}  // namespace

SystemLogger::SystemLogger(int maxCount) : LogContainer("log", maxCount) {}

SystemLogger& SystemLogger::getInstance() {
    return foundation::getInstance<SystemLogger>();
}

bool SystemLogger::log(int type) {
    return log(SystemLog::kInformation, type, "");
}

bool SystemLogger::log(int level, int type, std::string_view message) {
    // The clock is read under the cache mutex too, so entries get their times in id order.
    foundation::MutexLock lock(_cacheMutex);
    return add(std::make_unique<SystemLog>(now(), level, type, message));
}

void SystemLogger::createTable() {
    // In SQLite an INTEGER PRIMARY KEY is the row id itself, which is why the inserts leave id out
    // and can ask for it afterwards.
    execute(
        "CREATE TABLE %w (id INTEGER PRIMARY KEY,level INTEGER NOT NULL,date INTEGER NOT NULL,"
        "time INTEGER NOT NULL, type INTEGER NOT NULL,message TEXT);");
}

void SystemLogger::insertRow(AbstractDatabaseRecord& record) {
    SystemLog& entry = recordOf(record);
    if (!_insert.isPrepared())
        prepare(_insert, "INSERT INTO %w (level, date, time, type, message) VALUES (?1, ?2, ?3, ?4, ?5);");
    foundation::Statement& insert = _insert;
    // The numbers follow the column list of the INSERT, not the table, where id comes first.
    insert.bindInt(1, entry.getLevel());
    insert.bindInt(2, wordOf(entry.getDateTime().date().word()));
    insert.bindInt(3, wordOf(entry.getDateTime().time().word()));
    insert.bindInt(4, entry.getType());
    insert.bindText(5, entry.getMessage());
    insert.execute();
    // Must directly follow the insert, since another insert on the same connection would replace
    // the value.
    entry.setRowId(static_cast<int>(_database.lastInsertRowId()));
}

DebugLogger::DebugLogger(int maxCount) : LogContainer("debug_log", maxCount) {}

DebugLogger& DebugLogger::getInstance() {
    return foundation::getInstance<DebugLogger>();
}

bool DebugLogger::log(const char* text) {
    // The clock is read under the cache mutex too, so entries get their times in id order.
    foundation::MutexLock lock(_cacheMutex);
    // A null text is logged as an empty message, because a string_view cannot be made from a null
    // pointer.
    return add(std::make_unique<DebugLog>(now(), text != nullptr ? text : ""));
}

void DebugLogger::createTable() {
    execute(
        "CREATE TABLE %w (id INTEGER PRIMARY KEY,date INTEGER NOT NULL,time INTEGER NOT NULL, message "
        "TEXT);");
}

void DebugLogger::insertRow(AbstractDatabaseRecord& record) {
    DebugLog& entry = recordOf(record);
    if (!_insert.isPrepared())
        prepare(_insert, "INSERT INTO %w (date, time, message) VALUES (?1, ?2, ?3);");
    foundation::Statement& insert = _insert;
    // This table has neither level nor type, so the date is parameter 1 here and 2 in the system
    // log.
    insert.bindInt(1, wordOf(entry.getDateTime().date().word()));
    insert.bindInt(2, wordOf(entry.getDateTime().time().word()));
    insert.bindText(3, entry.getMessage());
    insert.execute();
    entry.setRowId(static_cast<int>(_database.lastInsertRowId()));
}

}  // namespace app
