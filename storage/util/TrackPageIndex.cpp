/*
 * Keeps an in-memory list of one track's pages in link order, each with its number, checksum and
 * first and last item ID, so that an item ID can be matched to a page without reading the track.
 * rebuild() fills the list from the medium, going round one unreadable page by walking back from
 * the track's end. The note, refresh and trim methods adjust it from a page's current header, and
 * the find methods scan it. One mutex guards both the track type and the list.
 */
#include "storage/util/TrackPageIndex.h"

#include "foundation/Formatable.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/aio/IOException.h"
#include "storage/pager/Page.h"
#include "storage/pager/TrackListItem.h"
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
    // Noting the last page again only ever raises its last ID: an entry ending at 40 becomes 45
    // when the page now ends at 45, and stays at 40 when the page says 38.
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
    // Entries behind the given page are dropped: with pages 3, 5 and 9, refreshing 5 removes 9. A
    // page that is not in the list empties it. Unlike notePage(), the IDs may also go down here.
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
    // Relies on ascending IDs. With entries 1-10, 11-20 and 21-30 and x = 15, the first is erased,
    // the second becomes 15-20 and ends the loop, and the third is untouched.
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

// The lock is taken only inside the calls that touch the list, not while pages are read, so a
// query made meanwhile can see a partly built index.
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
        // Taken before the load, since the handler needs the number of the page that failed and
        // cannot rely on the page object after a failed read.
        const std::uint32_t next = page.next();
        try {
            utility.loadNextPage(page);
        } catch (const IOException&) {
            // A bad sector costs the items of its page, not the track: the pages after it are
            // found from the track's end, back along their links.
            foundation::FormatableString line;
            line.format("[INDEX] %s page %u cannot be read: its items are lost", pageType.text().c_str(),
                        next);
            storage.logError(line.str(), false);
            noteFromEnd(storage, next);
            return;
        }
    }
}

// Appends the pages behind the lost one. If the chain is 4, 6, 8, 9 and 6 is unreadable, the walk
// collects 9 and 8, stops because 8 links back to 6, and the index becomes 4, 8, 9.
void TrackPageIndex::noteFromEnd(Storage& storage, std::uint32_t lost) {
    const PageType pageType = type();
    TrackListItem item;
    if (!storage.superBlock().findTrack(pageType, item) || item.lastPage() == lost) {
        return;
    }
    Page page(storage.superBlock(), storage.pageCache());
    std::vector<TrackPageIndexEntry> after;
    std::uint32_t number = item.lastPage();
    std::uint32_t checksum = item.lastPageChecksum();
    try {
        while (after.size() <= storage.pageCount()) {
            if (!storage.superBlock().isValidPageNumber(number)) {
                return;
            }
            page.loadHeader(number, true);
            // Each page must match the checksum held by whoever pointed to it, first the track
            // list and then the page after it. A mismatch discards everything collected, as
            // nothing is appended until the lost page is reached.
            if (page.type() != pageType || page.checksum() != checksum) {
                return;
            }
            after.push_back(entryOf(page));
            if (page.previous() == lost) {
                break;
            }
            number = page.previous();
            checksum = page.previousChecksum();
        }
    } catch (const IOException&) {
        // A second hole: what lies between the two cannot be reached; the pages before the
        // first stay indexed.
        foundation::FormatableString line;
        line.format("[INDEX] %s page %u cannot be read either: the pages between are not indexed",
                    pageType.text().c_str(), number);
        storage.logError(line.str(), false);
        return;
    }
    if (after.empty() || after.size() > storage.pageCount()) {
        return;
    }
    // Collected from the end, so appended in reverse to restore link order, under one lock so that
    // queries see all of these pages or none.
    foundation::MutexLock lock(_mutex);
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
        _entries.push_back(*it);
    }
}

// Gives the nearest page, which need not contain x: for entries 10-19 and 30-39, x = 25 yields
// 10-19. When false is returned, entry is left as it was.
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

// The strict form skips a page that starts exactly at x: for entries 10-19 and 30-39, x = 30
// yields 10-19.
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
