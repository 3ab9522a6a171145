/*
 * Takes one SQLite statement through its life: compile prepares it, the bind calls fill its
 * parameters, finalize releases it. The bind calls by name look up the index and pass on to those
 * by index, so both kinds give the same result codes. Binding reports by return value, while
 * compile and requirePrepared throw.
 */
#include "foundation/PreparedSql.h"

#include <sqlite3.h>

#include <climits>

#include "foundation/Database.h"
#include "foundation/DatabaseException.h"

namespace foundation {

namespace {

// SQLite binds a null pointer as NULL; an empty text or blob must stay a value.
constexpr char kEmpty[1] = {};

}  // namespace

int PreparedSql::bindInt(int index, int value) {
    return sqlite3_bind_int(_statement, index, value);
}

int PreparedSql::bindInt64(int index, std::int64_t value) {
    return sqlite3_bind_int64(_statement, index, value);
}

int PreparedSql::bindText(int index, std::string_view text) {
    // A default-constructed string_view has a null pointer; it binds as empty text.
    const char* bytes = text.data() != nullptr ? text.data() : kEmpty;
    return sqlite3_bind_text64(_statement, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

int PreparedSql::bindBlob(int index, std::span<const std::byte> data) {
    if (data.empty()) {
        // An empty span may carry a null pointer, which sqlite3_bind_blob64 would turn into NULL.
        return sqlite3_bind_zeroblob(_statement, index, 0);
    }
    return sqlite3_bind_blob64(_statement, index, data.data(), data.size(), SQLITE_TRANSIENT);
}

int PreparedSql::bindValue(int index, const SqlValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return bindInt64(index, *number);
    }
    return bindText(index, std::get<std::string>(value));
}

int PreparedSql::bindInt(const char* name, int value) {
    return bindInt(parameterIndex(name), value);
}

int PreparedSql::bindText(const char* name, std::string_view text) {
    return bindText(parameterIndex(name), text);
}

int PreparedSql::bindBlob(const char* name, std::span<const std::byte> data) {
    return bindBlob(parameterIndex(name), data);
}

int PreparedSql::parameterIndex(const char* name) const {
    // The guard gives the same 0 SQLite answers for an unknown name, so the bind call that follows
    // reports the error.
    return _statement != nullptr && name != nullptr ? sqlite3_bind_parameter_index(_statement, name) : 0;
}

void PreparedSql::clearBindings() {
    if (_statement != nullptr) {
        sqlite3_clear_bindings(_statement);
    }
}

int PreparedSql::parameterCount() const {
    return sqlite3_bind_parameter_count(_statement);
}

void PreparedSql::finalize() noexcept {
    if (_statement != nullptr) {
        sqlite3_finalize(_statement);
        // Cleared so that a second call, as from the destructor, does nothing.
        _statement = nullptr;
    }
}

void PreparedSql::compile(std::string_view sql, std::source_location where) {
    // The old statement goes first, so a failure below leaves nothing prepared.
    finalize();
    sqlite3* connection = _database.getHandle();
    if (connection == nullptr) {
        throw DatabaseException(SQLITE_MISUSE, "database is not open", where);
    }
    // The length is passed as an int, and a larger one would not survive the cast.
    if (sql.size() > static_cast<std::size_t>(INT_MAX)) {
        throw DatabaseException(SQLITE_TOOBIG, sqlite3_errstr(SQLITE_TOOBIG), where);
    }
    // The second-generation interface: a step reports its real error, and a statement outdated
    // by another connection's schema change is compiled again instead of failing.
    const int result =
        sqlite3_prepare_v2(connection, sql.data(), static_cast<int>(sql.size()), &_statement, nullptr);
    if (result != SQLITE_OK) {
        fail(result, where);
    }
}

void PreparedSql::fail(int result, std::source_location where) const {
    sqlite3* connection = _database.getHandle();
    // The connection's message describes its latest error, so it is used only when the codes
    // agree; otherwise it could belong to another call.
    if (connection != nullptr && sqlite3_errcode(connection) == result) {
        throw DatabaseException(connection, where);
    }
    throw DatabaseException(result, sqlite3_errstr(result), where);
}

void PreparedSql::requirePrepared(std::source_location where) const {
    if (_statement == nullptr) {
        throw DatabaseException(SQLITE_MISUSE, "no statement is prepared", where);
    }
}

}  // namespace foundation
