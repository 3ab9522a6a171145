#pragma once

#include <cstdint>
#include <set>
#include <string>

struct sqlite3;

namespace foundation {

// One SQLite connection to one database file, or none while closed. Every failure throws
// DatabaseException with SQLite's code and message. Extended result codes stay off.
//
// Statements and row sets borrow the Database they are built on: they must not be used after it
// is destroyed, but may be destroyed after it (closing leaves a connection with live statements
// to SQLite, which frees it once the last of them is finalized).
//
// SQLite serialises single calls on one connection; callers that need several calls to act as
// one (a transaction, a step and its column reads) hold their own lock around them.
class Database {
public:
    Database() = default;
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Closes any open connection, then opens the UTF-8 path read-write, creating the file when
    // it is missing. With busyTimeoutMs > 0 a locked database is retried for that long; with 0
    // a lock held by another connection fails at once. On failure nothing stays open.
    void open(const char* path, int busyTimeoutMs);
    // Closes any open connection, then opens an existing file read-only, never creating one, in
    // defensive mode and with trusted_schema off: a file from outside can then neither be
    // changed through this connection nor run functions from its views and triggers.
    void openReadOnly(const char* path, int busyTimeoutMs);
    // Closes the connection when open; closing a closed database does nothing. Never throws.
    void close() noexcept;
    bool isOpen() const { return _connection != nullptr; }

    // Runs every statement of the zero-terminated text, discarding rows. Only program-made
    // text belongs here: values from outside are bound through a Statement.
    void execute(const char* sql);

    // Adds the name of every table and view of the main and the temporary schema, except
    // SQLite's own, to names.
    void getTableNames(std::set<std::string>& names);

    // Rows changed by the most recent INSERT, UPDATE or DELETE of this connection.
    int changes() const;
    // The row id of this connection's most recent successful INSERT; 0 when there was none.
    std::int64_t lastInsertRowId() const;

    // The connection, for SQLite calls this layer does not wrap; null while closed.
    sqlite3* getHandle() const { return _connection; }

private:
    sqlite3* _connection = nullptr;
};

}  // namespace foundation
