/*
 * Turns the public operations into a fixed sequence around the hooks a derived table supplies:
 * lock, begin a transaction, run the hook, read the number of changed rows, commit, adjust the
 * count, tell the listeners. The count is kept in memory, so the cap test and reload need no
 * query; open sets it from the table and the writes move it by the rows they changed. SQL patterns
 * pass through withName before they are prepared.
 */
#include "app/AbstractDatabaseTable.h"

#include <utility>

#include "app/PrivateFile.h"
#include "app/SqlTransaction.h"
#include "foundation/DatabaseException.h"
#include "foundation/FormatableSQL.h"
#include "foundation/RowSet.h"
#include "foundation/Statement.h"

namespace app {

using foundation::MutexLock;

AbstractDatabaseTable::AbstractDatabaseTable(std::string name, int maxCount, CapRule capRule)
    : _name(std::move(name)), _maxCount(maxCount), _capRule(capRule) {}

AbstractDatabaseTable::~AbstractDatabaseTable() = default;

void AbstractDatabaseTable::open(const std::string& path) {
    MutexLock lock(_mutex);
    finalizeAll();
    _count = 0;
    // Runs before the connection opens, so the file already exists with its private mode when
    // SQLite reaches it.
    createPrivateFile(path);
    _database.open(path.c_str(), kBusyTimeoutMs);
    configureConnection();
    SqlTransaction transaction(_database);
    std::set<std::string> names;
    _database.getTableNames(names);
    // A table created here is empty, so the count stays at the 0 set above; only an existing table
    // is counted.
    if (!names.contains(_name)) {
        createTable();
    } else {
        foundation::RowSet rows(_database);
        prepare(rows, "SELECT COUNT(id) FROM %w;");
        if (rows.next()) {
            _count = rows.getInt(0);
        }
    }
    transaction.commit();
}

void AbstractDatabaseTable::close() noexcept {
    MutexLock lock(_mutex);
    finalizeAll();
    _database.close();
    _count = 0;
}

void AbstractDatabaseTable::reset() {
    MutexLock lock(_mutex);
    SqlTransaction transaction(_database);
    execute("DROP TABLE %w;");
    createTable();
    transaction.commit();
    // Set only after the commit: if the drop or the creation throws, the old rows and their count
    // both stand.
    _count = 0;
}

bool AbstractDatabaseTable::insert(AbstractDatabaseRecord& record) {
    MutexLock lock(_mutex);
    const bool atCap = _count >= _maxCount;
    if (atCap && _capRule == CapRule::kRefuse) {
        return false;
    }
    SqlTransaction transaction(_database);
    // The dropped rows must be counted before insertRow, whose own change count replaces this one.
    const int dropped = atCap ? deleteOldest() : 0;
    insertRow(record);
    const int added = _database.changes();
    transaction.commit();
    // At a cap of 100 with 100 rows, a log drops 1 and adds 1, so the count stays 100; below the
    // cap dropped is 0. An exception before this point leaves the count untouched.
    _count += added - dropped;
    notifyListeners(IDatabaseListener::kInserted, record);
    return true;
}

bool AbstractDatabaseTable::update(const AbstractDatabaseRecord& record) {
    MutexLock lock(_mutex);
    SqlTransaction transaction(_database);
    replaceRow(record);
    if (_database.changes() == 0) {
        // Leaves without a commit, and listeners hear nothing.
        return false;
    }
    transaction.commit();
    notifyListeners(IDatabaseListener::kUpdated, record);
    return true;
}

bool AbstractDatabaseTable::remove(const AbstractDatabaseRecord& record) {
    MutexLock lock(_mutex);
    SqlTransaction transaction(_database);
    deleteRow(record);
    const int removed = _database.changes();
    if (removed == 0) {
        return false;
    }
    transaction.commit();
    _count -= removed;
    notifyListeners(IDatabaseListener::kRemoved, record);
    return true;
}

int AbstractDatabaseTable::reload() {
    MutexLock lock(_mutex);
    if (_count <= 0) {
        return 0;
    }
    return selectRows();
}

void AbstractDatabaseTable::addListener(IDatabaseListener* listener) {
    MutexLock lock(_mutex);
    _listeners.insert(listener);
}

void AbstractDatabaseTable::removeListener(IDatabaseListener* listener) {
    MutexLock lock(_mutex);
    _listeners.erase(listener);
}

bool AbstractDatabaseTable::hasListener(const IDatabaseListener* listener) const {
    MutexLock lock(_mutex);
    // The set holds non-const pointers, so the search key needs that type; the pointer is only
    // compared.
    return _listeners.contains(const_cast<IDatabaseListener*>(listener));
}

int AbstractDatabaseTable::getCount() const {
    MutexLock lock(_mutex);
    return _count;
}

bool AbstractDatabaseTable::isOpen() const {
    MutexLock lock(_mutex);
    return _database.isOpen();
}

void AbstractDatabaseTable::prepare(foundation::Statement& statement, const char* pattern) const {
    statement.prepare(withName(pattern));
}

void AbstractDatabaseTable::prepare(foundation::RowSet& rows, const char* pattern) const {
    rows.query(withName(pattern));
}

void AbstractDatabaseTable::execute(const char* pattern) {
    foundation::Statement statement(_database);
    prepare(statement, pattern);
    statement.execute();
}

void AbstractDatabaseTable::notifyListeners(int change, const AbstractDatabaseRecord& record) {
    // The set is walked in place under the mutex, so a callback must not remove listeners from
    // this table.
    for (IDatabaseListener* listener : _listeners) {
        listener->onDatabaseChanged(change, record);
    }
}

std::string AbstractDatabaseTable::withName(const char* pattern) const {
    // Every "%w" of a pattern stands for the table name; no pattern has more than three.
    const char* name = _name.c_str();
    foundation::FormatableSQL text(pattern, name, name, name);
    return text.text();
}

// With ids 7, 8 and 9 it deletes 7. On an empty table MIN(id) is NULL, which equals no id, so
// nothing is deleted and the answer is 0.
int AbstractDatabaseTable::deleteOldest() {
    if (!_deleteOldest.isPrepared())
        prepare(_deleteOldest, "DELETE FROM %w WHERE id = (SELECT MIN(id) FROM %w);");
    _deleteOldest.execute();
    return _database.changes();
}

void AbstractDatabaseTable::finalizeAll() noexcept {
    finalizeStatements();
    _deleteOldest.finalize();
}

}  // namespace app
