#pragma once

#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/CachedTable.h"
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
class RecordContainer : public CachedTable<foundation::UniqueID, Record> {
    using Base = CachedTable<foundation::UniqueID, Record>;

public:
    using typename Base::Cache;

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

    using Base::_cache;
    using Base::_cacheMutex;

protected:
    using Base::_database;
    using Base::_maxCount;
    using Base::_mutex;
    using Base::_name;
    using Base::prepare;
    using Base::recordOf;
    using Base::traceFailure;

    // columns are the table's columns in CREATE order, the identifier "id" first; bindRow binds
    // their values as parameters 1 to N in that order.
    RecordContainer(std::string name, int maxCount, std::vector<std::string> columns)
        : Base(std::move(name), maxCount, AbstractDatabaseTable::CapRule::kRefuse) {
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
    foundation::UniqueID keyOf(const Record& record) const override { return record.getId(); }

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
