/*
 * Checks that the first page the superblock records for each track really starts its chain, and
 * mends page headers or the record where it does not. For each track checkFirstPage loads the
 * recorded page into the shared _page and answers whether the record can stand. After a false
 * answer updateTrackFirst chooses a repair from that same _page and from _firstVerified, so the
 * two have to run in this order on the same entry. The repair moves the record to the next page,
 * leaves the track to the last-page correction or deletes a log track; failing these, an exception
 * leaves correct.
 */
#include "storage/util/FirstPageCorrector.h"

#include <algorithm>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/PageLinks.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/CorrectionCheck.h"

namespace storage {

namespace {

constexpr std::size_t kFirstPageLineSize = 256;

}  // namespace

FirstPageCorrector::FirstPageCorrector(Storage& storage)
    : _storage(storage), _utility(storage), _page(storage.superBlock(), storage.pageCache()) {}

void FirstPageCorrector::correct() {
    SuperBlock& superBlock = _storage.superBlock();
    std::uint32_t index = 0;
    // The count is read again before each visit: a deleted entry moves the later ones up, and
    // the visit goes on at the same index with the entry that followed it.
    while (index < superBlock.trackCount()) {
        TrackListItem entry;
        if (!superBlock.readTrack(index, entry)) {
            break;
        }
        if (!checkFirstPage(entry)) {
            updateTrackFirst(entry);
        }
        // The type tells whether the entry at this index survived the visit. Example: with Log at
        // 0 and Timeline at 1, deleting Log puts Timeline at 0, the types differ and index stays
        // 0. If the deleted entry was the last one, readTrack finds nothing here and the loop ends
        // on the smaller count.
        TrackListItem now;
        if (superBlock.readTrack(index, now) && now.type() == entry.type()) {
            ++index;
        }
    }
    _page.release();
}

void FirstPageCorrector::loadRecordedFirst(const TrackListItem& entry) {
    const std::uint32_t number = entry.firstPage();
    // Drops the page of the track visited before. If the number then proves invalid, _page stays
    // unloaded, which updateTrackFirst recognises.
    _page.release();
    if (!_storage.superBlock().isValidPageNumber(number)) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    _page.load(number, true);
    // Any single mismatch leads to the mend, which either returns with the corrected page loaded
    // again or throws. When it finds no confirmation it throws before releasing _page, so
    // updateTrackFirst can still follow the next link of the page as it was found.
    if (_page.type() != entry.type() || _page.checksum() != entry.firstPageChecksum() ||
        _page.superChecksum() != _storage.superBlock().checksum() || _page.previous() != 0 ||
        _page.previousChecksum() != 0x00) {
        mendConfirmedFirst(entry);
    }
}

bool FirstPageCorrector::isConfirmedBySuccessor(const TrackListItem& entry) {
    SuperBlock& superBlock = _storage.superBlock();
    // A page that names itself as its successor would be its own witness, so it confirms nothing.
    if (!superBlock.isValidPageNumber(_page.next()) || _page.next() == _page.pageNumber()) {
        return false;
    }
    Page successor(superBlock, _storage.pageCache());
    try {
        successor.loadHeader(_page.next(), true);
    } catch (const foundation::SystemException& error) {
        correctionLog(_storage, error);
        return false;
    }
    // The entry's checksum, not the page's: the page's own word may be the damaged one, and
    // the entry and the successor's link are two witnesses of what it was.
    return successor.type() == entry.type() && successor.previous() == _page.pageNumber() &&
           successor.previousChecksum() == entry.firstPageChecksum() &&
           _page.nextChecksum() == successor.checksum() &&
           successor.superChecksum() == superBlock.checksum() && _page.lastItemID() < successor.firstItemID();
}

// One damaged word of a first page's header would otherwise cost the whole track: the page the
// track's entry names by number, whose successor links back to it by number and by the checksum
// the entry records, and which links on to that successor by the successor's checksum, is the
// first page (a page another track took since would link elsewhere); only the words a first
// page must hold, and its type and checksum as the entry and the successor record them, are
// written again.
void FirstPageCorrector::mendConfirmedFirst(const TrackListItem& entry) {
    if (!isConfirmedBySuccessor(entry)) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    // The number is kept because _page is released before the reload, and the line is formatted
    // now because it reports the header words as found, before they are overwritten.
    const std::uint32_t number = _page.pageNumber();
    foundation::FormatableBuffer<kFirstPageLineSize> line(
        "[CORRECTION] %s first page %u confirmed by its successor %u: header mended (type %s, checksum "
        "0x%08x, previous %u:0x%08x, super checksum 0x%08x)",
        entry.type().text().c_str(), number, _page.next(), _page.type().text().c_str(), _page.checksum(),
        _page.previous(), _page.previousChecksum(), _page.superChecksum());
    correctionLog(_storage, line.text());
    _page.release();
    // The page was loaded read-only, so it is loaded again for writing. After the header is saved
    // it goes back to read-only, the state in which the caller had it.
    _page.load(number, false);
    _page.setType(entry.type());
    _page.setChecksum(entry.firstPageChecksum());
    _page.setPrevious(0);
    _page.setPreviousChecksum(0x00);
    _page.setSuperChecksum(_storage.superBlock().checksum());
    _page.saveHeader();
    _page.release();
    _page.load(number, true);
}

bool FirstPageCorrector::checkFirstPage(const TrackListItem& entry) {
    // Cleared for each track, so that a good first page of an earlier track cannot influence
    // successorIsUnfinishedLast for this one.
    _firstVerified = false;
    // A track of one page has no successor to compare with, so it is accepted without loading
    // anything.
    if (entry.isSinglePage()) {
        return true;
    }
    // Runs before the recorded page is judged, because it may clear a back link that
    // loadRecordedFirst would count as a mismatch. Its Exception failures are logged there and do
    // not stop this check.
    validateJournalRollback(entry);
    try {
        loadRecordedFirst(entry);
        // From here on the recorded first page itself is good, and a failure below concerns its
        // successor. updateTrackFirst depends on this difference.
        _firstVerified = true;
        correctionCheck(_page.previous() == 0 && _page.previousChecksum() == 0x00,
                        "_page.previous() == 0 && _page.previousChecksum() == 0x00");
        correctionCheck(_page.superChecksum() == _storage.superBlock().checksum(),
                        "_page.superChecksum() == _storage->superBlock()->checksum()");
        if (entry.firstPageChecksum() != _page.checksum()) {
            return false;
        }
        // A second Page object takes the step to the next page, so that _page stays on the first
        // page for the mend and for updateTrackFirst.
        Page follower(_storage.superBlock(), _storage.pageCache());
        follower.load(_page.pageNumber(), _page.isReadOnly());
        try {
            _utility.loadNextPage(follower);
        } catch (const foundation::Exception&) {
            // If the successor cannot be mended, the original exception goes on to the outer
            // handler, which logs it and answers false. After a mend the link is accepted without
            // being followed again.
            if (!mendWitnessedSuccessorChecksum(entry)) {
                throw;
            }
        }
        return true;
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
        return false;
    }
}

// A second page whose own checksum word alone disagrees with both pages that name it (the first
// page's next checksum, and its successor's previous checksum or the entry's last checksum)
// while every link between the three holds: one damaged word, which would otherwise cost the
// whole track. The word is written as its neighbours record it.
bool FirstPageCorrector::mendWitnessedSuccessorChecksum(const TrackListItem& entry) {
    SuperBlock& superBlock = _storage.superBlock();
    const std::uint32_t number = _page.next();
    const std::uint32_t named = _page.nextChecksum();
    if (!superBlock.isValidPageNumber(number) || number == _page.pageNumber()) {
        return false;
    }
    Page second(superBlock, _storage.pageCache());
    second.loadHeader(number, true);
    // Equal checksums mean the step failed for another reason, which this mend does not cover. The
    // other tests make sure that the type, back link, super checksum and item order all hold,
    // leaving the checksum word as the one in doubt.
    if (second.type() != entry.type() || second.checksum() == named ||
        second.previous() != _page.pageNumber() || second.previousChecksum() != _page.checksum() ||
        second.superChecksum() != superBlock.checksum() || second.firstItemID() <= _page.lastItemID()) {
        return false;
    }
    // A second witness is needed besides the first page. Example: page 4 names page 7 with
    // checksum 0xA, page 7 holds 0xB, and page 9 behind it records 0xA for page 7, so 7 is given
    // 0xA. If page 9 recorded 0xB, nothing would be written. When page 7 is the last page, the
    // track's entry is the witness in place of page 9.
    if (number == entry.lastPage()) {
        if (entry.lastPageChecksum() != named) {
            return false;
        }
    } else {
        if (!superBlock.isValidPageNumber(second.next())) {
            return false;
        }
        Page third(superBlock, _storage.pageCache());
        third.loadHeader(second.next(), true);
        if (third.type() != entry.type() || third.previous() != number || third.previousChecksum() != named ||
            second.nextChecksum() != third.checksum()) {
            return false;
        }
    }
    foundation::FormatableBuffer<kFirstPageLineSize> line(
        "[CORRECTION] %s page %u checksum 0x%08x, its neighbours name 0x%08x: mended",
        entry.type().text().c_str(), number, second.checksum(), named);
    correctionLog(_storage, line.text());
    // Read so far as a read-only header; it has to be loaded again for writing before the word is
    // set.
    second.release();
    second.load(number, false);
    second.setChecksum(named);
    second.saveHeader();
    return true;
}

// A recorded first page should have no predecessor. Where one exists and the links between the two
// agree, the record wins: if the entry names page 12, and page 12 and page 8 link to each other,
// page 8 is freed and the back link of 12 is cleared. Exceptions are logged and end just this
// step.
void FirstPageCorrector::validateJournalRollback(const TrackListItem& entry) {
    try {
        if (!_storage.superBlock().isValidPageNumber(entry.firstPage())) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        Page current(_storage.superBlock(), _storage.pageCache());
        current.load(entry.firstPage(), false);
        if (current.previous() == 0) {
            return;
        }
        correctionCheck(current.previousChecksum() != 0x00, "current.previousChecksum() != 0x00");
        correctionCheck(current.superChecksum() == _storage.superBlock().checksum(),
                        "current.superChecksum() == _storage->superBlock()->checksum()");
        const PageLinks links(current);
        // A back link that names no usable page gives nothing to free. It is left in place, and
        // loadRecordedFirst then treats it as a mismatch.
        if (!_storage.superBlock().isValidPageNumber(links.previous())) {
            return;
        }
        Page previous(_storage.superBlock(), _storage.pageCache());
        previous.load(links.previous(), true);
        // A page that does not link on to the current one may belong elsewhere, so it is neither
        // freed nor unlinked.
        if (!links.isPreviousPage(previous)) {
            return;
        }
        // Tested before anything is freed or written, so a failed condition leaves both pages as
        // they were.
        correctionCheck(previous.lastItemID() < current.firstItemID(),
                        "previous.lastItemID() < current.firstItemID()");
        const std::uint32_t predecessor = previous.pageNumber();
        // The page is let go before it joins the free pages; its number was copied because it is
        // needed afterwards.
        previous.release();
        addToFreePage(predecessor);
        current.setPrevious(0);
        current.setPreviousChecksum(0);
        foundation::FormatableBuffer<kFirstPageLineSize> line(
            "[%s] %u Prev. Set [Null]", entry.type().text().c_str(), current.pageNumber());
        correctionLog(_storage, line.text());
        current.saveAll();
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
    }
}

void FirstPageCorrector::updateTrackFirst(const TrackListItem& entry) {
    Page nextPage(_storage.superBlock(), _storage.pageCache());
    try {
        // _page is not loaded when the recorded number was invalid, and then there is no next link
        // to follow.
        if (!_page.isLoaded()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        correctionCheck(_page.next() != 0, "_page.next() != 0");
        // The link comes from the medium: page 0 and pages past the count are never loaded.
        if (!_storage.superBlock().isValidPageNumber(_page.next())) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        nextPage.loadHeader(_page.next(), true);
        correctionCheck(entry.type() == nextPage.type(), "item.type() == nextPage.type()");
    } catch (const foundation::Exception& error) {
        correctionLog(_storage, error);
        if (entry.type() == PageType::Log) {
            // The pages are freed while the entry still exists. If the work stops in between, the
            // entry remains as the starting point for finding the rest.
            freeTrackPages(entry);
            deleteTrack(PageType::Log);
            return;
        }
        if (successorIsUnfinishedLast(entry)) {
            leaveToLastPageCorrection(entry);
            return;
        }
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    // The recorded first page is good and its successor is the track's last page, so the track is
    // left alone. The exception is a successor that already stands as a complete first page: then
    // the record moves on to it.
    if (successorIsUnfinishedLast(entry) && !isCutLooseFirst(nextPage)) {
        leaveToLastPageCorrection(entry);
        return;
    }
    // These conditions stand outside the try block: while the checks are switched on, a failed one
    // leaves the method and the record is not moved. When they hold, a record naming page 5 whose
    // successor is page 6 moves to 6, and 5 is freed.
    correctionCheck(nextPage.superChecksum() == _storage.superBlock().checksum(),
                    "nextPage.superChecksum() == _storage->superBlock()->checksum()");
    correctionCheck(_page.nextChecksum() == nextPage.checksum(),
                    "_page.nextChecksum() == nextPage.checksum()");
    correctionCheck(_page.lastItemID() < nextPage.firstItemID(),
                    "_page.lastItemID() < nextPage.firstItemID()");
    correctionCheck(nextPage.previous() == 0 && nextPage.previousChecksum() == 0x00,
                    "nextPage.previous() == 0 && nextPage.previousChecksum() == 0x00");
    updateToRealFirst(entry.type(), nextPage.pageNumber(), nextPage.checksum());
}

// Collects the pages reached from start in one direction and appends them to pages, which both
// walks of freeTrackPages share. The result is the number of an unreadable page that stopped the
// walk, or 0 if it ended otherwise. An unreadable start page is added to pages at once and also
// gives 0.
std::uint32_t FirstPageCorrector::walkLinked(const TrackListItem& entry, std::uint32_t start, bool forward,
                                             std::vector<std::uint32_t>& pages) {
    SuperBlock& superBlock = _storage.superBlock();
    const auto known = [&pages](std::uint32_t number) {
        return std::find(pages.begin(), pages.end(), number) != pages.end();
    };
    // Free pages are walked through as well: a deletion stopped after some of its frees leaves
    // the entry naming them, and the pages behind them are still to be freed.
    if (!superBlock.isValidPageNumber(start) || known(start)) {
        return 0;
    }
    Page page(superBlock, _storage.pageCache());
    try {
        page.loadHeader(start, true);
    } catch (const foundation::SystemException& error) {
        correctionLog(_storage, error);
        // Named by the track's entry: the track's own page.
        pages.push_back(start);
        return 0;
    }
    if (page.type() != entry.type()) {
        return 0;
    }
    pages.push_back(start);
    for (std::uint32_t steps = 0; steps <= superBlock.pageCount(); ++steps) {
        const std::uint32_t number = forward ? page.next() : page.previous();
        if (!superBlock.isValidPageNumber(number) || known(number)) {
            return 0;
        }
        // The neighbour is read into its own object because the link test needs both pages at
        // once.
        Page other(superBlock, _storage.pageCache());
        try {
            other.loadHeader(number, true);
        } catch (const foundation::SystemException& error) {
            correctionLog(_storage, error);
            return number;
        }
        const bool linked =
            forward ? other.previous() == page.pageNumber() && other.previousChecksum() == page.checksum()
                    : other.next() == page.pageNumber() && other.nextChecksum() == page.checksum();
        // A neighbour that does not link back by number and checksum is not counted as the
        // track's, and it is not reported as a hole either.
        if (other.type() != entry.type() || !linked) {
            return 0;
        }
        pages.push_back(number);
        page.release();
        page.loadHeader(number, true);
    }
    return 0;
}

void FirstPageCorrector::freeTrackPages(const TrackListItem& entry) {
    // Along the links from each end while they lead on both ways; an unreadable page the
    // links name is the track's too. What lies between two unreadable pages nothing can find.
    std::vector<std::uint32_t> pages;
    const std::uint32_t forwardHole = walkLinked(entry, entry.firstPage(), true, pages);
    const std::uint32_t backwardHole = walkLinked(entry, entry.lastPage(), false, pages);
    for (const std::uint32_t hole : {forwardHole, backwardHole}) {
        // Both walks may stop at the same page. With 3 to 7 linked and 5 unreadable, they collect
        // 3, 4 and then 7, 6, both return 5, and it is added once.
        if (hole != 0 && std::find(pages.begin(), pages.end(), hole) == pages.end()) {
            pages.push_back(hole);
        }
    }
    // With two different holes, say 5 and 8, nothing readable names the pages between them, so the
    // log records that they stay unaccounted for.
    if (forwardHole != 0 && backwardHole != 0 && forwardHole != backwardHole) {
        foundation::FormatableBuffer<kFirstPageLineSize> line(
            "[CORRECTION] %s pages between %u and %u, if any, cannot be found: neither kept nor freed",
            entry.type().text().c_str(), forwardHole, backwardHole);
        correctionLog(_storage, line.text());
    }
    if (std::find(pages.begin(), pages.end(), entry.firstPage()) == pages.end()) {
        pages.insert(pages.begin(), entry.firstPage());
    }
    for (const std::uint32_t number : pages) {
        addToFreePage(number);
    }
}

// Depends on the state checkFirstPage left: the recorded first page was good and its next link
// names the track's recorded last page. Log tracks are excluded, as updateTrackFirst frees and
// deletes them when their successor fails.
bool FirstPageCorrector::successorIsUnfinishedLast(const TrackListItem& entry) const {
    return _firstVerified && entry.type() != PageType::Log && _page.isLoaded() &&
           _page.next() == entry.lastPage();
}

// Tests the same conditions that updateTrackFirst checks before it moves the record, so a page
// accepted here also passes those.
bool FirstPageCorrector::isCutLooseFirst(const Page& nextPage) const {
    return nextPage.superChecksum() == _storage.superBlock().checksum() &&
           _page.nextChecksum() == nextPage.checksum() && _page.lastItemID() < nextPage.firstItemID() &&
           nextPage.previous() == 0 && nextPage.previousChecksum() == 0x00;
}

// Writes a log line and nothing else; the entry and both pages stay as they are, and correct goes
// on to the next track.
void FirstPageCorrector::leaveToLastPageCorrection(const TrackListItem& entry) {
    foundation::FormatableBuffer<kFirstPageLineSize> line(
        "[%s] %u first kept: its successor %u is the unfinished last page", entry.type().text().c_str(),
        entry.firstPage(), entry.lastPage());
    correctionLog(_storage, line.text());
}

void FirstPageCorrector::updateToRealFirst(PageType type, std::uint32_t realFirstPageNumber,
                                           std::uint32_t checksum) {
    correctionCheck(realFirstPageNumber != 0, "realFirstPageNumber != 0");
    // Logging and freeing both look up the old first page in the superblock, so they have to come
    // before setTrackFirst replaces it. The superblock is flushed before the storage's own record
    // is changed.
    logRecover(type, realFirstPageNumber);
    addToFreePage(firstPageNumberInSuperBlock(type));
    _storage.superBlock().setTrackFirst(type, realFirstPageNumber, checksum);
    _storage.superBlock().flush();
    _storage.setTrackFirst(type, realFirstPageNumber, checksum);
}

void FirstPageCorrector::addToFreePage(std::uint32_t pageNumber) {
    // Page 0 and pages past the count are no pages of this storage: never hand them out.
    if (!_storage.superBlock().isValidPageNumber(pageNumber)) {
        return;
    }
    IFreePageAllocator& freePage = _storage.freePageAllocator();
    if (freePage.isFree(pageNumber)) {
        foundation::FormatableBuffer<kFirstPageLineSize> line("%u already add to Free page list", pageNumber);
        correctionLog(_storage, line.text());
        // While the checks are switched on, a page that counts as free but is not recorded so
        // raises an exception here. Otherwise a second request for the same page is harmless: it
        // is not appended twice.
        correctionCheck(freePage.isRecordedFree(pageNumber), "freePage->consumable(pageNumber)");
    } else {
        freePage.append(pageNumber);
        foundation::FormatableBuffer<kFirstPageLineSize> line("%u add to Free page list", pageNumber);
        correctionLog(_storage, line.text());
    }
    // Reached on both paths, so the allocator is flushed even when the page was free already.
    freePage.flush();
}

void FirstPageCorrector::deleteTrack(PageType type) {
    foundation::FormatableBuffer<kFirstPageLineSize> line("%s Track delete", type.text().c_str());
    correctionLog(_storage, line.text());
    // The track leaves the superblock, which is flushed, before it leaves the storage's own list,
    // the same order as in updateToRealFirst.
    _storage.superBlock().removeTrack(type);
    _storage.superBlock().flush();
    _storage.removeTrack(type);
}

std::uint32_t FirstPageCorrector::firstPageNumberInSuperBlock(PageType type) {
    TrackListItem entry;
    // A missing track gives 0, which addToFreePage ignores.
    return _storage.superBlock().findTrack(type, entry) ? entry.firstPage() : 0;
}

void FirstPageCorrector::logRecover(PageType type, std::uint32_t pageNumber) {
    foundation::FormatableBuffer<kFirstPageLineSize> typeLine("%s Type First Recovery", type.text().c_str());
    correctionLog(_storage, typeLine.text());
    foundation::FormatableBuffer<kFirstPageLineSize> pages("%u -> %u recover",
                                                           firstPageNumberInSuperBlock(type), pageNumber);
    correctionLog(_storage, pages.text());
}

}  // namespace storage
