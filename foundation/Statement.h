#pragma once

#include <string_view>

#include "foundation/PreparedSql.h"

namespace foundation {

// A prepared statement that returns no rows (INSERT, UPDATE, DELETE, DDL, transaction control)
// on a borrowed Database. Values reach it only through the bindings of PreparedSql.
//
// A statement can run many times: each successful execute leaves it ready to run again, with
// its bindings kept until they are bound anew or cleared. A failed execute finalizes it; a new
// prepare makes it usable again.
class Statement : public PreparedSql {
public:
    explicit Statement(Database& database) : PreparedSql(database) {}
    // Prepares sql at once.
    Statement(Database& database, std::string_view sql);

    // Finalizes any prepared statement, then compiles the first statement of sql. Throws
    // DatabaseException when SQLite rejects the text (or the database is closed).
    void prepare(std::string_view sql);
    // One step, which must finish the statement. Any other outcome finalizes the statement and
    // then throws DatabaseException with the code and message SQLite reports at that moment
    // (19 for a violated constraint).
    void execute();
};

}  // namespace foundation
