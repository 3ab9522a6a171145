/*
 * Each command replaces the rows from the log and then recounts, so the page number and flags
 * belong to the rows just fetched. Without rows there is no edge to page from, and newer and older
 * begin again at the newest page.
 */
#include "dialogs/SystemLogPager.h"

#include <algorithm>

namespace dialogs {

void SystemLogPager::first() {
    _log.copyOlder(Log::kNewest, kPageSize, _rows);
    count();
}

void SystemLogPager::newer() {
    if (_rows.empty()) {
        first();
        return;
    }
    _log.copyNewer(_rows.front().getRowId(), kPageSize, _rows);
    showOldestFirst();
}

void SystemLogPager::older() {
    if (_rows.empty()) {
        first();
        return;
    }
    _log.copyOlder(_rows.back().getRowId(), kPageSize, _rows);
    if (_rows.empty()) {
        // The cap pushed out what was older since the last command.
        last();
        return;
    }
    count();
}

void SystemLogPager::last() {
    const std::size_t total = _log.cachedCount();
    const std::size_t pages = (total + kPageSize - 1) / kPageSize;
    // 2500 entries make 3 pages with 500 on the last; 2000 make 2 pages with a full 1000.
    const std::size_t onLast = pages == 0 ? 0 : total - (pages - 1) * kPageSize;
    _log.copyNewer(0, onLast, _rows);
    showOldestFirst();
}

void SystemLogPager::showOldestFirst() {
    std::reverse(_rows.begin(), _rows.end());
    count();
}

void SystemLogPager::count() {
    _total = _log.cachedCount();
    _pageCount = static_cast<int>((_total + kPageSize - 1) / kPageSize);
    if (_rows.empty()) {
        _pageNumber = 1;
        _hasNewer = false;
        _hasOlder = false;
        return;
    }
    const std::size_t newer = _log.countNewer(_rows.front().getRowId());
    // One less than the row id makes the count include the oldest row shown. On the second page of
    // 2500 entries, newer is 1000 and this is 2000, so older entries remain.
    const std::size_t fromOldestShown = _log.countNewer(_rows.back().getRowId() - 1);
    _pageNumber = 1 + static_cast<int>(newer / kPageSize);
    _hasNewer = newer > 0;
    _hasOlder = _log.cachedCount() > fromOldestShown;
}

std::string SystemLogPager::pageText() const {
    return std::to_string(_pageNumber) + " / " + std::to_string(_pageCount) + " (" + std::to_string(_total) +
           ")";
}

}  // namespace dialogs
