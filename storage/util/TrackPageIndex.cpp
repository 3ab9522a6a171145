#include "storage/util/TrackPageIndex.h"

#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/pager/Page.h"
#include "storage/util/StorageUtility.h"

namespace storage {

TrackPageIndexEntry TrackPageIndex::entryOf(const Page& page) {
    return {page.pageNumber(), page.checksum(), page.firstItemID(), page.lastItemID()};
}

void TrackPageIndex::setType(PageType type) {
    foundation::MutexLock lock(_mutex);
    _type = type;
    _entries.clear();
}

PageType TrackPageIndex::type() const {
    foundation::MutexLock lock(_mutex);
    return _type;
}

void TrackPageIndex::clear() {
    foundation::MutexLock lock(_mutex);
    _entries.clear();
}

void TrackPageIndex::notePage(const Page& page) {
    const TrackPageIndexEntry entry = entryOf(page);
    foundation::MutexLock lock(_mutex);
    if (!_entries.empty() && _entries.back().page == entry.page) {
        if (entry.lastItemID > _entries.back().lastItemID) {
            _entries.back().lastItemID = entry.lastItemID;
        }
        return;
    }
    _entries.push_back(entry);
}

void TrackPageIndex::refreshPage(const Page& page) {
    const TrackPageIndexEntry entry = entryOf(page);
    foundation::MutexLock lock(_mutex);
    while (!_entries.empty() && _entries.back().page != entry.page) {
        _entries.pop_back();
    }
    if (!_entries.empty()) {
        _entries.back().firstItemID = entry.firstItemID;
        _entries.back().lastItemID = entry.lastItemID;
    }
}

void TrackPageIndex::trimBefore(const Page& page) {
    const std::uint64_t x = page.firstItemID();
    foundation::MutexLock lock(_mutex);
    auto it = _entries.begin();
    while (it != _entries.end()) {
        if (it->firstItemID >= x) {
            break;
        }
        if (it->lastItemID >= x) {
            it->firstItemID = x;
            break;
        }
        it = _entries.erase(it);
    }
}

void TrackPageIndex::rebuild(Storage& storage) {
    const PageType pageType = type();
    clear();
    StorageUtility utility(storage);
    Page page(storage.superBlock(), storage.pageCache());
    if (!utility.isFirstPageValid(page, pageType)) {
        return;
    }
    std::uint32_t pages = 0;
    for (;;) {
        notePage(page);
        if (page.next() == 0) {
            break;
        }
        if (++pages > storage.pageCount()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        utility.loadNextPage(page);
    }
}

bool TrackPageIndex::findLastStartingAtOrBefore(std::uint64_t x, TrackPageIndexEntry& entry) const {
    foundation::MutexLock lock(_mutex);
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it) {
        if (it->firstItemID <= x) {
            entry = *it;
            return true;
        }
    }
    return false;
}

bool TrackPageIndex::findFirstEndingAtOrAfter(std::uint64_t x, TrackPageIndexEntry& entry) const {
    foundation::MutexLock lock(_mutex);
    for (const TrackPageIndexEntry& candidate : _entries) {
        if (candidate.lastItemID >= x) {
            entry = candidate;
            return true;
        }
    }
    return false;
}

bool TrackPageIndex::findLastStartingBefore(std::uint64_t x, TrackPageIndexEntry& entry) const {
    foundation::MutexLock lock(_mutex);
    for (auto it = _entries.rbegin(); it != _entries.rend(); ++it) {
        if (it->firstItemID < x) {
            entry = *it;
            return true;
        }
    }
    return false;
}

bool TrackPageIndex::findFirstEndingAfter(std::uint64_t x, TrackPageIndexEntry& entry) const {
    foundation::MutexLock lock(_mutex);
    for (const TrackPageIndexEntry& candidate : _entries) {
        if (candidate.lastItemID > x) {
            entry = candidate;
            return true;
        }
    }
    return false;
}

std::vector<TrackPageIndexEntry> TrackPageIndex::entries() const {
    foundation::MutexLock lock(_mutex);
    return _entries;
}

}  // namespace storage
