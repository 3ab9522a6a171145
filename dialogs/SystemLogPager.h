#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/LogContainer.h"
#include "app/SystemLog.h"

namespace dialogs {

// Pages through a system log's in-memory rows, newest first, a thousand at a time. Pages are
// taken by row id from the edges of the page shown, so rows logged between two commands
// neither shift, repeat nor skip an entry; the counts are taken afresh at each command.
class SystemLogPager {
public:
    using Log = app::LogContainer<app::SystemLog>;
    static constexpr std::size_t kPageSize = 1000;

    // log must outlive the pager. Nothing is read until a command runs.
    explicit SystemLogPager(const Log& log) : _log(log) {}

    // The newest page ("<<", opening and Reload).
    void first();
    // The page of newer entries next to the one shown ("<").
    void newer();
    // The page of older entries next to the one shown (">").
    void older();
    // The oldest entries, as many as the last of the pages counted now holds (">>").
    void last();

    // The page shown, newest first.
    const std::vector<app::SystemLog>& rows() const { return _rows; }
    // 1 + the entries newer than the page's newest, in whole pages.
    int pageNumber() const { return _pageNumber; }
    int pageCount() const { return _pageCount; }
    std::size_t total() const { return _total; }
    bool hasNewer() const { return _hasNewer; }
    bool hasOlder() const { return _hasOlder; }
    // "page / pages (entries)".
    std::string pageText() const;

private:
    void showOldestFirst();
    void count();

    const Log& _log;
    std::vector<app::SystemLog> _rows;
    int _pageNumber = 1;
    int _pageCount = 0;
    std::size_t _total = 0;
    bool _hasNewer = false;
    bool _hasOlder = false;
};

}  // namespace dialogs
