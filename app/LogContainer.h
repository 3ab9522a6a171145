#pragma once

#include <climits>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/CachedTable.h"
#include "foundation/DateTime.h"
#include "foundation/Exception.h"
#include "foundation/RowSet.h"
#include "foundation/Statement.h"
#include "foundation/Trace.h"
#include "foundation/thread/Mutex.h"

namespace app {

// The edges of one page copied out of a log: the row ids of the first and the last record
// copied (0 when the page is empty) and how many were copied.
struct LogPage {
    int firstId = 0;
    int lastId = 0;
    std::size_t count = 0;
};

// The container of one capped log (system or debug): every row held in memory by its row id,
// ascending. At the cap each insert deletes the lowest id in its own transaction, and the
// cache drops its lowest record with it, so both keep the newest rows.
//
// The loggers take the time from a clock (DateTime::now unless set), so tests know what was
// written. Any thread may log and copy pages; add and the page copies take _cacheMutex
// themselves. Callers that walk _cache directly hold it.
//
// Pages are keyset pages on the row id: a page starts after the edge id of the previous one,
// so rows logged between two pages neither shift nor repeat a page, and a filter skips rows
// without losing older ones.
template <class Record>
class LogContainer : public CachedTable<int, Record> {
    using Base = CachedTable<int, Record>;

public:
    using Clock = std::function<foundation::DateTime()>;
    using Filter = std::function<bool(const Record&)>;
    // The beforeId that starts copyOlder at the newest record.
    static constexpr int kNewest = INT_MAX;

    // Copies up to count records with ids below beforeId that filter accepts (all without
    // one) into out, newest first, replacing its content.
    LogPage copyOlder(int beforeId, std::size_t count, std::vector<Record>& out,
                      const Filter& filter = {}) const {
        foundation::MutexLock lock(_cacheMutex);
        out.clear();
        LogPage page;
        for (auto at = _cache.lower_bound(beforeId); at != _cache.begin() && out.size() < count;) {
            --at;
            take(*at->second, filter, out, page);
        }
        return page;
    }

    // Copies up to count records with ids above afterId that filter accepts into out, oldest
    // first, replacing its content.
    LogPage copyNewer(int afterId, std::size_t count, std::vector<Record>& out,
                      const Filter& filter = {}) const {
        foundation::MutexLock lock(_cacheMutex);
        out.clear();
        LogPage page;
        for (auto at = _cache.upper_bound(afterId); at != _cache.end() && out.size() < count; ++at) {
            take(*at->second, filter, out, page);
        }
        return page;
    }

    // How many records have ids above afterId.
    std::size_t countNewer(int afterId) const {
        foundation::MutexLock lock(_cacheMutex);
        return static_cast<std::size_t>(std::distance(_cache.upper_bound(afterId), _cache.end()));
    }

    // How many records the cache holds.
    std::size_t cachedCount() const {
        foundation::MutexLock lock(_cacheMutex);
        return _cache.size();
    }

    void setClock(Clock clock) { _clock = std::move(clock); }

    using Base::_cache;
    using Base::_cacheMutex;

protected:
    using Base::_database;
    using Base::_mutex;
    using Base::prepare;

    // The entry's INSERT, kept prepared: a log writes one at every entry.
    foundation::Statement _insert GUARDED_BY(_mutex){_database};

    LogContainer(std::string name, int maxCount)
        : Base(std::move(name), maxCount, AbstractDatabaseTable::CapRule::kDropOldest) {}

    int keyOf(const Record& record) const override { return record.getRowId(); }

    foundation::DateTime now() const { return _clock ? _clock() : foundation::DateTime::now(); }

    // Entries are logged by whichever thread acts, the UI thread too, and a commit that waits
    // for the disk takes milliseconds. With write-ahead logging a commit only hands its pages
    // to the system: an entry stays through a crash of the program, and a crash of the machine
    // may lose the last entries but never spoils the file. Where the file cannot take it (a
    // file system without shared memory, another program holding the file), the log keeps the
    // rollback journal and syncs every commit.
    void configureConnection() REQUIRES(_mutex) override {
        try {
            if (journalMode("PRAGMA journal_mode=WAL;") == "wal") {
                _database.execute("PRAGMA synchronous=NORMAL;");
                return;
            }
            foundation::tracePrint("%s: no write-ahead log, every entry waits for the disk",
                                   this->getName().c_str());
        } catch (const foundation::Exception& failure) {
            this->traceFailure("write-ahead log", failure);
        }
    }

    void finalizeStatements() noexcept REQUIRES(_mutex) override { _insert.finalize(); }

    // Log rows are never changed or removed one by one, only pushed out at the cap.
    void replaceRow(const AbstractDatabaseRecord&) REQUIRES(_mutex) override {}
    void deleteRow(const AbstractDatabaseRecord&) REQUIRES(_mutex) override {}

    int selectRows() REQUIRES(_mutex, _cacheMutex) override {
        foundation::RowSet rows(_database);
        prepare(rows, "SELECT * FROM %w ORDER BY id;");
        typename Base::Cache loaded;
        while (rows.next()) {
            auto record = std::make_unique<Record>();
            record->load(rows);
            const int rowId = record->getRowId();
            loaded.insert_or_assign(rowId, std::move(record));
        }
        _cache = std::move(loaded);
        return static_cast<int>(_cache.size());
    }

private:
    std::string journalMode(std::string_view pragma) REQUIRES(_mutex) {
        foundation::RowSet mode(_database, pragma);
        return mode.next() ? std::string(mode.getText(0)) : std::string();
    }

    static void take(const Record& record, const Filter& filter, std::vector<Record>& out, LogPage& page) {
        if (filter && !filter(record)) {
            return;
        }
        out.push_back(record);
        if (page.count == 0) {
            page.firstId = record.getRowId();
        }
        page.lastId = record.getRowId();
        ++page.count;
    }

    Clock _clock;
};

}  // namespace app
