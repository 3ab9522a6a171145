#pragma once

#include <cstddef>
#include <cstdint>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3_stmt;

namespace foundation {

class Database;

// A value for a statement parameter: a 64-bit integer or a text.
using SqlValue = std::variant<std::int64_t, std::string>;

// One prepared SQL statement on a borrowed Database: the part that Statement (runs to its end)
// and RowSet (steps through rows) share. It owns the compiled statement and finalizes it when
// destroyed.
//
// Binding copies texts and blobs into the statement, so the arguments need only live for the
// call. Parameter indexes count from 1; names include their prefix (":value"). Bindings never
// throw: they answer SQLite's result code (SQLITE_RANGE for an unknown index or name,
// SQLITE_MISUSE with nothing prepared), and a parameter left unbound reads as NULL.
class PreparedSql {
public:
    PreparedSql(const PreparedSql&) = delete;
    PreparedSql& operator=(const PreparedSql&) = delete;

    int bindInt(int index, int value);
    int bindInt64(int index, std::int64_t value);
    int bindText(int index, std::string_view text);
    // An empty span binds a zero-length blob, not NULL.
    int bindBlob(int index, std::span<const std::byte> data);
    int bindValue(int index, const SqlValue& value);

    int bindInt(const char* name, int value);
    int bindText(const char* name, std::string_view text);
    int bindBlob(const char* name, std::span<const std::byte> data);

    // Sets every parameter back to NULL.
    void clearBindings();
    // How many parameters the prepared text has (the highest index); 0 when nothing is prepared.
    int parameterCount() const;

    bool isPrepared() const { return _statement != nullptr; }
    // Releases the compiled statement; the Database stays. Never throws.
    void finalize() noexcept;

    sqlite3_stmt* getHandle() const { return _statement; }

protected:
    explicit PreparedSql(Database& database) : _database(database) {}
    ~PreparedSql() { finalize(); }

    // Finalizes what was prepared, then compiles the first statement of sql; a failure throws
    // with where as its place. Text holding no statement leaves nothing prepared.
    void compile(std::string_view sql, std::source_location where);
    // Throws for a call that answered result: with the connection's message when the
    // connection records that result, else with SQLite's standard text for it (a step that
    // answered a row where none was expected).
    [[noreturn]] void fail(int result, std::source_location where) const;
    // Throws when nothing is prepared: stepping a null statement would be API misuse.
    void requirePrepared(std::source_location where) const;

    Database& _database;
    sqlite3_stmt* _statement = nullptr;

private:
    // 0, which no parameter has, for an unknown name or nothing prepared.
    int parameterIndex(const char* name) const;
};

}  // namespace foundation
