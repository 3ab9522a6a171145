#pragma once

#include "foundation/Database.h"

namespace app {

// One write transaction on a connection, rolled back unless committed. A transaction left open
// after a failed statement would keep the file's write lock: every later write of the
// connection would fail and the other program would find the database locked.
//
// BEGIN IMMEDIATE takes the write lock at once, so two programs writing one file wait for each
// other under the busy time-out instead of failing when a read lock cannot be upgraded.
class SqlTransaction {
public:
    explicit SqlTransaction(foundation::Database& database) : _database(database) {
        _database.execute("BEGIN IMMEDIATE;");
    }
    ~SqlTransaction() {
        if (!_committed) {
            try {
                _database.execute("ROLLBACK;");
            } catch (...) {
                // SQLite has already rolled back when the failure ended the transaction.
            }
        }
    }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    // A failed COMMIT leaves the transaction open, so the destructor still rolls it back.
    void commit() {
        _database.execute("COMMIT;");
        _committed = true;
    }

private:
    foundation::Database& _database;
    bool _committed = false;
};

}  // namespace app
