/*
 * Stores settings as key/value rows in an SQLite file that two programs may have open at once. A
 * getter that finds no row stores the caller's default, so reading can also write. Setters update
 * first and insert only if no row matched. The cached statements are prepared on first use and
 * finalized before the connection closes. SetupTransaction groups calls in one SQL transaction,
 * under a mutex if given one; export and import attach the other file and copy rows with a single
 * statement.
 */
#include "app/SetupTable.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "foundation/DatabaseException.h"
#include "foundation/Exception.h"
#include "foundation/OutsideFile.h"
#include "foundation/Trace.h"

namespace app {

namespace {

constexpr const char* kSelectSql = "SELECT value FROM setup WHERE key=?;";
constexpr const char* kUpdateSql = "UPDATE setup SET value=? WHERE key=?;";
// The three inserts differ in what a taken key does: this one fails on the UNIQUE rule, OR REPLACE
// swaps the row, OR IGNORE leaves it as it is.
constexpr const char* kInsertSql = "INSERT INTO setup VALUES (?, ?);";
constexpr const char* kInsertOrReplaceSql = "INSERT OR REPLACE INTO setup VALUES (?, ?);";
constexpr const char* kInsertOrIgnoreSql = "INSERT OR IGNORE INTO setup VALUES (?, ?);";

// sql counts only while the statement is unprepared, so a statement object must be passed the same
// text each time; insertStatement therefore picks the object by the same flag that picks the SQL.
void prepareOnce(foundation::Statement& statement, const char* sql) {
    if (!statement.isPrepared()) {
        statement.prepare(sql);
    }
}

}  // namespace

// ---- SetupTransaction

SetupTransaction::SetupTransaction(SetupTable& table, foundation::Mutex* mutex, const char* beginSql)
    : _table(&table), _mutex(mutex), _open(false) {
    if (_mutex != nullptr) {
        _mutex->lock();
    }
    // A constructor that throws gets no destructor call, so a failed BEGIN has to release the
    // mutex here.
    try {
        _table->_database.execute(beginSql);
    } catch (...) {
        if (_mutex != nullptr) {
            _mutex->unlock();
        }
        throw;
    }
    _open = true;
}

// The source is left with a null table, which makes its destructor return at once; only the new
// guard rolls back and unlocks.
SetupTransaction::SetupTransaction(SetupTransaction&& other) noexcept
    : _table(std::exchange(other._table, nullptr)),
      _mutex(std::exchange(other._mutex, nullptr)),
      _open(std::exchange(other._open, false)) {}

SetupTransaction::~SetupTransaction() {
    if (_table == nullptr) {
        return;
    }
    if (_open) {
        try {
            _table->_database.execute("ROLLBACK;");
        } catch (const foundation::Exception& e) {
            foundation::traceObject(&e);
        }
    }
    if (_mutex != nullptr) {
        _mutex->unlock();
    }
}

void SetupTransaction::commit() {
    if (_table == nullptr || !_open) {
        throw foundation::Exception("Exception", 0, "no grouped write to commit");
    }
    // If COMMIT throws, _open stays true and the mutex stays held, so the destructor still rolls
    // back and unlocks.
    _table->_database.execute("COMMIT;");
    _open = false;
    if (_mutex != nullptr) {
        _mutex->unlock();
        _mutex = nullptr;
    }
}

// ---- SetupTable

SetupTable::SetupTable(const std::string& path, int busyTimeoutMs) {
    open(path, busyTimeoutMs);
}

bool SetupTable::open(const std::string& path, int busyTimeoutMs) {
    openConnection(path, busyTimeoutMs);
    try {
        return ensureTable();
    } catch (...) {
        close();
        throw;
    }
}

void SetupTable::openConnection(const std::string& path, int busyTimeoutMs) {
    close();
    _database.open(path.c_str(), busyTimeoutMs);
    try {
        _database.execute("PRAGMA trusted_schema=OFF;");
    } catch (...) {
        close();
        throw;
    }
}

bool SetupTable::ensureTable() {
    // Under the write lock, so that a file the other program is creating is seen either
    // before it holds anything or whole.
    SetupTransaction look = beginImmediate();
    std::set<std::string> names;
    _database.getTableNames(names);
    bool holdsTable = true;
    if (names.empty()) {
        createTable();
    } else {
        // SQLite table names ignore case, so "Setup" counts too. Without a match the file stays
        // open and the answer is false.
        holdsTable = std::any_of(names.begin(), names.end(), [](const std::string& name) {
            return sqlite3_stricmp(name.c_str(), "setup") == 0;
        });
    }
    look.commit();
    return holdsTable;
}

// The answer lasts only while the caller holds the write lock, as Setup::open does through
// beginImmediate.
bool SetupTable::holdsNoTable() {
    std::set<std::string> names;
    _database.getTableNames(names);
    return names.empty();
}

// Statements go before the connection, which SQLite does not fully close while one of them is
// left.
void SetupTable::close() noexcept {
    _select.finalize();
    _update.finalize();
    _insert.finalize();
    _insertOrReplace.finalize();
    _insertOrIgnore.finalize();
    _database.close();
}

// NOCASE makes "Magic" and "magic" one key, for lookups and for UNIQUE alike. value has no
// declared type, so integers, text and blobs are stored as bound.
void SetupTable::createTable() {
    // IF NOT EXISTS: both programs may create a new file at once. SQLite stores the statements
    // without that clause.
    _database.execute(
        "CREATE TABLE IF NOT EXISTS setup(key text NOT NULL COLLATE NOCASE,value NOT NULL DEFAULT "
        "'',UNIQUE(key));"
        "CREATE UNIQUE INDEX IF NOT EXISTS setup_idx ON setup(key);");
}

// On true, _select stands on the row: the caller copies the value out and then calls finishSelect.
bool SetupTable::selectValue(std::string_view key) {
    if (!_select.isPrepared()) {
        _select.query(kSelectSql);
    }
    _select.bindText(1, key);
    if (_select.next()) {
        return true;
    }
    // A row set that has run out stays finished; the next read prepares the query anew.
    _select.finalize();
    return false;
}

// A select left on its row keeps SQLite's read open, which can hold up the other program's writes.
// The reset keeps the query prepared for the next key.
void SetupTable::finishSelect() noexcept {
    if (_select.isPrepared()) {
        sqlite3_reset(_select.getHandle());
        sqlite3_clear_bindings(_select.getHandle());
    }
}

// With the key absent and fallback 10, the insert stores 10 and 10 is returned. If the other
// program stored 7 in between, the insert changes nothing and the second pass reads 7.
int SetupTable::getInt(std::string_view key, int fallback) {
    // The other program may insert the key between the read and the insert; its value is then
    // the one read.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (selectValue(key)) {
            const int value = _select.getInt(0);
            finishSelect();
            return value;
        }
        if (insertedDefault(
                key, [fallback](foundation::Statement& s, int index) { s.bindInt(index, fallback); })) {
            return fallback;
        }
    }
    return fallback;
}

bool SetupTable::getBool(std::string_view key, bool fallback) {
    return getInt(key, fallback ? 1 : 0) != 0;
}

std::string SetupTable::getText(std::string_view key, std::string_view fallback) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (selectValue(key)) {
            // Copied before finishSelect, whose reset ends the life of the text SQLite handed out.
            std::string value = _select.getText(0);
            finishSelect();
            return value;
        }
        if (insertedDefault(
                key, [fallback](foundation::Statement& s, int index) { s.bindText(index, fallback); })) {
            break;
        }
    }
    return std::string(fallback);
}

// A stored value longer than buffer is cut: 16 bytes into a buffer of 8 give {8, 16}. For a
// missing key the present content of buffer is stored as the default, so it must be filled before
// the call.
SetupTable::BlobSize SetupTable::getBlob(std::string_view key, std::span<std::byte> buffer) {
    if (selectValue(key)) {
        const std::span<const std::byte> stored = _select.getBlob(0);
        const std::size_t copied = std::min(stored.size(), buffer.size());
        std::copy_n(stored.begin(), copied, buffer.begin());
        finishSelect();
        return {copied, stored.size()};
    }
    const std::span<const std::byte> content(buffer.data(), buffer.size());
    insertedDefault(key, [content](foundation::Statement& s, int index) { s.bindBlob(index, content); });
    return {buffer.size(), buffer.size()};
}

bool SetupTable::insertedDefault(std::string_view key, const auto& bindValue) {
    runInsert(_insertOrIgnore, kInsertOrIgnoreSql, key, bindValue);
    return _database.changes() == 1;
}

// The value is parameter 1 and the key 2, the reverse of the inserts, which is why bindValue is
// told the index.
void SetupTable::runUpdate(std::string_view key, const auto& bindValue) {
    prepareOnce(_update, kUpdateSql);
    bindValue(_update, 1);
    _update.bindText(2, key);
    _update.execute();
}

void SetupTable::runInsert(foundation::Statement& statement, const char* sql, std::string_view key,
                           const auto& bindValue) {
    prepareOnce(statement, sql);
    statement.bindText(1, key);
    bindValue(statement, 2);
    statement.execute();
}

foundation::Statement& SetupTable::insertStatement(bool replace) {
    return replace ? _insertOrReplace : _insert;
}

// An UPDATE counts a matched row even if its value stays the same, so 0 changes means the key is
// missing. In a grouped write the UPDATE already holds the write lock, so the other program cannot
// add the key before the INSERT.
void SetupTable::setInt(std::string_view key, int value) {
    const auto bind = [value](foundation::Statement& s, int index) { s.bindInt(index, value); };
    runUpdate(key, bind);
    if (_database.changes() == 0) {
        runInsert(_insert, kInsertSql, key, bind);
    }
}

void SetupTable::setBool(std::string_view key, bool value) {
    setInt(key, value ? 1 : 0);
}

void SetupTable::setText(std::string_view key, std::string_view value) {
    const auto bind = [value](foundation::Statement& s, int index) { s.bindText(index, value); };
    runUpdate(key, bind);
    if (_database.changes() == 0) {
        runInsert(_insert, kInsertSql, key, bind);
    }
}

void SetupTable::setBlob(std::string_view key, std::span<const std::byte> value) {
    const auto bind = [value](foundation::Statement& s, int index) { s.bindBlob(index, value); };
    runUpdate(key, bind);
    if (_database.changes() == 0) {
        runInsert(_insert, kInsertSql, key, bind);
    }
}

void SetupTable::insertInt(std::string_view key, int value, bool replace) {
    runInsert(insertStatement(replace), replace ? kInsertOrReplaceSql : kInsertSql, key,
              [value](foundation::Statement& s, int index) { s.bindInt(index, value); });
}

void SetupTable::insertBool(std::string_view key, bool value, bool replace) {
    insertInt(key, value ? 1 : 0, replace);
}

void SetupTable::insertText(std::string_view key, std::string_view value, bool replace) {
    runInsert(insertStatement(replace), replace ? kInsertOrReplaceSql : kInsertSql, key,
              [value](foundation::Statement& s, int index) { s.bindText(index, value); });
}

void SetupTable::insertBlob(std::string_view key, std::span<const std::byte> value, bool replace) {
    runInsert(insertStatement(replace), replace ? kInsertOrReplaceSql : kInsertSql, key,
              [value](foundation::Statement& s, int index) { s.bindBlob(index, value); });
}

void SetupTable::insertIntIfMissing(std::string_view key, int value) {
    runInsert(_insertOrIgnore, kInsertOrIgnoreSql, key,
              [value](foundation::Statement& s, int index) { s.bindInt(index, value); });
}

void SetupTable::insertTextIfMissing(std::string_view key, std::string_view value) {
    runInsert(_insertOrIgnore, kInsertOrIgnoreSql, key,
              [value](foundation::Statement& s, int index) { s.bindText(index, value); });
}

// Takes no mutex, and BEGIN alone locks nothing in the file: that comes with the first read or
// write.
SetupTransaction SetupTable::begin() {
    return SetupTransaction(*this, nullptr, "BEGIN;");
}

// Takes the write lock at once, so what is read inside stays true until the transaction ends.
SetupTransaction SetupTable::beginImmediate() {
    return SetupTransaction(*this, nullptr, "BEGIN IMMEDIATE;");
}

bool SetupTable::attachedHoldsSettingsTable() {
    // A view or anything else named "setup" is not a settings table.
    foundation::RowSet kind(_database,
                            "SELECT type FROM db.sqlite_master WHERE name='setup' COLLATE NOCASE;");
    return kind.next() && std::strcmp(kind.getText(0), "table") == 0;
}

// sql needs one ? for each pattern, in the same order. A pattern is a prefix: "Magic" is bound as
// "Magic%".
bool SetupTable::copyWithAttached(const std::string& path, const char* sql,
                                  std::initializer_list<std::string_view> patterns) {
    // SQLite opens the attached file itself: a FIFO there would hold it for ever.
    try {
        foundation::checkOutsideFile(path);
    } catch (const foundation::SystemException& e) {
        foundation::traceObject(&e);
        return false;
    }
    try {
        foundation::Statement attach(_database, "ATTACH DATABASE ? AS db;");
        attach.bindText(1, path);
        attach.execute();
    } catch (const foundation::DatabaseException& e) {
        foundation::traceObject(&e);
        return false;
    }
    bool copied = false;
    try {
        if (attachedHoldsSettingsTable()) {
            // This block ends copy before the DETACH, which SQLite refuses while a statement on
            // that database is still running.
            foundation::Statement copy(_database, sql);
            int index = 1;
            for (const std::string_view pattern : patterns) {
                copy.bindText(index++, std::string(pattern) + "%");
            }
            copy.execute();
            copied = true;
        } else {
            foundation::tracePrint("SetupTable: %s holds no settings table\n", path.c_str());
        }
    } catch (const foundation::DatabaseException& e) {
        foundation::traceObject(&e);
    }
    // Needed after a failed copy too, or the name db would stay taken for the next call.
    try {
        _database.execute("DETACH DATABASE db;");
    } catch (const foundation::DatabaseException& e) {
        foundation::traceObject(&e);
    }
    return copied;
}

// A key already in the target breaks its UNIQUE rule; the single INSERT then fails as a whole and
// adds no row.
bool SetupTable::exportTo(const std::string& path) {
    return copyWithAttached(path, "INSERT INTO db.setup SELECT * FROM main.setup;", {});
}

// Two prefixes give "WHERE key NOT LIKE ? AND key NOT LIKE ?"; an empty list gives no WHERE, so
// every row is copied. The prefix "Version" also leaves out a key such as "version2", since LIKE
// ignores ASCII case. Rows that only this file has stay.
bool SetupTable::importFrom(const std::string& path,
                            std::initializer_list<std::string_view> excludedPrefixes) {
    std::string sql = "INSERT OR REPLACE INTO main.setup SELECT * FROM db.setup";
    const char* joint = " WHERE ";
    for (std::size_t i = 0; i < excludedPrefixes.size(); ++i) {
        sql += joint;
        sql += "key NOT LIKE ?";
        joint = " AND ";
    }
    sql += ";";
    return copyWithAttached(path, sql.c_str(), excludedPrefixes);
}

}  // namespace app
