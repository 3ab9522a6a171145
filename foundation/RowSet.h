#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/PreparedSql.h"

namespace foundation {

// A cursor over the rows of one query on a borrowed Database. Parameters are bound (see
// PreparedSql) after query and before the first next.
//
// Column values belong to the current row: texts and blobs stay valid until the next call of
// next, query or finalize. Columns count from 0. Reading a column that does not exist, or with
// no current row, answers NULL's value (0, "", an empty blob).
class RowSet : public PreparedSql {
public:
    explicit RowSet(Database& database) : PreparedSql(database) {}
    // Prepares sql at once.
    RowSet(Database& database, std::string_view sql);

    // Finalizes any prepared query, then compiles the first statement of sql. Throws
    // DatabaseException when SQLite rejects the text (or the database is closed).
    void query(std::string_view sql);
    // Moves to the next row: true on a row, false once the rows have run out (and on every later
    // call). Any failure finalizes the query and throws DatabaseException.
    bool next();

    int getInt(int column) const;
    std::int64_t getInt64(int column) const;
    // The column as zero-terminated UTF-8; "" for NULL.
    const char* getText(int column) const;
    // The column's bytes; empty for NULL.
    std::span<const std::byte> getBlob(int column) const;
    // The size in bytes of the column's text or blob.
    int getBytes(int column) const;

    int columnCount() const;
    const char* columnName(int column) const;

private:
    bool _finished = false;
};

}  // namespace foundation
