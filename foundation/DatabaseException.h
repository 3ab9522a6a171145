#pragma once

#include <source_location>
#include <string_view>

#include "foundation/Exception.h"

struct sqlite3;

namespace foundation {

// A failed SQLite call. The code is one of SQLite's primary result codes (extended codes stay
// off), e.g. 19 for a violated constraint, 5 for a locked database, 14 for a file that cannot be
// opened. Both code and message are copied when the exception is built, so a throw site builds
// it right after the failing call; later use of the connection does not change them.
class DatabaseException : public Exception {
public:
    // The connection's error as it stands now (sqlite3_errcode, sqlite3_errmsg). A null
    // connection is SQLite's "out of memory".
    explicit DatabaseException(sqlite3* connection,
                               std::source_location where = std::source_location::current()) noexcept;
    // A failure that no connection records, such as a call on a closed database.
    DatabaseException(int code, std::string_view message,
                      std::source_location where = std::source_location::current()) noexcept;
};

}  // namespace foundation
