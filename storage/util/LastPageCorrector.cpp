/*
 * Goes through the superblock's track entries, finds the page that really ends each chain, records
 * it and frees what the chain loses behind it. The recorded last page is judged first. If it
 * fails, a media end is sought through the timeline, a timeline end through the recording table,
 * and any other end by walking from the track's first page. Judging one track can therefore
 * correct another before it. The element members are shared scratch records that each read
 * overwrites. Track numbers are read from the superblock again at each step, so entries naming
 * lost pages are unlinked and the pages freed before the new end is recorded.
 */
#include "storage/util/LastPageCorrector.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <set>
#include <vector>

#include "foundation/Exception.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/aio/IoBackend.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/Page.h"
#include "storage/pager/PageLinks.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"
#include "storage/util/TrackIterator.h"

namespace storage {

namespace {

// Counts the terminating null, so a log line keeps at most 255 characters and vsnprintf cuts a
// longer one.
constexpr std::size_t kLastPageLineSize = 256;

// The attribute has the compiler check the values, which start at parameter 3, against the format
// in parameter 2.
__attribute__((format(printf, 2, 3))) void lastPageLog(Storage& storage, const char* format, ...) {
    std::array<char, kLastPageLineSize> line{};
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line.data(), line.size(), format, arguments);
    va_end(arguments);
    correctionLog(storage, line.data());
}

}  // namespace

LastPageCorrector::LastPageCorrector(Storage& storage) : _storage(storage), _utility(storage) {}

// Items of these tracks all have the page's itemSize(), so the last one is found from the item
// count alone. Media and pre-event frames vary in size and are found through the header's
// lastItemOffset(). A last page of these tracks must also hold at least one item, while an empty
// media or pre-event page can still pass the check.
bool LastPageCorrector::isFixedSizeTrack(PageType type) {
    return type == PageType::Timeline || type == PageType::Event || type == PageType::TextIn ||
           type == PageType::RecordingTable;
}

bool LastPageCorrector::isIndexedTrack(PageType type) {
    return type == PageType::Media || type == PageType::Timeline;
}

// Visits the entries in list order. An answer of 0 records nothing: for a one-page track the
// search has by then deleted the entry itself. An answer equal to the recorded number needs no
// change either.
void LastPageCorrector::correct() {
    SuperBlock& superBlock = _storage.superBlock();
    std::uint32_t index = 0;
    // The count is read again before each visit: a deleted entry moves the later ones up, and
    // the visit goes on at the same index with the entry that followed it.
    while (index < superBlock.trackCount()) {
        TrackListItem entry;
        if (!superBlock.readTrack(index, entry)) {
            break;
        }
        const PageType type = entry.type();
        const std::uint32_t last = realLastPage(type);
        if (last != 0 && last != lastPageNumberInSuperBlock(type)) {
            updateTrackLast(type, last);
        }
        // Flushed on each turn, so that what this visit changed in the superblock goes out before
        // the next track is judged.
        superBlock.flush();
        TrackListItem now;
        // The index moves on only while the same track still stands there. With entries A, B, C
        // and B deleted at index 1, C now stands at 1, the types differ and C is visited next. The
        // same test holds when visiting B deletes A: C then stands at 1 as well.
        if (superBlock.readTrack(index, now) && now.type() == type) {
            ++index;
        }
    }
}

// Answers the number of the page that ends the track, or 0 when none was found. It is more than a
// query: it can shorten a page's header, overwrite an unreadable page, move the recorded end
// forward or delete the track, and for media and timeline it can do so to the track it consults.
std::uint32_t LastPageCorrector::realLastPage(PageType type) {
    if ((type == PageType::Media || type == PageType::PreEvent) &&
        _storage.superBlock().isValidPageNumber(lastPageNumberInSuperBlock(type))) {
        // Frames the recorded last page still holds whole are kept before it is judged.
        try {
            keepWholeItems(lastPageNumberInSuperBlock(type));
        } catch (const foundation::SystemException& error) {
            // The check that follows reads it again and gives it up as it says.
            correctionLog(_storage, error);
        }
    }
    if (!checkTrackLastPage(type)) {
        return findNewLastPage(type);
    }
    const std::uint32_t recorded = lastPageNumberInSuperBlock(type);
    // checkTrackLastPage passes these types without reading a page, so their recorded number is
    // returned as it stands and no next link is followed.
    if (recorded == 0 || type == PageType::FreePageList || type == PageType::Journal ||
        type == PageType::Info || type == PageType::Log || type == PageType::Bad) {
        return recorded;
    }
    const std::uint32_t real = followStaleSuccessors(type, recorded);
    if (real != recorded) {
        logRealLast(type, real);
        // The stale page is still a link of the chain: it must not be handed out again.
        updateTrackLast(type, real, false);
    }
    // The superblock already records this number, so correct() sees no difference and does not
    // call updateTrackLast a second time, which would free the old page.
    return real;
}

// Makes up to kReadTries attempts and rethrows the error of the last one. Only a SystemException
// is tried again; any other exception reaches the caller at once.
void LastPageCorrector::loadRetrying(Page& page, std::uint32_t number, bool headerOnly) {
    for (int attempt = 1;; ++attempt) {
        try {
            if (headerOnly) {
                page.loadHeader(number, true);
            } else {
                page.load(number, true);
            }
            return;
        } catch (const foundation::SystemException&) {
            // The page is let go after a failed try, so that the next try, or the caller's
            // handler, does not start with a half-loaded page still held.
            page.release();
            if (attempt == kReadTries) {
                throw;
            }
        }
    }
}

// Completes a header-only load with just the bytes that lastItemID() needs: the whole last item on
// a fixed-size track, the frame header alone for media and pre-event. An empty page has no last
// item, and itemCount() - 1 must not be formed for it.
void LastPageCorrector::readLastItemBlocks(Page& page, PageType type) {
    if (page.itemCount() == 0) {
        return;
    }
    if (isFixedSizeTrack(type)) {
        page.readItemBlocks(page.itemOffset(page.itemCount() - 1), page.itemSize());
    } else {
        page.readItemBlocks(page.lastItemOffset(), static_cast<std::uint32_t>(_mediaElement.headerSize()));
    }
}

// Reads the header and the last item but not the rest of the page, which keeps a walk over a long
// chain cheap. The retries cover the header; an error while reading the item's blocks goes
// straight to the caller.
void LastPageCorrector::loadWalkPage(Page& page, std::uint32_t number, PageType type) {
    loadRetrying(page, number, true);
    readLastItemBlocks(page, type);
}

// Judges the recorded last page in two stages: can it be read whole, and does its header agree
// with the track's last element? False sends realLastPage to search for another page. For the
// types that are not checked, true means no more than "not judged".
bool LastPageCorrector::checkTrackLastPage(PageType type) {
    const bool mediaType = type == PageType::Media || type == PageType::PreEvent;
    if (!isFixedSizeTrack(type) && !mediaType) {
        if (type != PageType::FreePageList) {
            correctionCheck(type == PageType::FreePageList || type == PageType::Journal ||
                                type == PageType::Info || type == PageType::Log || type == PageType::Bad,
                            "type == PageType::FreePageList || type == PageType::Journal || type == "
                            "PageType::Info || type == PageType::Log || type == PageType::Bad");
        }
        return true;
    }
    // A transient read error of the recorded last page must not cost the page: it is read
    // again, and only when every try fails is the page given up and rewritten.
    const std::uint32_t recorded = lastPageNumberInSuperBlock(type);
    if (_storage.superBlock().isValidPageNumber(recorded)) {
        Page probe(_storage.superBlock(), _storage.pageCache());
        try {
            loadRetrying(probe, recorded, false);
        } catch (const foundation::SystemException& error) {
            correctionLog(_storage, error);
            // After every try has failed the page is overwritten with a null page. If that write
            // fails too, the exception leaves this method and no new last page is sought.
            logEcc(type);
            return false;
        }
    }
    // Judging reads through the utility and may need the previous page, so it gets its own set of
    // tries. An OndrelException fails the recorded page at once, without another try.
    for (int attempt = 1;; ++attempt) {
        try {
            return checkLoadedLastPage(type);
        } catch (const foundation::SystemException& error) {
            // A neighbour that cannot be read says nothing about the recorded page itself.
            if (attempt == kReadTries) {
                correctionLog(_storage, error);
                return false;
            }
        } catch (const OndrelException& error) {
            correctionLog(_storage, error);
            return false;
        }
    }
}

// Compares the last ID in the page's header with the ID of the track's last element. With 57 in
// the header, an element that reads 57 passes, while one that reads 56 or 0 fails.
bool LastPageCorrector::checkLoadedLastPage(PageType type) {
    Page page(_storage.superBlock(), _storage.pageCache());
    _utility.loadLastPage(page, type, true);
    if (isFixedSizeTrack(type) && page.itemCount() == 0) {
        return false;
    }
    // Media and pre-event share the frame record, which is the default; the other checked types
    // replace it below.
    IRecordable* record = &_mediaElement;
    if (type == PageType::RecordingTable) {
        record = &_recordingTableElement;
    } else if (type == PageType::Timeline) {
        record = &_timelineElement;
    } else if (type == PageType::Event) {
        record = &_eventElement;
    } else if (type == PageType::TextIn) {
        record = &_textInElement;
    }
    _utility.readLastElement(type, *record);
    // An empty media or pre-event page may end a track. The last element then belongs to the page
    // before it, so that page's header is the one to compare.
    if (page.itemCount() == 0) {
        correctionCheck(isFixedSizeTrack(type) == false, "isFixedSizeTrack(type) == false");
        correctionCheck(type == PageType::Media || type == PageType::PreEvent,
                        "type == PageType::Media || type == PageType::PreEvent");
        _utility.loadPreviousPage(page);
    }
    // Tested before the comparison, because a zeroed header and a zeroed element would otherwise
    // agree with each other.
    if (record->id() == 0) {
        return false;
    }
    return page.lastItemID() == record->id();
}

std::uint32_t LastPageCorrector::findNewLastPage(PageType type) {
    if (type == PageType::Media) {
        return findNewMediaLastPage();
    }
    if (type == PageType::Timeline) {
        return findNewTimelineLastPage();
    }
    return findNewLastPageNumberFromTrackFirst(type);
}

// Walks the next links from the first page and answers the last page accepted before the recorded
// one. With a chain 5, 9, 12 and 12 recorded but rejected, the answer becomes 5, then 9, and the
// walk stops at 12. A one-page track has no earlier page to fall back on, so it is deleted and 0
// returned.
std::uint32_t LastPageCorrector::findNewLastPageNumberFromTrackFirst(PageType type) {
    if (isSinglePageTrack(type)) {
        correctionCheck(lastPageNumberInSuperBlock(type) == firstPageNumberInSuperBlock(type),
                        "lastPageNumberInSuperBlock(type) == firstPageNumberInSuperBlock(type)");
        deleteTrack(type);
        return 0;
    }
    correctionCheck(type != PageType::Journal && type != PageType::FreePageList && type != PageType::Log &&
                        type != PageType::Info,
                    "type != PageType::Journal && type != PageType::FreePageList && type != PageType::Log && "
                    "type != PageType::Info");
    std::uint32_t newLastPage = 0;
    try {
        const std::uint32_t first = firstPageNumberInSuperBlock(type);
        if (!_storage.superBlock().isValidPageNumber(first)) {
            // Handled like a failed read: the catch below logs it and the answer stays 0.
            throw foundation::SystemException(EINVAL);
        }
        const std::uint32_t recorded = lastPageNumberInSuperBlock(type);
        Page page(_storage.superBlock(), _storage.pageCache());
        loadWalkPage(page, first, type);
        // A chain that loops back on itself ends after as many pages as the storage has.
        for (std::uint32_t steps = 0; steps <= _storage.superBlock().pageCount(); ++steps) {
            // Tested before the page is accepted, since the recorded page has already failed its
            // check and must not become the answer again.
            if (page.pageNumber() == recorded) {
                break;
            }
            correctionCheck(page.itemCount() > 0, "page.itemCount() > 0");
            // A header that names a last ID must match the item itself. A mismatch ends the walk,
            // and the page accepted before this one stays the answer.
            if (page.lastItemID() != 0 && page.lastItemID() != lastItemID(page, type)) {
                break;
            }
            newLastPage = page.pageNumber();
            _utility.loadNextPage(page);
            readLastItemBlocks(page, type);
        }
    } catch (const foundation::Exception& error) {
        // A page that cannot be read simply ends the walk: newLastPage keeps the last page
        // accepted before the error.
        correctionLog(_storage, error);
    }
    logRealLast(type, newLastPage);
    return newLastPage;
}

// Uses the recording table as an index into the timeline. Its entries are read from the newest
// backwards until one names a timeline page other than the rejected one. When the table has no
// usable end or no entry helps, the walk from the timeline's first page takes over.
std::uint32_t LastPageCorrector::findNewTimelineLastPage() {
    const std::uint32_t recordingTableLast = realLastPage(PageType::RecordingTable);
    if (recordingTableLast == 0) {
        return findNewLastPageNumberFromTrackFirst(PageType::Timeline);
    }
    // Recorded before the iterator below is created, so that it runs over the corrected recording
    // table and not up to its old end.
    if (recordingTableLast != lastPageNumberInSuperBlock(PageType::RecordingTable)) {
        updateTrackLast(PageType::RecordingTable, recordingTableLast);
    }
    const std::uint32_t recorded = lastPageNumberInSuperBlock(PageType::Timeline);
    std::uint32_t newLastPage = 0;
    try {
        TrackIterator iterator(_storage, PageType::RecordingTable);
        iterator.toLast();
        while (newLastPage == 0 && iterator.isValid()) {
            iterator.read(_recordingTableElement);
            const std::uint32_t candidate = _recordingTableElement.position().page;
            // The entry may name a page reused since by another track: only a timeline page of
            // this storage can end the timeline.
            if (candidate != recorded && _storage.superBlock().isValidPageNumber(candidate)) {
                Page header(_storage.superBlock(), _storage.pageCache());
                loadRetrying(header, candidate, true);
                if (header.type() == PageType::Timeline &&
                    header.superChecksum() == _storage.superBlock().checksum()) {
                    newLastPage = candidate;
                }
            }
            iterator.previous();
        }
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
    }
    // Also reached when an error stopped the search before any entry had named a usable page.
    if (newLastPage == 0) {
        return findNewLastPageNumberFromTrackFirst(PageType::Timeline);
    }
    correctionCheck(newLastPage != recorded, "newLastPage != lastPageNumberInSuperBlock(PageType::Timeline)");
    logRealLast(PageType::Timeline, newLastPage);
    return newLastPage;
}

// Looks backwards through the timeline for the newest entry naming a media page other than the
// rejected one, then follows the next links from there, as frames may lie on pages behind the one
// named. If the entry names 20 and the chain runs 20, 21, 22 with 22 recorded, the answer is 21.
std::uint32_t LastPageCorrector::findNewMediaLastPage() {
    const std::uint32_t timelineLast = realLastPage(PageType::Timeline);
    if (timelineLast == 0) {
        return findNewLastPageNumberFromTrackFirst(PageType::Media);
    }
    // The timeline's new end must be recorded before it is iterated, as its last entries choose
    // where the media walk starts.
    if (timelineLast != lastPageNumberInSuperBlock(PageType::Timeline)) {
        updateTrackLast(PageType::Timeline, timelineLast);
    }
    const std::uint32_t recorded = lastPageNumberInSuperBlock(PageType::Media);
    std::uint32_t start = 0;
    std::uint32_t newLastPage = 0;
    try {
        TrackIterator iterator(_storage, PageType::Timeline);
        iterator.toLast();
        while (iterator.isValid()) {
            iterator.read(_timelineElement);
            start = _timelineElement.mediaPosition().page;
            if (start != recorded && _storage.superBlock().isValidPageNumber(start) && isMediaPage(start)) {
                break;
            }
            iterator.previous();
        }
        // A start that names no page of the storage is an empty walk.
        if (_storage.superBlock().isValidPageNumber(start)) {
            Page page(_storage.superBlock(), _storage.pageCache());
            loadWalkPage(page, start, PageType::Media);
            for (std::uint32_t steps = 0; steps <= _storage.superBlock().pageCount(); ++steps) {
                if (page.pageNumber() == recorded) {
                    break;
                }
                // Set before the next page is loaded. If that load throws, or the next page fails
                // the test below, the answer is still the page reached before it.
                newLastPage = page.pageNumber();
                _utility.loadNextPage(page);
                readLastItemBlocks(page, PageType::Media);
                if (page.itemCount() == 0 || page.lastItemID() == 0 ||
                    page.lastItemID() != lastItemID(page, PageType::Media)) {
                    break;
                }
            }
        }
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
    }
    correctionCheck(newLastPage != 0 && newLastPage != recorded,
                    "newLastPage != 0 && newLastPage != lastPageNumberInSuperBlock(PageType::Media)");
    // The walk's first page is taken on the timeline's word alone: its last frame may lie past
    // the medium's end or read as zeros, and the cuts after this corrector trust that frame.
    keepWholeItems(newLastPage);
    logRealLast(PageType::Media, newLastPage);
    return newLastPage;
}

// Shortens a media or pre-event page's header to the leading frames that are whole and readable.
// If a header counts frames 11 to 15 and the fourth reads ID 0, it ends with a count of 3 and last
// ID 13. Other page types and empty pages are left alone. Pass nextPageStays as false when the
// following page is being given up, since a frame that runs on into it then loses its tail.
void LastPageCorrector::keepWholeItems(std::uint32_t pageNumber, bool nextPageStays) {
    SuperBlock& superBlock = _storage.superBlock();
    Page page(superBlock, _storage.pageCache());
    page.load(pageNumber, false);
    const PageType type = page.type();
    if ((type != PageType::Media && type != PageType::PreEvent) || page.itemCount() == 0) {
        return;
    }
    const std::uint64_t pageAt = superBlock.pageOffset(pageNumber);
    const std::uint64_t mediumEnd = superBlock.readHandle()->size();
    // The part of the page that lies inside the medium. With a page of 65536 bytes at 131072 and a
    // medium of 150000 bytes, 18928 are readable. The comparison comes first because the unsigned
    // difference would wrap when the medium ends before the page starts.
    const std::uint64_t readable =
        mediumEnd > pageAt ? std::min<std::uint64_t>(mediumEnd - pageAt, page.pageSize()) : 0;
    bool lastAgrees = false;
    try {
        // The order matters: lastItemID() reads the last frame into _mediaElement, and the size()
        // in the final test is that frame's. While the next page stays, the last frame may run
        // past the page's end.
        lastAgrees = page.lastItemID() != 0 && lastItemID(page, type) == page.lastItemID() &&
                     (nextPageStays || page.lastItemOffset() + _mediaElement.size() <= page.pageSize());
    } catch (const foundation::Exception&) {
        // A last offset past the page: the header does not describe its frames.
    }
    if (lastAgrees && readable == page.pageSize()) {
        return;
    }
    const std::uint64_t headerSize = _mediaElement.headerSize();
    std::uint32_t count = 0;
    std::uint32_t mask = 0;
    std::uint32_t lastOffset = 0;
    std::uint64_t lastId = 0;
    // Each frame starts where the one before it ends. The frame header must lie within the
    // readable bytes before it is read.
    for (std::uint64_t offset = page.firstItemOffset();
         count < page.itemCount() && offset + headerSize <= readable;) {
        _mediaElement.readAt(page.buffer(), offset);
        const std::uint64_t id = _mediaElement.id();
        const std::uint64_t size = _mediaElement.size();
        // IDs must start at the header's first ID, rise strictly and not pass its last ID, and the
        // frame must end within the readable bytes, so one that runs on into the next page does
        // not count. The strict rise also stops a frame of size 0: the same header would be read
        // again and its ID would not be above lastId.
        const bool whole = id != 0 && id > lastId && id <= page.lastItemID() &&
                           (count > 0 || id == page.firstItemID()) && offset + size <= readable;
        if (!whole) {
            break;
        }
        // The mask is built again from the kept frames, so a channel that appears only in dropped
        // frames leaves the header.
        if (_mediaElement.marksPageChannels()) {
            mask |= _mediaElement.channelMask();
        }
        lastOffset = static_cast<std::uint32_t>(offset);
        lastId = id;
        ++count;
        offset += size;
    }
    // Either no frame can be kept or none has to be dropped. The header is not written, and an
    // unusable page is left for the caller to judge.
    if (count == 0 || (count == page.itemCount() && lastId == page.lastItemID())) {
        return;
    }
    lastPageLog(_storage, "[CORRECTION] %s page %u holds %u whole frames of %u, last ID %llu -> %llu",
                type.text().c_str(), pageNumber, count, page.itemCount(),
                static_cast<unsigned long long>(page.lastItemID()), static_cast<unsigned long long>(lastId));
    if (type == PageType::PreEvent) {
        // Pre-event frames sit inside the timeline, not behind it: no cut after the last frame
        // reaches the entries of those given up. They go first, so that a repair stopped before
        // the header is saved leaves no entry naming a frame the page no longer counts.
        IdWindow dropped;
        // Both bounds lie just outside the lost IDs: with 13 kept and 15 in the header, after 13
        // and before 16 cover 14 and 15.
        dropped.after = lastId;
        dropped.before = page.lastItemID() + 1;
        TimelineTextInEntries(_storage, PageType::PreEvent).unlinkNaming(dropped, {pageNumber});
    }
    // Count, last ID and last offset must describe the same frame, because later checks read the
    // frame at the last offset and compare its ID with the header. Once they agree, running this
    // method again changes nothing.
    page.setItemCount(count);
    page.setChannelMask(mask);
    page.setLastItemID(lastId);
    page.setLastItemOffset(lastOffset);
    page.saveHeader();
}

// Follows the chain past the recorded end, for the case that pages were appended which the
// superblock does not name yet. A successor counts as part of the chain when it is not free, is
// linked from both sides and carries this storage's checksum. An error ends the walk with the best
// page found so far.
std::uint32_t LastPageCorrector::followStaleSuccessors(PageType type, std::uint32_t recordedLast) {
    SuperBlock& superBlock = _storage.superBlock();
    IFreePageAllocator& freePage = _storage.freePageAllocator();
    std::uint32_t real = recordedLast;
    try {
        Page page(superBlock, _storage.pageCache());
        loadRetrying(page, recordedLast, true);
        for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
            const PageLinks links(page);
            if (!superBlock.isValidPageNumber(links.next()) || freePage.isRecordedFree(links.next())) {
                break;
            }
            Page successor(superBlock, _storage.pageCache());
            loadWalkPage(successor, links.next(), type);
            if (!links.isNextPage(successor) || successor.superChecksum() != superBlock.checksum()) {
                break;
            }
            // A linked page that fails this test does not end the walk. With 7 recorded, 8 sound,
            // 9 empty and 10 sound, the answer is 10; without page 10 it is 8.
            if (successor.itemCount() > 0 && successor.lastItemID() != 0 &&
                successor.lastItemID() == lastItemID(successor, type)) {
                real = successor.pageNumber();
            }
            page.release();
            loadRetrying(page, successor.pageNumber(), true);
        }
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
    }
    return real;
}

// Moves the track's end to newLastPage. With freeOld, the old last page and those between are
// given up: timeline entries naming them go first, then the pages are freed, and the new end is
// recorded last. Without freeOld only the record moves, as the old page remains inside the chain.
void LastPageCorrector::updateTrackLast(PageType type, std::uint32_t newLastPage, bool freeOld) {
    logRecover(type, newLastPage);
    if (newLastPage == 0) {
        deleteTrack(type);
        return;
    }
    if (!_storage.superBlock().isValidPageNumber(newLastPage)) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    Page header(_storage.superBlock(), _storage.pageCache());
    header.loadHeader(newLastPage, false);
    // Recorded under the track's own type: a page of another type never ends this track.
    if (header.type() != type) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    if (freeOld) {
        const std::uint32_t recorded = lastPageNumberInSuperBlock(type);
        // Collected before anything is freed, because the walk stops at the first page the
        // allocator already reports as free. The recorded last page is not part of the result and
        // is added separately.
        std::vector<std::uint32_t> leaving = pagesCutOff(type, newLastPage, recorded);
        leaving.push_back(recorded);
        if (type == PageType::TextIn) {
            IdWindow lost;
            // Items up to the new last page's last ID survive; whatever comes after it is lost.
            // The same window also widens _textInLoss, which gathers the losses of several calls.
            lost.after = header.lastItemID();
            widenWindow(_textInLoss, lost);
            unlinkTextInEntries(lost, leaving);
        }
        if (type == PageType::PreEvent) {
            // Pre-event frames sit inside the timeline: no cut of its end reaches the entries
            // naming the pages given up, nor that of a frame which ran on into them.
            IdWindow lost;
            lost.after = header.lastItemID();
            TimelineTextInEntries(_storage, PageType::PreEvent)
                .unlinkNaming(lost, std::set<std::uint32_t>(leaving.begin(), leaving.end()));
            try {
                // Called with false because the next page is about to be freed: a last frame that
                // runs on into it can no longer be completed and has to be dropped.
                keepWholeItems(newLastPage, false);
            } catch (const foundation::SystemException& error) {
                // The header read above stands; the page's frames are judged again after this.
                correctionLog(_storage, error);
            }
            // keepWholeItems may have saved a changed header, so it is loaded again before its
            // checksum is recorded below.
            header.release();
            header.loadHeader(newLastPage, false);
        }
        for (std::uint32_t number : leaving) {
            addToFreePage(number);
        }
    }
    // The superblock's entry is set and flushed first, then the storage's own record gets the same
    // number and checksum.
    _storage.superBlock().setTrackLast(type, newLastPage, header.checksum());
    _storage.superBlock().flush();
    _storage.setTrackLast(type, newLastPage, header.checksum());
}

// Lists the pages between the new end and the recorded one, both excluded. For a chain 5, 9, 12,
// 14 with 9 as the new end and 14 recorded, the answer is 12. An error ends the list early, so
// pages that were not reached stay unfreed.
std::vector<std::uint32_t> LastPageCorrector::pagesCutOff(PageType type, std::uint32_t newLastPage,
                                                          std::uint32_t recordedLast) {
    SuperBlock& superBlock = _storage.superBlock();
    IFreePageAllocator& freePage = _storage.freePageAllocator();
    std::vector<std::uint32_t> cutOff;
    try {
        Page page(superBlock, _storage.pageCache());
        loadRetrying(page, newLastPage, true);
        for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
            const PageLinks links(page);
            const std::uint32_t next = links.next();
            // Reaching the recorded last page is the regular end. The other tests stop at a link
            // that names no page, leads back to the new end, or names a page that is free or
            // already listed, so no page is put on the list twice.
            if (!superBlock.isValidPageNumber(next) || next == recordedLast || next == newLastPage ||
                freePage.isFree(next) || std::find(cutOff.begin(), cutOff.end(), next) != cutOff.end()) {
                break;
            }
            // Only a page that still links back is this chain's: one taken by another track since
            // names another predecessor or carries another checksum.
            Page successor(superBlock, _storage.pageCache());
            try {
                loadRetrying(successor, next, true);
            } catch (const foundation::SystemException& error) {
                correctionLog(_storage, error);
                // The unreadable page's next link is lost with it, so the rest of the gap is
                // approached from the recorded end.
                cutOffBehindUnreadable(type, newLastPage, next, recordedLast, cutOff);
                break;
            }
            if (successor.type() != type || !links.isNextPage(successor) ||
                successor.superChecksum() != superBlock.checksum()) {
                break;
            }
            cutOff.push_back(next);
            page.release();
            loadRetrying(page, next, true);
        }
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
    }
    return cutOff;
}

// Appends the unreadable page and the pages behind it, found by walking back from the recorded
// last page. For 9, 12, 13, 14, 20 with 12 unreadable and 20 recorded, the walk collects 14 and
// 13, meets 12 as the previous link, and adds 12, 13, 14. If the walk does not reach the
// unreadable page and no second unreadable one stops it, cutOff stays as it was.
void LastPageCorrector::cutOffBehindUnreadable(PageType type, std::uint32_t newLastPage, std::uint32_t lost,
                                               std::uint32_t recordedLast,
                                               std::vector<std::uint32_t>& cutOff) {
    SuperBlock& superBlock = _storage.superBlock();
    IFreePageAllocator& freePage = _storage.freePageAllocator();
    // From the recorded last page back along the previous links, as long as each page links
    // forward to the one after it, to the page that names the unreadable one: that page is then
    // named from both sides, and every page walked is this chain's.
    std::vector<std::uint32_t> behind;
    std::uint32_t secondLost = 0;
    try {
        Page page(superBlock, _storage.pageCache());
        loadRetrying(page, recordedLast, true);
        for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
            const std::uint32_t previous = page.previous();
            if (previous == lost) {
                break;
            }
            // A previous link that leads nowhere, to the new end, to a free page or round in a
            // circle does not prove that the unreadable page belongs to this gap, so nothing
            // collected here is given up.
            if (!superBlock.isValidPageNumber(previous) || previous == newLastPage ||
                freePage.isFree(previous) ||
                std::find(cutOff.begin(), cutOff.end(), previous) != cutOff.end() ||
                std::find(behind.begin(), behind.end(), previous) != behind.end()) {
                lastPageLog(_storage, "[CORRECTION] %s page %u unreadable: neither kept nor freed",
                            type.text().c_str(), lost);
                return;
            }
            Page predecessor(superBlock, _storage.pageCache());
            try {
                loadRetrying(predecessor, previous, true);
            } catch (const foundation::SystemException& error) {
                correctionLog(_storage, error);
                // This page is named by its readable successor, which is enough to give it up.
                // Whatever lies between it and the first unreadable page can be reached from
                // neither side.
                secondLost = previous;
                break;
            }
            // The predecessor must name the page just left by number and by checksum; a page taken
            // over by another chain would not.
            if (predecessor.type() != type || predecessor.next() != page.pageNumber() ||
                predecessor.nextChecksum() != page.checksum()) {
                lastPageLog(_storage, "[CORRECTION] %s page %u unreadable: neither kept nor freed",
                            type.text().c_str(), lost);
                return;
            }
            behind.push_back(previous);
            page.release();
            loadRetrying(page, previous, true);
        }
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
        lastPageLog(_storage, "[CORRECTION] %s page %u unreadable: neither kept nor freed",
                    type.text().c_str(), lost);
        return;
    }
    lastPageLog(_storage, "[CORRECTION] %s page %u unreadable, cut off", type.text().c_str(), lost);
    cutOff.push_back(lost);
    if (secondLost != 0) {
        lastPageLog(_storage, "[CORRECTION] %s page %u unreadable, cut off", type.text().c_str(), secondLost);
        lastPageLog(
            _storage,
            "[CORRECTION] %s pages between %u and %u, if any, cannot be found: neither kept nor freed",
            type.text().c_str(), lost, secondLost);
        cutOff.push_back(secondLost);
    }
    // The pages were collected from the far end, so they are appended in reverse to restore chain
    // order.
    cutOff.insert(cutOff.end(), behind.rbegin(), behind.rend());
}

void LastPageCorrector::unlinkTextInEntries(const IdWindow& window,
                                            const std::vector<std::uint32_t>& leaving) {
    // Before the pages are freed: a repair stopped after the free would find the track whole
    // and leave the entries naming free pages.
    TimelineTextInEntries(_storage).unlinkNaming(window,
                                                 std::set<std::uint32_t>(leaving.begin(), leaving.end()));
}

// Unlinks the timeline entries that name the track's items, overwrites and frees its recorded last
// page, then removes the entry from the superblock and from the storage. The entry has to stay
// until then, because logEcc looks the page number up in it.
void LastPageCorrector::deleteTrack(PageType type) {
    const std::uint32_t recorded = lastPageNumberInSuperBlock(type);
    if (type == PageType::TextIn) {
        // A window with neither bound set is used because all of the track's items are lost.
        widenWindow(_textInLoss, IdWindow{});
        unlinkTextInEntries(IdWindow{}, {recorded});
    }
    if (type == PageType::PreEvent && _storage.superBlock().isValidPageNumber(recorded)) {
        TimelineTextInEntries(_storage, PageType::PreEvent).unlinkNaming(IdWindow{}, {recorded});
    }
    // Throws when the recorded number is no page of the storage or cannot be overwritten; the page
    // is then not freed and the track's entry stays.
    logEcc(type);
    addToFreePage(recorded);
    lastPageLog(_storage, "%s Track delete", type.text().c_str());
    _storage.superBlock().removeTrack(type);
    _storage.superBlock().flush();
    _storage.removeTrack(type);
}

// Overwrites the recorded last page with a null page and logs the outcome. An invalid page number
// and a failed write end the same way, with kStorageCorrupted.
void LastPageCorrector::logEcc(PageType type) {
    const std::uint32_t recorded = lastPageNumberInSuperBlock(type);
    lastPageLog(_storage, "%s <%u> ECC Error", type.text().c_str(), recorded);
    try {
        // Page 0 and pages past the count are no pages of this storage: never written.
        if (!_storage.superBlock().isValidPageNumber(recorded)) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        _utility.writeNullPage(recorded);
    } catch (const foundation::Exception&) {
        lastPageLog(_storage, "%s ECC Page Init Error", type.text().c_str());
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    lastPageLog(_storage, "%s ECC Recover OK", type.text().c_str());
}

// Frees one page and flushes the list at once. Page 0 is logged and skipped, a number outside the
// storage is skipped silently, and a page that is already free is not appended again, since a
// second entry could hand it out twice.
void LastPageCorrector::addToFreePage(std::uint32_t pageNumber) {
    if (pageNumber == 0) {
        correctionLog(_storage, "NULL PAGE NOT ADD TO FREE PAGE");
        return;
    }
    if (!_storage.superBlock().isValidPageNumber(pageNumber)) {
        return;
    }
    IFreePageAllocator& freePage = _storage.freePageAllocator();
    if (freePage.isFree(pageNumber)) {
        lastPageLog(_storage, "%u page already add to Free page list", pageNumber);
        correctionCheck(freePage.isRecordedFree(pageNumber), "freePage->consumable(pageNumber)");
        return;
    }
    freePage.append(pageNumber);
    lastPageLog(_storage, "%u page add to Free page list", pageNumber);
    freePage.flush();
}

// Reads the ID from the last item itself, not from the header, so that callers can compare the
// two. On a page loaded by header only, readLastItemBlocks must have run first. The result passes
// through a shared element member and replaces what that held. An empty page throws, so callers
// that may meet one test itemCount() beforehand.
std::uint64_t LastPageCorrector::lastItemID(const Page& page, PageType type) {
    if (page.itemCount() == 0) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    const std::uint32_t last = page.itemCount() - 1;
    if (type == PageType::RecordingTable) {
        page.readItem(last, _recordingTableElement);
        return _recordingTableElement.id();
    }
    if (type == PageType::Event) {
        page.readItem(last, _eventElement);
        return _eventElement.id();
    }
    if (type == PageType::Timeline) {
        page.readItem(last, _timelineElement);
        return _timelineElement.id();
    }
    if (type == PageType::TextIn) {
        page.readItem(last, _textInElement);
        return _textInElement.id();
    }
    if (type == PageType::PreEvent || type == PageType::Media) {
        correctionCheck(page.lastItemOffset() < static_cast<std::uint32_t>(page.buffer().limit()),
                        "page->lastItemOffset() < (uint32_t)page->buffer()->limit()");
        // Bounded whatever the flag says: the offset comes from the medium.
        page.checkItemSpan(page.lastItemOffset(), _mediaElement.headerSize());
        _mediaElement.readAt(page.buffer(), page.lastItemOffset());
        return _mediaElement.id();
    }
    correctionCheck(false, "false");
    return 0;
}

// False for a number outside the storage or a page of another type. A read error that outlasts all
// tries is passed on, which ends the caller's search through the timeline.
bool LastPageCorrector::isMediaPage(std::uint32_t pageNumber) {
    correctionCheck(pageNumber != 0, "pageNumber != 0");
    if (!_storage.superBlock().isValidPageNumber(pageNumber)) {
        return false;
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    loadRetrying(page, pageNumber, true);
    return page.type() == PageType::Media;
}

// Answers 0 when the superblock has no such track. The entry is looked up on each call, so the
// answer follows every update made during the correction.
std::uint32_t LastPageCorrector::firstPageNumberInSuperBlock(PageType type) {
    TrackListItem entry;
    return _storage.superBlock().findTrack(type, entry) ? entry.firstPage() : 0;
}

std::uint32_t LastPageCorrector::lastPageNumberInSuperBlock(PageType type) {
    TrackListItem entry;
    return _storage.superBlock().findTrack(type, entry) ? entry.lastPage() : 0;
}

// A track missing from the superblock does not count as a single-page one.
bool LastPageCorrector::isSinglePageTrack(PageType type) {
    TrackListItem entry;
    return _storage.superBlock().findTrack(type, entry) && entry.firstPage() == entry.lastPage();
}

// Must run before the superblock is changed, as the old number in the message is read from there.
void LastPageCorrector::logRecover(PageType type, std::uint32_t newLastPage) {
    lastPageLog(_storage, "%s Type recover", type.text().c_str());
    lastPageLog(_storage, "%u -> %u recover", lastPageNumberInSuperBlock(type), newLastPage);
}

// A number of 0 in this line means that the walk accepted no page.
void LastPageCorrector::logRealLast(PageType type, std::uint32_t pageNumber) {
    lastPageLog(_storage, "[%s] %u page is real last", type.text().c_str(), pageNumber);
}

}  // namespace storage
