#include "foundation/Statement.h"

#include <sqlite3.h>

namespace foundation {

Statement::Statement(Database& database, std::string_view sql) : PreparedSql(database) {
    prepare(sql);
}

void Statement::prepare(std::string_view sql) {
    compile(sql, std::source_location::current());
}

void Statement::execute() {
    requirePrepared(std::source_location::current());
    const int result = sqlite3_step(_statement);
    if (result == SQLITE_DONE) {
        sqlite3_reset(_statement);
        return;
    }
    // The connection takes the statement's error when it is finalized, so the message is read
    // after that.
    finalize();
    fail(result, std::source_location::current());
}

}  // namespace foundation
