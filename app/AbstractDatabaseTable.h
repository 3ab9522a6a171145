#pragma once

#include <set>
#include <string>

#include "app/AbstractDatabaseRecord.h"
#include "app/IDatabaseListener.h"
#include "foundation/Database.h"
#include "foundation/Statement.h"
#include "foundation/thread/Mutex.h"

namespace foundation {
class RowSet;
}  // namespace foundation

namespace app {

// One SQLite table on a connection of its own, with a row count, a row cap and listeners.
//
// Every write is one transaction with bound values: a statement that fails rolls the whole
// write back and leaves the connection outside any transaction, so neither this program's next
// write nor the other program's is locked out. The table name is a program constant; it is the
// only text put into SQL, when statements are prepared.
//
// The cap is applied by one of two rules: an identifier-keyed table refuses an insert at the
// cap (deleting an arbitrary record to make room would lose data the user entered), a log
// deletes its lowest id in the insert's own transaction, so a failing insert keeps it.
//
// The SQL mutex serialises every operation of the table; listeners are told under it. A
// container's cache mutex, when held, is always taken before it. Operations throw
// foundation::DatabaseException when a statement fails (a closed table fails every one).
class AbstractDatabaseTable {
public:
    enum class CapRule { kRefuse, kDropOldest };

    // The busy time-out of every connection: the two programs share the files.
    static constexpr int kBusyTimeoutMs = 5000;

    AbstractDatabaseTable(std::string name, int maxCount, CapRule capRule);
    virtual ~AbstractDatabaseTable();
    AbstractDatabaseTable(const AbstractDatabaseTable&) = delete;
    AbstractDatabaseTable& operator=(const AbstractDatabaseTable&) = delete;

    // Opens the UTF-8 path, creating a missing file with mode 0600, and the table when the
    // file lacks it (under the write lock, so two programs opening a new file create it once);
    // then counts the rows.
    void open(const std::string& path);
    // Closes the connection; the count becomes 0. Never throws.
    void close() noexcept;
    // Drops the table and creates it again, in one transaction; the count becomes 0.
    void reset();

    // Writes a new row and tells kInserted. False, with nothing written, when the table refuses
    // at its cap.
    bool insert(AbstractDatabaseRecord& record);
    // Rewrites the row of the record's identifier and tells kUpdated; false, with nothing
    // written or told, when no row has that identifier.
    bool update(const AbstractDatabaseRecord& record);
    // Deletes the row of the record's identifier and tells kRemoved; false, with nothing told,
    // when no row has that identifier.
    bool remove(const AbstractDatabaseRecord& record);
    // Rebuilds the container's cache from the table; answers the records cached. With a count
    // of 0 it runs no query and leaves the cache as it is.
    int reload();

    // A listener added twice is told once. The listener must stay alive while it is added.
    void addListener(IDatabaseListener* listener);
    void removeListener(IDatabaseListener* listener);
    // Whether listener is added: a listener that died without removing itself would be told.
    bool hasListener(const IDatabaseListener* listener) const;

    const std::string& getName() const { return _name; }
    int getMaxCount() const { return _maxCount; }
    int getCount() const;
    bool isOpen() const;

protected:
    // Each runs under the SQL mutex, inside the caller's transaction where it writes.
    virtual void createTable() REQUIRES(_mutex) = 0;
    virtual void insertRow(AbstractDatabaseRecord& record) REQUIRES(_mutex) = 0;
    virtual void replaceRow(const AbstractDatabaseRecord& record) REQUIRES(_mutex) = 0;
    virtual void deleteRow(const AbstractDatabaseRecord& record) REQUIRES(_mutex) = 0;
    virtual int selectRows() REQUIRES(_mutex) = 0;
    // Connection settings, run right after the connection opens.
    virtual void configureConnection() REQUIRES(_mutex) {}
    // Finalizes the statements a table keeps prepared for its frequent writes, before its
    // connection closes or opens anew: a statement left live would keep the old connection open.
    virtual void finalizeStatements() noexcept REQUIRES(_mutex) {}

    // Prepares pattern with every "%w" replaced by the table name.
    void prepare(foundation::Statement& statement, const char* pattern) const;
    void prepare(foundation::RowSet& rows, const char* pattern) const;
    // Runs one program-made statement without values, "%w" replaced as above.
    void execute(const char* pattern) REQUIRES(_mutex);
    void notifyListeners(int change, const AbstractDatabaseRecord& record) REQUIRES(_mutex);

    const std::string _name;
    const int _maxCount;
    const CapRule _capRule;
    int _count GUARDED_BY(_mutex) = 0;
    mutable foundation::Mutex _mutex;
    foundation::Database _database GUARDED_BY(_mutex);

private:
    std::string withName(const char* pattern) const;
    // Deletes the row with the lowest id; answers the rows deleted.
    int deleteOldest() REQUIRES(_mutex);

    void finalizeAll() noexcept REQUIRES(_mutex);

    std::set<IDatabaseListener*> _listeners GUARDED_BY(_mutex);
    foundation::Statement _deleteOldest GUARDED_BY(_mutex){
        _database};  // kept prepared: logs run it at every entry
};

}  // namespace app
