/*
 * Keeps a chain of media pages: pages are added at the end, the oldest are freed at the front, and
 * the end can be cut off. appendPage reports each new page to an in-memory list of page numbers,
 * which spares the freeing code a walk over page headers while the list matches the track's ends.
 * overwrite takes the new first page from the preparer or, failing that, from the timeline, and
 * cutFrontAt then commits the shortened chain together with the freed pages. The preparer is
 * started by init, ended by close, and started anew when a fallback has moved the first page.
 */
#include "storage/MediaTrack.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>

#include "foundation/Trace.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/TimelineElement.h"
#include "storage/pager/FreePageList.h"
#include "storage/transaction/Transaction.h"
#include "storage/util/TrackIterator.h"

namespace storage {

MediaTrack::~MediaTrack() {
    detachPreparer();
}

// Extends the list only while each page follows the last one held. With 5, 9 held, appended(9, 12)
// gives 5, 9, 12, but appended(5, 14) forgets everything, as does an append when 65536 pages are
// already held. The list then stays unknown until a page with previous 0 starts a new chain.
void WrittenMediaChain::appended(std::uint32_t previous, std::uint32_t page) {
    if (previous == 0) {
        _pages.assign(1, page);
        _known = true;
        return;
    }
    // _known is true only while _pages holds at least one page, so testing it first keeps back()
    // from running on an empty list.
    if (!_known || _pages.back() != previous || _pages.size() >= kMostPages) {
        forget();
        return;
    }
    _pages.push_back(page);
}

void WrittenMediaChain::forget() {
    _pages.clear();
    _known = false;
}

// Compares the two ends only. For the pages between them it relies on appended() having checked
// each link.
bool WrittenMediaChain::holds(std::uint32_t first, std::uint32_t last) const {
    return _known && !_pages.empty() && _pages.front() == first && _pages.back() == last;
}

// With 5, 9, 12 held, stop 12 adds 5 and 9. A stop equal to the first page adds nothing but still
// returns true, so the caller does not start a walk for it.
bool WrittenMediaChain::addPagesBefore(std::uint32_t stop, FreePageList& freePages) const {
    const auto end = std::find(_pages.begin(), _pages.end(), stop);
    if (!_known || end == _pages.end()) {
        return false;
    }
    for (auto page = _pages.begin(); page != end; ++page) {
        freePages.addPage(*page);
    }
    return true;
}

void WrittenMediaChain::addAll(FreePageList& freePages) const {
    for (const std::uint32_t page : _pages) {
        freePages.addPage(page);
    }
}

// The page itself stays as the new front, so a known list never becomes empty here: 5, 9, 12 cut
// at 9 leaves 9, 12.
void WrittenMediaChain::cutFrontAt(std::uint32_t page) {
    const auto at = std::find(_pages.begin(), _pages.end(), page);
    if (!_known || at == _pages.end()) {
        forget();
        return;
    }
    _pages.erase(_pages.begin(), at);
}

void MediaTrack::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    // A chain found on the medium is not this writer's to know.
    _written.forget();
    Track::init(storage, write, pageNumber);
    // Page number 0 means there is no page to resume, so currentPage() is used only for other
    // numbers.
    if (pageNumber != 0) {
        currentPage()->buffer().setPosition(mediaResumeOffset(*currentPage()));
    }
    attachPreparer();
}

// Ends an earlier preparer first, so this can be called again to restart preparation from the
// track's new front. The storage may return no preparer; the uses of _preparer in this class test
// for null, and overwrite() then falls back on the timeline.
void MediaTrack::attachPreparer() {
    detachPreparer();
    _preparer = storage().createOverwritePreparer();
    if (_preparer != nullptr) {
        _preparer->begin(storage(), storage().overwritePreparationDepth());
    }
}

void MediaTrack::detachPreparer() {
    if (_preparer != nullptr) {
        // Two different resets: the first is the preparer's own method and needs the object alive,
        // the second destroys it.
        _preparer->reset();
        _preparer.reset();
    }
}

bool MediaTrack::close(bool flush) {
    detachPreparer();
    return Track::close(flush);
}

Page& MediaTrack::appendPage(IPageInitializer* initializer) {
    // The destructor clears the flag on every way out, including a throw from Track::appendPage.
    // Left set, it would make a later overwrite() from elsewhere keep the current page.
    struct AppendingScope {
        bool& flag;
        ~AppendingScope() { flag = false; }
    } appending{_appending};
    _appending = true;
    if (_preparer != nullptr) {
        _preparer->prefetch();
    }
    Page& fresh = Track::appendPage(initializer);
    // Recorded after the append, because an overwrite during it may have cut the front of the
    // list. The finished page's own back link decides whether it extends the list or starts a new
    // one.
    _written.appended(fresh.previous(), fresh.pageNumber());
    return fresh;
}

void MediaTrack::clear() {
    flushCurrentPage();
    Track::clear();
}

void MediaTrack::overwrite(std::uint64_t before) {
    // Nothing to drop: neither the preparer nor the timeline is asked.
    if (isEmpty()) {
        return;
    }
    FreePageList freePages;
    // 0 covers both a missing preparer and one that names no page. Otherwise freePages is already
    // filled by complete(), so no walk over the chain is needed.
    const std::uint32_t first = _preparer != nullptr ? _preparer->complete(before, freePages) : 0;
    if (first != 0) {
        cutFrontAt(first, freePages);
        return;
    }
    char line[128];
    std::snprintf(line, sizeof line,
                  "MediaTrack: OverwritePreparer::complete() returns null! before=%" PRIu64, before);
    storage().log(line, 1, false);
    const std::uint32_t found = firstPageByTimeline();
    Page* current = currentPage();
    if (found == 0 && _appending && current != nullptr && current->isLoaded()) {
        // This track's append asked for the page: a frame runs on from the current page, whose
        // header is there already. Freeing that page too (a clear, or a timeline left without
        // an entry) would leave the frame's rest in a new first page with nothing before it.
        const std::uint32_t keep = current->pageNumber();
        collectPagesBefore(keep, freePages);
        cutFrontAt(keep, freePages);
        attachPreparer();
        return;
    }
    if (found == 0 && before == std::numeric_limits<std::uint64_t>::max()) {
        // Dropping everything needs no page to keep. A full container whose timeline is one
        // page in the superblock clears all tracks, the timeline first: refusing here would
        // fail every later write of a sound storage.
        deleteWholeTrack();
        return;
    }
    if (found == 0) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    // Without a preparer nothing named the pages before the new first one; left out of the
    // set they would belong to no chain and never be free again.
    collectPagesBefore(found, freePages);
    cutFrontAt(found, freePages);
    attachPreparer();
}

// Tries the in-memory list, then follows the next links from the track's first page. For a chain
// 5, 9, 12 and stop 12 it reads the headers of 5 and 9 and adds both; the header of stop is not
// read.
void MediaTrack::collectPagesBefore(std::uint32_t stop, FreePageList& freePages) {
    TrackListItem item;
    if (!storage().findTrack(PageType::Media, item)) {
        return;
    }
    // The page being written can be newer than the last page in the track list, so it counts as
    // the end of the chain when it is loaded.
    const std::uint32_t last =
        currentPage() != nullptr && currentPage()->isLoaded() ? currentPage()->pageNumber() : item.lastPage();
    if (_written.holds(item.firstPage(), last) && _written.addPagesBefore(stop, freePages)) {
        return;
    }
    // Gathered apart from the caller's list, so a walk that breaks off halfway leaves freePages as
    // it was.
    FreePageList found;
    Page header(storage().superBlock(), storage().pageCache());
    std::uint32_t number = item.firstPage();
    for (std::uint32_t steps = 0; number != stop; ++steps) {
        const bool current =
            currentPage() != nullptr && currentPage()->isLoaded() && currentPage()->pageNumber() == number;
        // The chain ended or looped before the page: free nothing rather than a wrong page.
        if (number == 0 || current || steps > storage().pageCount()) {
            return;
        }
        header.loadHeader(number, true);
        if (header.type() != PageType::Media) {
            return;
        }
        found.addPage(number);
        number = header.next();
    }
    for (const auto& interval : found.items()) {
        freePages.add(interval.first, interval.last);
    }
}

void MediaTrack::deleteWholeTrack() {
    TrackListItem item;
    if (!storage().findTrack(PageType::Media, item)) {
        return;
    }
    FreePageList freePages;
    Page header(storage().superBlock(), storage().pageCache());
    std::uint32_t number = item.firstPage();
    const std::uint32_t last =
        currentPage() != nullptr && currentPage()->isLoaded() ? currentPage()->pageNumber() : item.lastPage();
    if (_written.holds(number, last)) {
        _written.addAll(freePages);
        _written.forget();
        deleteTrack(freePages);
        return;
    }
    _written.forget();
    // Bounded by the page count: a cycle must not keep the walk going.
    for (std::uint32_t steps = 0; number != 0 && steps <= storage().pageCount(); ++steps) {
        // Added before the test for the end, so the last page is freed too. Its header is not
        // read, because the current page may exist only in memory.
        freePages.addPage(number);
        if (number == last) {
            break;
        }
        header.loadHeader(number, true);
        if (header.type() != PageType::Media) {
            // Thrown before deleteTrack(), so a wrong page in the chain stops the deletion before
            // anything is committed.
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        number = header.next();
    }
    header.release();
    deleteTrack(freePages);
}

// Makes number the first page. Its back link and checksum are zeroed because they name a page that
// is being freed. The track's first page is set after the commit, with the checksum the page has
// by then.
void MediaTrack::cutFrontAt(std::uint32_t number, const FreePageList& freePages) {
    _written.cutFrontAt(number);
    Page* current = currentPage();
    if (current != nullptr && current->isLoaded() && current->pageNumber() == number) {
        // The page being written: its header changes in memory and is saved with it.
        current->lock();
        current->setPrevious(0);
        current->setPreviousChecksum(0);
        current->unlock();
        OverwriteTransaction transaction(storage(), freePages, *current, false, true);
        transaction.commit();
        storage().setTrackFirst(PageType::Media, number, current->checksum());
        return;
    }
    Page page(storage().superBlock(), storage().pageCache());
    page.loadHeader(number, false);
    if (page.type() != PageType::Media) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    page.setPrevious(0);
    page.setPreviousChecksum(0);
    OverwriteTransaction transaction(storage(), freePages, page, true, true);
    transaction.commit();
    storage().setTrackFirst(PageType::Media, number, page.checksum());
}

// Goes through the timeline from its first entry and returns the first page that is still a media
// page. If the entries point at pages 7, 7, 9 and page 7 now has another type, its header is
// loaded once and 9 is returned.
std::uint32_t MediaTrack::firstPageByTimeline() {
    if (!storage().hasTrack(PageType::Timeline)) {
        storage().logError("MediaTrack: cannot found first page by timeline!", true);
        return 0;
    }
    TrackIterator iterator(storage(), PageType::Timeline);
    Page header(storage().superBlock(), storage().pageCache());
    TimelineElement entry;
    std::uint32_t looked = 0;
    iterator.toFirst();
    while (iterator.isValid()) {
        iterator.read(entry);
        const std::uint32_t number = entry.mediaPosition().page;
        // looked skips runs of entries for a page already rejected. As it starts at 0, entries
        // with page 0 are skipped as well.
        if (number != looked && storage().superBlock().isValidPosition(entry.mediaPosition())) {
            looked = number;
            // The current page may not be on disk yet: its header is the one in memory.
            const bool current = currentPage() != nullptr && currentPage()->isLoaded() &&
                                 currentPage()->pageNumber() == number;
            if (!current) {
                header.loadHeader(number, true);
            }
            if (current || header.type() == PageType::Media) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "MediaTrack: found first page by timeline (%u, %u). new first media page=%u "
                              "first id=%" PRIu64,
                              iterator.position().page, iterator.position().offset, number,
                              current ? currentPage()->firstItemID() : header.firstItemID());
                storage().logInfo(line, true);
                return number;
            }
        }
        iterator.next();
    }
    storage().logError("MediaTrack: cannot found first page by timeline!", true);
    return 0;
}

// Walks back from the current page along the previous links and frees each page it leaves. With
// pages 5, 9, 12 and a position in page 9, page 12 is freed and 9 becomes the current and last
// page.
void MediaTrack::truncateAfter(const PagePosition& position) {
    _written.forget();
    if (isEmpty()) {
        return;
    }
    FreePageList freePages;
    std::uint32_t steps = 0;
    while (currentPage()->pageNumber() != position.page) {
        Page* current = currentPage();
        // The first page is reached without meeting the wanted one, so the whole chain is in
        // freePages by now and the track is deleted.
        if (current->previous() == 0) {
            freePages.addPage(current->pageNumber());
            foundation::tracePrintf("MediaTrack::truncateAfter : %s deleted", pageType().text().c_str());
            deleteTrack(freePages);
            return;
        }
        if (++steps > storage().pageCount()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        freePages.addPage(current->pageNumber());
        foundation::tracePrintf("MediaTrack::truncateAfter : free %s %u", pageType().text().c_str(),
                                current->pageNumber());
        // Read before release(), which lets go of the page that holds the link.
        const std::uint32_t previousNumber = current->previous();
        current->release();
        loadCurrentPage(previousNumber);
        if (currentPage()->type() != PageType::Media) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
    }
    removeAfter(*currentPage(), position);
    TruncateAfterTransaction transaction(storage(), freePages, *currentPage());
    transaction.commit();
    storage().setTrackLast(PageType::Media, currentPage()->pageNumber(), currentPage()->checksum());
}

void MediaTrack::removeAfter(Page& page, const PagePosition& position) {
    // The pages behind this one are being freed, so the forward link has to go even when all
    // records stay.
    page.setNext(0);
    page.setNextChecksum(0);
    if (page.lastItemOffset() < position.offset || page.itemCount() == 0) {
        foundation::tracePrintf("MediaTrack::removeAfter : no need to remove after : last item offset = %u",
                                page.lastItemOffset());
        page.buffer().setPosition(mediaResumeOffset(page));
        return;
    }
    // The header totals are rebuilt by reading the records from the front. With records at 128,
    // 428 and 728 and position.offset 728, the loop counts two, the last one at 428, and writing
    // resumes at 728. If none is counted, the last id is 0 and the last offset 128.
    std::uint32_t count = 0;
    std::uint32_t mask = 0;
    std::uint64_t lastId = 0;
    std::uint32_t lastOffset = 128;
    // Held in 64 bits so that adding a large record size cannot wrap round and pass the loop's
    // test again.
    std::uint64_t offset = page.firstItemOffset();
    MediaElement record;
    while (offset < position.offset && offset <= page.lastItemOffset() &&
           readAt(page, static_cast<std::uint32_t>(offset), record)) {
        ++count;
        if (record.kind() == 0) {
            mask |= record.channelMask();
        }
        lastId = record.id();
        lastOffset = static_cast<std::uint32_t>(offset);
        offset += record.size();
    }
    page.setItemCount(count);
    page.setChannelMask(mask);
    page.setLastItemID(lastId);
    page.setLastItemOffset(lastOffset);
    // A record that runs on into the next page ends beyond this one, so the position is held at
    // the page size.
    page.buffer().setPosition(static_cast<std::uint32_t>(std::min<std::uint64_t>(offset, page.pageSize())));
}

}  // namespace storage
