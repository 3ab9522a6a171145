#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/AbstractDatabaseTable.h"
#include "foundation/Exception.h"
#include "foundation/RowSet.h"
#include "foundation/Statement.h"
#include "foundation/Trace.h"
#include "foundation/UniqueID.h"
#include "foundation/thread/Mutex.h"

namespace app {

// The container of one identifier-keyed table (sites, favorites, users): every row held in
// memory as a Record, keyed by its identifier in byte order.
//
// Callers hold _cacheMutex while they look records up, walk or copy them, and for the whole
// of add, update and remove; the cache mutex is taken before the table's SQL mutex. The
// container owns every cached record.
//
// add, update and remove answer false when nothing was stored: at the cap, for an identifier
// that is taken (add) or has no row (update, remove), and when a statement failed. A failure
// goes to the trace with the table and the SQLite message, never a value.
//
// Record needs a constructor from ForLoad, copy assignment, load, and getId().
template <class Record>
class RecordContainer : public AbstractDatabaseTable {
public:
    using Cache = std::map<foundation::UniqueID, std::unique_ptr<Record>>;

    // Opens the file, brings old rows up to date (see migrate) and caches every row. False,
    // with the failure traced, when any step failed; the container stays as far as it got.
    bool open(const std::string& path) {
        foundation::MutexLock lock(_cacheMutex);
        try {
            AbstractDatabaseTable::open(path);
            migrate();
            reload();
            return true;
        } catch (const foundation::Exception& failure) {
            traceFailure("open", failure);
            return false;
        }
    }

    // Forgets every cached record and closes the connection.
    void close() noexcept {
        foundation::MutexLock lock(_cacheMutex);
        _cache.clear();
        AbstractDatabaseTable::close();
    }

    // Stores a new record and caches it. A record that was not stored is freed.
    bool add(std::unique_ptr<Record> record) {
        foundation::MutexLock lock(_cacheMutex);
        try {
            if (!AbstractDatabaseTable::insert(*record)) {
                foundation::tracePrint("%s: add refused at the cap of %d rows", _name.c_str(), _maxCount);
                return false;
            }
        } catch (const foundation::Exception& failure) {
            traceFailure("add", failure);
            return false;
        }
        const foundation::UniqueID id = record->getId();
        _cache.insert_or_assign(id, std::move(record));
        return true;
    }

    // Rewrites the stored record of record's identifier and copies record into the cached one.
    bool update(const Record& record) {
        foundation::MutexLock lock(_cacheMutex);
        try {
            if (!AbstractDatabaseTable::update(record)) {
                return false;
            }
        } catch (const foundation::Exception& failure) {
            traceFailure("update", failure);
            return false;
        }
        if (auto cached = _cache.find(record.getId()); cached != _cache.end()) {
            *cached->second = record;
        }
        return true;
    }

    // Deletes the stored and the cached record of record's identifier.
    bool remove(const Record& record) {
        foundation::MutexLock lock(_cacheMutex);
        try {
            if (!AbstractDatabaseTable::remove(record)) {
                return false;
            }
        } catch (const foundation::Exception& failure) {
            traceFailure("remove", failure);
            return false;
        }
        _cache.erase(record.getId());
        return true;
    }

    // The cached record of id, or null; the caller holds _cacheMutex while it uses it.
    Record* find(const foundation::UniqueID& id) const REQUIRES(_cacheMutex) {
        auto cached = _cache.find(id);
        return cached == _cache.end() ? nullptr : cached->second.get();
    }

    mutable foundation::Mutex _cacheMutex;
    Cache _cache GUARDED_BY(_cacheMutex);

protected:
    // columns are the table's columns in CREATE order, the identifier "id" first; bindRow binds
    // their values as parameters 1 to N in that order.
    RecordContainer(std::string name, int maxCount, std::vector<std::string> columns)
        : AbstractDatabaseTable(std::move(name), maxCount, CapRule::kRefuse) {
        _insertSql = "INSERT INTO %w (";
        std::string values;
        _updateSql = "UPDATE %w SET ";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::string parameter = "?" + std::to_string(i + 1);
            _insertSql += (i > 0 ? ", " : "") + columns[i];
            values += (i > 0 ? ", " : "") + parameter;
            if (i > 0) {
                _updateSql += (i > 1 ? ", " : "") + columns[i] + " = " + parameter;
            }
        }
        _insertSql += ") VALUES (" + values + ");";
        _updateSql += " WHERE id = ?1;";
    }

    virtual void bindRow(foundation::Statement& statement, const Record& record) = 0;
    // Called for each record loaded from the table, before it is cached.
    virtual void afterLoad(Record& /*record*/) {}
    // Called after the table opened and before the cache is filled: rewrites rows of an older
    // form. Runs under the cache mutex only.
    virtual void migrate() {}

    void configureConnection() REQUIRES(_mutex) override {
        // Overwritten values (such as a password rewritten in place) leave no copy in free pages.
        _database.execute("PRAGMA secure_delete=ON;");
    }

    void insertRow(AbstractDatabaseRecord& record) REQUIRES(_mutex) override {
        writeRow(_insertSql, recordOf(record));
    }
    void replaceRow(const AbstractDatabaseRecord& record) REQUIRES(_mutex) override {
        writeRow(_updateSql, recordOf(record));
    }

    void deleteRow(const AbstractDatabaseRecord& record) REQUIRES(_mutex) override {
        foundation::Statement statement(_database);
        prepare(statement, "DELETE FROM %w WHERE id = ?1;");
        statement.bindText(1, recordOf(record).getId().text());
        statement.execute();
    }

    int selectRows() REQUIRES(_mutex, _cacheMutex) override {
        foundation::RowSet rows(_database);
        prepare(rows, "SELECT * FROM %w ORDER BY rowid;");
        Cache loaded;
        while (rows.next()) {
            auto record = std::make_unique<Record>(kForLoad);
            record->load(rows);
            if (record->getId().isZero()) {
                foundation::tracePrint("%s: a row whose identifier does not parse is skipped", _name.c_str());
                continue;
            }
            afterLoad(*record);
            const foundation::UniqueID id = record->getId();
            loaded.insert_or_assign(id, std::move(record));
        }
        _cache = std::move(loaded);
        return static_cast<int>(_cache.size());
    }

    void traceFailure(const char* operation, const foundation::Exception& failure) const {
        foundation::tracePrint("%s: %s failed (%d): %s", _name.c_str(), operation, failure.getCode(),
                               failure.getMessage());
    }

    static const Record& recordOf(const AbstractDatabaseRecord& record) {
        const auto* typed = dynamic_cast<const Record*>(&record);
        if (typed == nullptr) {
            throw foundation::Exception("a record of another table");
        }
        return *typed;
    }

private:
    void writeRow(const std::string& sql, const Record& record) REQUIRES(_mutex) {
        foundation::Statement statement(_database);
        prepare(statement, sql.c_str());
        bindRow(statement, record);
        statement.execute();
    }

    std::string _insertSql;
    std::string _updateSql;
};

}  // namespace app
