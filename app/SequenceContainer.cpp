/*
 * Keeps the live sequence both as table rows and as the list _cache. open loads the list from the
 * file, setAll rewrites the table in one transaction and then replaces the list, and getAll copies
 * the list without touching the database. No column stores the order: it rests on rows being
 * inserted in list order and read back by rowid.
 */
#include "app/SequenceContainer.h"

#include "app/SqlTransaction.h"
#include "foundation/Exception.h"
#include "foundation/RowSet.h"
#include "foundation/Statement.h"
#include "foundation/Trace.h"

namespace app {

using foundation::MutexLock;

// SELECT * hands over the columns in createTable's order, so a change there must be matched here.
void Sequence::load(const foundation::RowSet& row) {
    _id = foundation::UniqueID(row.getText(0));
    _type = row.getInt(1);
    _target = foundation::UniqueID(row.getText(2));
}

SequenceContainer::SequenceContainer() : AbstractDatabaseTable("sequences", kMaxCount, CapRule::kRefuse) {}

SequenceContainer& SequenceContainer::getInstance() {
    return foundation::getInstance<SequenceContainer>();
}

bool SequenceContainer::open(const std::string& path) {
    MutexLock lock(_cacheMutex);
    try {
        AbstractDatabaseTable::open(path);
        reload();
        return true;
    } catch (const foundation::Exception& failure) {
        foundation::tracePrint("sequences: open failed (%d): %s", failure.getCode(), failure.getMessage());
        return false;
    }
}

void SequenceContainer::close() noexcept {
    MutexLock lock(_cacheMutex);
    _cache.clear();
    AbstractDatabaseTable::close();
}

bool SequenceContainer::setAll(const std::vector<Sequence>& steps) {
    MutexLock cacheLock(_cacheMutex);
    // Up to the cap of 0x7FFFFFFF the size still fits the int that _count takes below.
    if (steps.size() > static_cast<std::size_t>(_maxCount)) {
        return false;
    }
    try {
        MutexLock lock(_mutex);
        SqlTransaction transaction(_database);
        // The drop takes sequence_idx with it, so createTable can make an index of the same name
        // again.
        execute("DROP TABLE %w;");
        createTable();
        foundation::Statement insert(_database);
        // Prepared only now, because it needs the new table. Two steps with the same id break the
        // primary key and fail the whole call.
        prepare(insert, "INSERT INTO %w (id, type, target_id) VALUES (?1, ?2, ?3);");
        for (const Sequence& step : steps) {
            insertStep(insert, step);
        }
        transaction.commit();
        _count = static_cast<int>(steps.size());
        for (const Sequence& step : steps) {
            notifyListeners(IDatabaseListener::kInserted, step);
        }
        _cache = steps;
        return true;
    } catch (const foundation::Exception& failure) {
        foundation::tracePrint("sequences: setAll failed (%d): %s", failure.getCode(), failure.getMessage());
        return false;
    }
}

void SequenceContainer::getAll(std::vector<Sequence>& steps) const {
    MutexLock lock(_cacheMutex);
    steps = _cache;
}

void SequenceContainer::createTable() {
    execute("CREATE TABLE %w (id TEXT PRIMARY KEY,type INTEGER NOT NULL,target_id TEXT);");
    execute("CREATE UNIQUE INDEX sequence_idx ON %w(id);");
}

void SequenceContainer::insertRow(AbstractDatabaseRecord& record) {
    const auto* step = dynamic_cast<const Sequence*>(&record);
    if (step == nullptr) {
        throw foundation::Exception("a record of another table");
    }
    foundation::Statement insert(_database);
    prepare(insert, "INSERT INTO %w (id, type, target_id) VALUES (?1, ?2, ?3);");
    insertStep(insert, *step);
}

void SequenceContainer::insertStep(foundation::Statement& statement, const Sequence& step) {
    statement.bindText(1, step.getId().text());
    statement.bindInt(2, step.getType());
    statement.bindText(3, step.getTarget().text());
    statement.execute();
}

int SequenceContainer::selectRows() {
    foundation::RowSet rows(_database);
    // A TEXT primary key is no alias of rowid, so rowid still follows the order of setAll's
    // inserts.
    prepare(rows, "SELECT * FROM %w ORDER BY rowid;");
    std::vector<Sequence> loaded;
    while (rows.next()) {
        Sequence step;
        step.load(rows);
        loaded.push_back(step);
    }
    // Replaced only once every row is read, so an exception on the way leaves the old list.
    _cache = std::move(loaded);
    return static_cast<int>(_cache.size());
}

void SequenceContainer::configureConnection() {
    _database.execute("PRAGMA secure_delete=ON;");
}

}  // namespace app
