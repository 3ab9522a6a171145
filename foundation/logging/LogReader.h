#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/PreparedSql.h"

namespace foundation {

class ILogContainer;
class Logger;

// Which rows of a log a reader sees: an SQL condition on the columns of logs, written by the
// program with a `?` for each value, and the values in the order of their `?`. The values are
// bound on every page; they never enter the SQL text. An empty condition matches every row.
struct LogFilter {
    std::string condition;
    std::vector<SqlValue> values;
};

// Pages through a Logger's table, oldest or newest first, over the rows that match a filter.
// A page is up to count matching rows: first reads the first page, fillOlder the matching rows
// just below the lowest id of the page last read, fillNewer those just above its highest id. So
// paging neither skips nor repeats a matching row, however sparse the matches are. Each page
// reaches the container in the reader's order (ascending or descending id), from index 0 up.
//
// count is in and out: the most rows wanted (a negative count reads none), then the rows read.
// Each page operation answers true when count rows were read (more may follow) and false when
// the rows ran out first. An empty page leaves the reader's place where it was.
//
// A log changed by log or clear since first marks the reader updated: a reader that is not
// tolerant then throws LogUpdatedException for every page until first is called again. Errors
// of the file throw DatabaseException; a reader with no logger throws it with SQLITE_MISUSE.
//
// A reader is used by one thread at a time; its pages are read under the logger's mutex. It
// detaches when it attaches elsewhere and when destroyed.
class LogReader {
public:
    LogReader() = default;
    ~LogReader();
    LogReader(const LogReader&) = delete;
    LogReader& operator=(const LogReader&) = delete;

    // Attaches to logger (detaching from any other), forgets the updated mark and reads the
    // first page in the given order.
    bool first(Logger& logger, ILogContainer& container, int& count, bool ascending, LogFilter where = {},
               bool tolerant = false);
    bool fillNewer(ILogContainer& container, int& count);
    bool fillOlder(ILogContainer& container, int& count);

    // Ids of the first and the last row of the last page that held rows, in the reader's
    // order; 0 before any.
    std::int64_t getFirstId() const { return _firstId; }
    std::int64_t getLastId() const { return _lastId; }

private:
    friend class Logger;

    enum class Page { First, Older, Newer };

    bool fillLogs(Page page, ILogContainer& container, int& count);
    std::string pageQuery(Page page) const;

    Logger* _logger = nullptr;  // set and cleared under the logger's mutex
    std::int64_t _firstId = 0;
    std::int64_t _lastId = 0;
    // Guarded by the logger's mutex; no GUARDED_BY, since the logger is only declared here and
    // the analysis cannot name its mutex.
    bool _updated = false;
    bool _ascending = true;
    bool _tolerant = false;
    LogFilter _where;
};

}  // namespace foundation
