#include "foundation/logging/LogReader.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "foundation/DatabaseException.h"
#include "foundation/Exception.h"
#include "foundation/RowSet.h"
#include "foundation/logging/ILogContainer.h"
#include "foundation/logging/ILoggable.h"
#include "foundation/logging/Logger.h"

namespace foundation {

LogReader::~LogReader() {
    if (_logger != nullptr) {
        _logger->detach(*this);
    }
}

bool LogReader::first(Logger& logger, ILogContainer& container, int& count, bool ascending, LogFilter where,
                      bool tolerant) {
    if (_logger != nullptr && _logger != &logger) {
        _logger->detach(*this);
    }
    logger.attach(*this);
    MutexLock lock(logger._mutex);
    _firstId = 0;
    _lastId = 0;
    _updated = false;
    _ascending = ascending;
    _tolerant = tolerant;
    _where = std::move(where);
    return fillLogs(Page::First, container, count);
}

bool LogReader::fillNewer(ILogContainer& container, int& count) {
    return fillLogs(Page::Newer, container, count);
}

bool LogReader::fillOlder(ILogContainer& container, int& count) {
    return fillLogs(Page::Older, container, count);
}

// Older and newer pages take the count matching rows nearest to the current page in an inner
// query, then put them in the reader's order.
std::string LogReader::pageQuery(Page page) const {
    const char* order = _ascending ? "ASC" : "DESC";
    std::string sql;
    if (page == Page::First) {
        sql = "SELECT * FROM logs";
        if (!_where.condition.empty()) {
            sql += " WHERE (" + _where.condition + ")";
        }
        return sql + " ORDER BY id " + order + " LIMIT ?;";
    }
    const bool older = page == Page::Older;
    sql = older ? "SELECT * FROM (SELECT * FROM logs WHERE id < ?"
                : "SELECT * FROM (SELECT * FROM logs WHERE id > ?";
    if (!_where.condition.empty()) {
        sql += " AND (" + _where.condition + ")";
    }
    sql += older ? " ORDER BY id DESC LIMIT ?)" : " ORDER BY id ASC LIMIT ?)";
    return sql + " ORDER BY id " + order + ";";
}

bool LogReader::fillLogs(Page page, ILogContainer& container, int& count) {
    if (_logger == nullptr) {
        throw DatabaseException(SQLITE_MISUSE, "log reader is not attached to a log");
    }
    MutexLock lock(_logger->_mutex);
    if (_updated && !_tolerant) {
        throw LogUpdatedException();
    }
    const int wanted = std::max(count, 0);

    RowSet rows(_logger->_database, pageQuery(page));
    int index = 1;
    if (page != Page::First) {
        const std::int64_t boundary =
            page == Page::Older ? std::min(_firstId, _lastId) : std::max(_firstId, _lastId);
        rows.bindInt64(index++, boundary);
    }
    for (const SqlValue& value : _where.values) {
        rows.bindValue(index++, value);
    }
    rows.bindInt(index, wanted);
    if (rows.parameterCount() != index) {
        throw DatabaseException(SQLITE_RANGE, "filter values do not match the filter's parameters");
    }

    int read = 0;
    std::int64_t firstId = 0;
    std::int64_t lastId = 0;
    while (read < wanted && rows.next()) {
        lastId = rows.getInt64(0);
        if (read == 0) {
            firstId = lastId;
        }
        container.itemAt(read).load(rows);
        ++read;
    }
    if (read > 0) {
        _firstId = firstId;
        _lastId = lastId;
    }
    count = read;
    return read == wanted;
}

}  // namespace foundation
