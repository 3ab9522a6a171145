#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/AbstractDatabaseTable.h"
#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "foundation/thread/Mutex.h"

namespace app {

// A table whose every row is also held in memory as a Record, keyed by Key: what the log
// containers and the identifier-keyed containers share. open, close and add keep the cache and
// the table together under _cacheMutex, which is always taken before the table's SQL mutex. A
// failure goes to the trace with the table and the SQLite message, never a value.
template <class Key, class Record>
class CachedTable : public AbstractDatabaseTable {
public:
    using Cache = std::map<Key, std::unique_ptr<Record>>;

    // Opens the file, brings old rows up to date (see migrate) and caches every row. False,
    // with the failure traced, when any step failed; the table stays as far as it got.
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

    // Stores a new record and caches it under its key. Where the table drops its oldest row at
    // the cap, the cache drops its lowest key with it. False, with the failure traced, when
    // nothing was stored; the record is then freed.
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
        if (_capRule == CapRule::kDropOldest) {
            while (!_cache.empty() && _cache.size() >= static_cast<std::size_t>(_maxCount)) {
                _cache.erase(_cache.begin());
            }
        }
        const Key key = keyOf(*record);
        _cache.insert_or_assign(key, std::move(record));
        return true;
    }

    mutable foundation::Mutex _cacheMutex;
    Cache _cache GUARDED_BY(_cacheMutex);

protected:
    CachedTable(std::string name, int maxCount, CapRule capRule)
        : AbstractDatabaseTable(std::move(name), maxCount, capRule) {}

    // The key a stored record is cached under.
    virtual Key keyOf(const Record& record) const = 0;
    // Called after the table opened and before the cache is filled: rewrites rows of an older
    // form. Runs under the cache mutex only.
    virtual void migrate() {}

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
    // The record is the caller's own non-const one, so dropping the const is sound.
    static Record& recordOf(AbstractDatabaseRecord& record) {
        return const_cast<Record&>(recordOf(std::as_const(record)));
    }
};

}  // namespace app
