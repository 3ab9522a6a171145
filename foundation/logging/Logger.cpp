#include "foundation/logging/Logger.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/DatabaseException.h"
#include "foundation/Exception.h"
#include "foundation/RowSet.h"
#include "foundation/Trace.h"
#include "foundation/logging/LogReader.h"

namespace foundation {

namespace {

// IMMEDIATE takes the write lock at once, so the transaction cannot fail half-way for want of it.
constexpr const char* kBegin = "BEGIN IMMEDIATE;";
constexpr const char* kRemoveOldest = "DELETE FROM logs WHERE id = (SELECT MIN(id) FROM logs);";
constexpr const char* kCommit = "COMMIT;";

void prepareOnce(Statement& statement, const char* sql) {
    if (!statement.isPrepared()) {
        statement.prepare(sql);
    }
}

// A missing file is already what we want.
void removeFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw SystemException(errno);
    }
}

}  // namespace

Logger::~Logger() {
    MutexLock lock(_mutex);
    for (LogReader* reader : _readers) {
        reader->_logger = nullptr;
    }
    _readers.clear();
    closeFile();
}

void Logger::open(const std::string& path) {
    MutexLock lock(_mutex);
    closeFile();
    openFile(path);
}

void Logger::log(const ILoggable& record) {
    MutexLock lock(_mutex);
    if (!_database.isOpen()) {
        throw DatabaseException(SQLITE_MISUSE, "log is not open");
    }
    prepareOnce(_begin, kBegin);
    _begin.execute();
    try {
        int removed = 0;
        if (_rowCount >= _maxRows) {
            prepareOnce(_removeOldest, kRemoveOldest);
            _removeOldest.execute();
            removed = _database.changes();
        }
        prepareOnce(_insert, insertStatement());
        _insert.clearBindings();
        bindRecord(record, _insert);
        _insert.execute();
        prepareOnce(_commit, kCommit);
        _commit.execute();
        _rowCount += 1 - removed;
    } catch (...) {
        rollBack();
        throw;
    }
    markReadersUpdated();
}

void Logger::log(std::span<const ILoggable* const> records) {
    MutexLock lock(_mutex);
    if (!_database.isOpen()) {
        throw DatabaseException(SQLITE_MISUSE, "log is not open");
    }
    if (records.empty()) {
        return;
    }
    prepareOnce(_begin, kBegin);
    _begin.execute();
    try {
        std::int64_t rowCount = _rowCount;
        for (const ILoggable* record : records) {
            if (rowCount >= _maxRows) {
                prepareOnce(_removeOldest, kRemoveOldest);
                _removeOldest.execute();
                rowCount -= _database.changes();
            }
            prepareOnce(_insert, insertStatement());
            _insert.clearBindings();
            bindRecord(*record, _insert);
            _insert.execute();
            ++rowCount;
        }
        prepareOnce(_commit, kCommit);
        _commit.execute();
        _rowCount = rowCount;
    } catch (...) {
        rollBack();
        throw;
    }
    markReadersUpdated();
}

void Logger::clear() {
    MutexLock lock(_mutex);
    if (!_database.isOpen()) {
        throw DatabaseException(SQLITE_MISUSE, "log is not open");
    }
    const std::string path = _path;
    closeFile();
    // The rows are gone from here on, whatever happens next.
    markReadersUpdated();
    removeFile(path);
    // A journal left by a crash would otherwise be played back into the new file.
    removeFile(path + "-journal");
    openFile(path);
}

void Logger::close() {
    MutexLock lock(_mutex);
    closeFile();
}

void Logger::attach(LogReader& reader) {
    MutexLock lock(_mutex);
    _readers.insert(&reader);
    reader._logger = this;
}

void Logger::detach(LogReader& reader) {
    MutexLock lock(_mutex);
    if (_readers.erase(&reader) != 0) {
        reader._logger = nullptr;
    }
}

std::int64_t Logger::getRowCount() const {
    MutexLock lock(_mutex);
    return _rowCount;
}

void Logger::openFile(const std::string& path) {
    // Readers in other processes (the log viewer, the sqlite3 shell) hold a shared lock while
    // they read; without a wait, a commit that meets one fails and its whole batch is lost.
    _database.open(path.c_str(), kBusyTimeoutMs);
    try {
        std::set<std::string> tables;
        _database.getTableNames(tables);
        if (tables.empty()) {
            createTable(_database);
            _rowCount = 0;
        } else {
            RowSet counted(_database, "SELECT MAX(id), COUNT(id) FROM logs;");
            counted.next();
            _rowCount = counted.getInt64(1);
        }
    } catch (...) {
        _database.close();
        throw;
    }
    _path = path;
}

void Logger::closeFile() noexcept {
    _begin.finalize();
    _removeOldest.finalize();
    _insert.finalize();
    _commit.finalize();
    _database.close();
    _path.clear();
    _rowCount = 0;
}

void Logger::rollBack() noexcept {
    sqlite3* connection = _database.getHandle();
    // SQLite ends the transaction itself after some errors (a full disk, an I/O error).
    if (connection == nullptr || sqlite3_get_autocommit(connection) != 0) {
        return;
    }
    try {
        _database.execute("ROLLBACK;");
    } catch (const Exception& failure) {
        traceObject(&failure);
    }
}

void Logger::markReadersUpdated() {
    for (LogReader* reader : _readers) {
        reader->_updated = true;
    }
}

}  // namespace foundation
