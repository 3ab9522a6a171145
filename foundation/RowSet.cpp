/*
 * Steps a compiled SQLite query row by row and reads columns straight from the current row. query
 * compiles the text, next must answer true before the getters have a row to read, and _finished
 * carries the end of the rows from one next call to the following ones.
 */
#include "foundation/RowSet.h"

#include <sqlite3.h>

namespace foundation {

RowSet::RowSet(Database& database, std::string_view sql) : PreparedSql(database) {
    query(sql);
}

void RowSet::query(std::string_view sql) {
    // Left set by an earlier query that ran out, this would make next answer false without
    // stepping the new one.
    _finished = false;
    compile(sql, std::source_location::current());
}

bool RowSet::next() {
    requirePrepared(std::source_location::current());
    // SQLite would start the query over when stepped after its end.
    if (_finished) {
        return false;
    }
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result == SQLITE_DONE) {
        _finished = true;
        return false;
    }
    // result already holds the step's code, so it can still be reported once the statement is
    // finalized.
    finalize();
    fail(result, std::source_location::current());
}

int RowSet::getInt(int column) const {
    return sqlite3_column_int(_statement, column);
}

std::int64_t RowSet::getInt64(int column) const {
    return sqlite3_column_int64(_statement, column);
}

const char* RowSet::getText(int column) const {
    const unsigned char* text = sqlite3_column_text(_statement, column);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

std::span<const std::byte> RowSet::getBlob(int column) const {
    // The pointer first: asking for the size first could convert the value under it.
    const void* bytes = sqlite3_column_blob(_statement, column);
    const int size = sqlite3_column_bytes(_statement, column);
    // SQLite gives a null pointer for a zero-length blob too, so NULL and an empty blob look alike
    // here.
    if (bytes == nullptr || size <= 0) {
        return {};
    }
    return {static_cast<const std::byte*>(bytes), static_cast<std::size_t>(size)};
}

int RowSet::getBytes(int column) const {
    // A number is measured as its text: the integer 1234 gives 4.
    return sqlite3_column_bytes(_statement, column);
}

int RowSet::columnCount() const {
    return sqlite3_column_count(_statement);
}

const char* RowSet::columnName(int column) const {
    if (_statement == nullptr) {
        return "";
    }
    const char* name = sqlite3_column_name(_statement, column);
    return name != nullptr ? name : "";
}

}  // namespace foundation
