#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "foundation/Database.h"
#include "foundation/Statement.h"
#include "foundation/thread/Mutex.h"

namespace foundation {

class ILoggable;
class LogReader;

// A log kept in an SQLite file of its own, as a table named logs whose row count is capped: once
// the cap is reached, each new row replaces the row with the lowest id. LogReaders page through
// it and learn from the Logger when it changed.
//
// A subclass decides the columns. It creates the table, names an INSERT with a parameter for
// every value, and binds one record's values to it; values never enter the SQL text. The table's
// first column must be an integer id that grows with each insert (INTEGER PRIMARY KEY).
//
// Removing the oldest row and inserting the new one is one transaction: a failing insert keeps
// the oldest row, and each row costs one commit. The file keeps SQLite's default rollback
// journal and synchronous setting, so a committed row survives a crash.
//
// One mutex serialises open, log, clear, close and the pages of attached readers, so a logger
// may be shared by threads once opened, and a reader never sees half a replacement. Errors of
// the file throw DatabaseException.
//
// Readers attach themselves (LogReader::first). The Logger does not own them; when destroyed it
// detaches every reader still attached, so readers may outlive it. A Logger must not be
// destroyed while another thread uses it or one of its readers.
class Logger {
public:
    explicit Logger(std::int64_t maxRows) : _maxRows(maxRows) {}
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // How long a write waits for another connection's lock before it fails.
    static constexpr int kBusyTimeoutMs = 5000;

    // Opens (or creates) the log file. A file that holds no table yet gets the subclass's table;
    // otherwise the row count is read from logs. On failure nothing stays open.
    void open(const std::string& path);
    // Appends one record, first removing the oldest row when the cap is reached, and marks every
    // attached reader updated. A failure changes neither the file nor the readers.
    void log(const ILoggable& record);
    // Appends the records in order in one transaction, removing the oldest row before each
    // insert that finds the log at its cap, so a batch that crosses the cap leaves the newest
    // rows. One commit for the whole batch; a failure rolls all of it back (the file and the
    // readers stay as they were) and throws DatabaseException. An empty batch does nothing.
    void log(std::span<const ILoggable* const> records);
    // Deletes the file (and a rollback journal left beside it), creates it again with an empty
    // table and marks every attached reader updated. When the file cannot be deleted
    // (SystemException) or made again (DatabaseException), the logger is left closed.
    void clear();
    // Closes the file; the row count becomes 0.
    void close();

    // Readers call these; a reader is attached to at most one logger at a time.
    void attach(LogReader& reader);
    void detach(LogReader& reader);

    // Rows in logs as this logger counted them.
    std::int64_t getRowCount() const;

protected:
    // Creates the table logs in the newly created file.
    virtual void createTable(Database& database) = 0;
    // The INSERT of one row into logs, with parameters for its values. Prepared once per file.
    virtual const char* insertStatement() const = 0;
    // Binds record's values to insert's parameters (every parameter starts as NULL).
    virtual void bindRecord(const ILoggable& record, Statement& insert) const = 0;

private:
    friend class LogReader;

    void openFile(const std::string& path) REQUIRES(_mutex);
    void closeFile() noexcept REQUIRES(_mutex);
    void rollBack() noexcept REQUIRES(_mutex);
    void markReadersUpdated() REQUIRES(_mutex);

    const std::int64_t _maxRows;
    mutable Mutex _mutex;
    std::string _path GUARDED_BY(_mutex);
    Database _database GUARDED_BY(_mutex);
    Statement _begin{_database};  // kept prepared between rows
    Statement _removeOldest{_database};
    Statement _insert{_database};
    Statement _commit{_database};
    std::int64_t _rowCount GUARDED_BY(_mutex) = 0;
    std::set<LogReader*> _readers GUARDED_BY(_mutex);
};

}  // namespace foundation
