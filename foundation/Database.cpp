#include "foundation/Database.h"

#include <sqlite3.h>

#include <string_view>

#include "foundation/DatabaseException.h"
#include "foundation/OutsideFile.h"
#include "foundation/RowSet.h"

namespace foundation {

namespace {

constexpr const char* kNotOpen = "database is not open";

// SQLite opens its files itself, and would wait in that open on a FIFO for ever: what the path
// names is checked first, so that anything but a regular file is refused at once. The names
// SQLite gives a memory or temporary database are not files.
void checkDatabaseFile(const char* path) {
    if (path == nullptr || path[0] == '\0' || std::string_view(path) == ":memory:" ||
        std::string_view(path).starts_with("file:")) {
        return;
    }
    try {
        checkOutsideFile(path);
    } catch (const SystemException& failure) {
        throw DatabaseException(SQLITE_CANTOPEN, failure.getMessage());
    }
}

// Opens path with flags; answers whether it opened. A failed open still hands back a
// connection: it carries the error, and the caller throws it and closes the connection there,
// so that the exception names the caller.
bool openConnection(const char* path, int flags, int busyTimeoutMs, sqlite3*& connection) {
    connection = nullptr;
    checkDatabaseFile(path);
    if (sqlite3_open_v2(path, &connection, flags, nullptr) != SQLITE_OK) {
        return false;
    }
    if (busyTimeoutMs > 0) {
        sqlite3_busy_timeout(connection, busyTimeoutMs);
    }
    return true;
}

}  // namespace

Database::~Database() {
    close();
}

void Database::open(const char* path, int busyTimeoutMs) {
    close();
    sqlite3* connection = nullptr;
    if (!openConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, busyTimeoutMs, connection)) {
        DatabaseException failure(connection);
        sqlite3_close_v2(connection);
        throw failure;
    }
    _connection = connection;
}

void Database::openReadOnly(const char* path, int busyTimeoutMs) {
    close();
    sqlite3* connection = nullptr;
    if (!openConnection(path, SQLITE_OPEN_READONLY, busyTimeoutMs, connection)) {
        DatabaseException failure(connection);
        sqlite3_close_v2(connection);
        throw failure;
    }
    _connection = connection;
    try {
        if (sqlite3_db_config(_connection, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) {
            throw DatabaseException(_connection);
        }
        execute("PRAGMA trusted_schema=OFF;");
    } catch (...) {
        close();
        throw;
    }
}

void Database::close() noexcept {
    if (_connection != nullptr) {
        // Unlike sqlite3_close, this cannot leave the connection open when a statement is live.
        sqlite3_close_v2(_connection);
        _connection = nullptr;
    }
}

void Database::execute(const char* sql) {
    if (_connection == nullptr) {
        throw DatabaseException(SQLITE_MISUSE, kNotOpen);
    }
    if (sqlite3_exec(_connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw DatabaseException(_connection);
    }
}

void Database::getTableNames(std::set<std::string>& names) {
    RowSet tables(
        *this,
        "SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' "
        "UNION ALL SELECT name FROM sqlite_temp_master WHERE type IN ('table','view') ORDER BY 1;");
    while (tables.next()) {
        names.emplace(tables.getText(0));
    }
}

int Database::changes() const {
    return _connection != nullptr ? sqlite3_changes(_connection) : 0;
}

std::int64_t Database::lastInsertRowId() const {
    return _connection != nullptr ? sqlite3_last_insert_rowid(_connection) : 0;
}

}  // namespace foundation
