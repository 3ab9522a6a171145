/*
 * Both constructors hand the class name, a code and a message to Exception; one reads code and
 * message from the connection, the other takes the caller's.
 */
#include "foundation/DatabaseException.h"

#include <sqlite3.h>

namespace foundation {

DatabaseException::DatabaseException(sqlite3* connection, std::source_location where) noexcept
    : Exception("DatabaseException", sqlite3_errcode(connection), sqlite3_errmsg(connection), where) {}

DatabaseException::DatabaseException(int code, std::string_view message, std::source_location where) noexcept
    : Exception("DatabaseException", code, message, where) {}

}  // namespace foundation
