#pragma once

#include <memory>
#include <optional>

#include "foundation/DateTime.h"
#include "foundation/logging/ArrayLogContainer.h"
#include "foundation/logging/LogReader.h"
#include "foundation/thread/Singleton.h"
#include "notifier/CallbackLog.h"

namespace notifier {

class CallbackLogger;

// The event log viewer's remembered From and To, each a date and time or open (no bound). They
// outlive every viewer: set up once at program start (From today at 00:00:00, To the start
// time) and replaced only by a search that found entries. UI thread only.
class LogSearchBounds : public foundation::ISingleton {
public:
    static LogSearchBounds& getInstance();

    void setUp(const foundation::DateTime& programStart);

    std::optional<foundation::DateTime> from;
    std::optional<foundation::DateTime> to;
};

// The filter of a search between from and to, both inclusive, on the packed words as the log
// stores them. An open bound adds no condition, so rows with a junk or negative date are found
// when both bounds are open.
foundation::LogFilter callbackLogFilter(const std::optional<foundation::DateTime>& from,
                                        const std::optional<foundation::DateTime>& to);

// The viewer's search and paging, apart from its window: pages of up to 1000 matching entries,
// newest first, tolerant of events logged meanwhile. More reads the next 1000 matching entries
// below the lowest id listed.
class CallbackLogSearch {
public:
    static constexpr int kPageSize = 1000;

    explicit CallbackLogSearch(CallbackLogger& log) : _log(log) {}

    // Reads the first page; when it found entries, the bounds become the remembered ones.
    // Answers the entries read.
    int search(const std::optional<foundation::DateTime>& from,
               const std::optional<foundation::DateTime>& to);
    // Replaces the page by the next older one; answers the entries read.
    int more();

    int count() const { return _count; }
    // True when the last page was full, so older matching entries may follow.
    bool moreEnabled() const { return _moreEnabled; }
    const CallbackLog& at(int index) const { return _page->at(index); }

private:
    CallbackLogger& _log;
    foundation::LogReader _reader;
    std::unique_ptr<foundation::ArrayLogContainer<CallbackLog, kPageSize>> _page =
        std::make_unique<foundation::ArrayLogContainer<CallbackLog, kPageSize>>();
    int _count = 0;
    bool _moreEnabled = false;
};

}  // namespace notifier
