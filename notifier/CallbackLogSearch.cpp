/*
 * Builds the log's date filter and reads matching entries page by page. A search starts the reader
 * with the filter and takes the first page; more goes on with the same reader, so it belongs after
 * a search. The remembered bounds are one process-wide object, written at set-up and after a
 * search that found something.
 */
#include "notifier/CallbackLogSearch.h"

#include <cstdint>
#include <string>

#include "notifier/CallbackLogger.h"

namespace notifier {

namespace {

// A word with its top bit set turns negative, 0x80000000 into -2147483648, and so compares equal
// to the stored integer.
std::int64_t storedWord(std::uint32_t word) {
    // The log holds the packed words as signed integers.
    return static_cast<std::int32_t>(word);
}

}  // namespace

LogSearchBounds& LogSearchBounds::getInstance() {
    return foundation::getInstance<LogSearchBounds>();
}

void LogSearchBounds::setUp(const foundation::DateTime& programStart) {
    from = foundation::DateTime(programStart.date(), foundation::Time(0, 0, 0));
    to = programStart;
}

foundation::LogFilter callbackLogFilter(const std::optional<foundation::DateTime>& from,
                                        const std::optional<foundation::DateTime>& to) {
    foundation::LogFilter filter;
    // The values go in the order of the question marks: date, date, time. Both bounds together
    // give six values.
    const auto bound = [&filter](const foundation::DateTime& value, const char* condition) {
        if (!filter.condition.empty()) {
            filter.condition += " AND ";
        }
        filter.condition += condition;
        const std::int64_t date = storedWord(value.date().word());
        filter.values.emplace_back(date);
        filter.values.emplace_back(date);
        // The offset byte takes no part: the log's times have none.
        filter.values.emplace_back(storedWord(value.time().word() & 0xFFFFFF));
    };
    if (from) {
        bound(*from, "(date > ? OR (date = ? AND time >= ?))");
    }
    if (to) {
        bound(*to, "(date < ? OR (date = ? AND time <= ?))");
    }
    return filter;
}

int CallbackLogSearch::search(const std::optional<foundation::DateTime>& from,
                              const std::optional<foundation::DateTime>& to) {
    // Goes in as the page's capacity and comes out as the entries read, so it is set anew before
    // each read.
    _count = kPageSize;
    _moreEnabled = _reader.first(_log, *_page, _count, false, callbackLogFilter(from, to), true);
    if (_count > 0) {
        LogSearchBounds& bounds = LogSearchBounds::getInstance();
        bounds.from = from;
        bounds.to = to;
    }
    return _count;
}

int CallbackLogSearch::more() {
    _count = kPageSize;
    _moreEnabled = _reader.fillOlder(*_page, _count);
    return _count;
}

}  // namespace notifier
