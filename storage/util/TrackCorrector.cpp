/*
 * Cuts a track's page chain back to a given item, from its front or its end, and deletes tracks
 * left with nothing to keep. A cut walks inward from the end concerned, collects the pages lying
 * wholly beyond the cut point, then trims the page where it stops by changing header fields alone.
 * Freed pages, the moved track end and the trimmed header are queued in _logs and committed
 * together, after which the storage's own track list is brought in line. The caller's record
 * object is reused for the reads, so its content changes along the way.
 */
#include "storage/util/TrackCorrector.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>

#include "foundation/Exception.h"
#include "foundation/Formatable.h"
#include "storage/EventElement.h"
#include "storage/IRecordable.h"
#include "storage/OndrelException.h"
#include "storage/RecordingTableElement.h"
#include "storage/Storage.h"
#include "storage/pager/FreePageList.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/transaction/Transaction.h"
#include "storage/transaction/TransactionLogs.h"
#include "storage/util/CorrectionCheck.h"

namespace storage {

namespace {

constexpr std::uint32_t kIndexData = page_layout::kHeaderSize;
constexpr std::uint32_t kInvalidPageChecksum = 0;

// Records of these two types carry a section of their own, so the section in the page header does
// not settle a cut for them; the records themselves are read.
bool hasRecordSections(PageType type) {
    return type == PageType::Event || type == PageType::RecordingTable;
}

unsigned long long wide(std::uint64_t value) {
    return static_cast<unsigned long long>(value);
}

std::string exceptionText(const foundation::Exception& error) {
    foundation::FormatableString text;
    error.toString(text);
    return text.str();
}

}  // namespace

TrackCorrector::TrackCorrector(Storage& storage) : _storage(storage), _utility(storage), _logs(storage) {}

// Selects the ordering used by the cut tests: an archive compares the section first and the ID
// second, other recorders the ID alone. In an archive, section 2 with ID 900 therefore lies before
// section 3 with ID 5.
bool TrackCorrector::isArchive() const {
    return _storage.recorderType() == RecorderType::Archive;
}

void TrackCorrector::log(std::string_view text) {
    // The view need not end in a null character, so its length is passed as the precision. The
    // text is an argument and not the format, so a percent sign in it is printed as it stands.
    foundation::FormatableBuffer<kLineSize> line("[CORRECTION] %.*s", static_cast<int>(text.size()),
                                                 text.data());
    correctionLog(_storage, line.text());
}

void TrackCorrector::logf(const char* format, ...) {
    std::array<char, kLineSize> text{};
    va_list arguments;
    va_start(arguments, format);
    // A message longer than the buffer is cut short and still null-terminated.
    std::vsnprintf(text.data(), text.size(), format, arguments);
    va_end(arguments);
    log(text.data());
}

void TrackCorrector::logTyped(PageType type, const char* format, ...) {
    std::array<char, kLineSize> text{};
    const std::string prefix = type.text();
    const int written = std::snprintf(text.data(), text.size(), "%s", prefix.c_str());
    // The return value of snprintf is the length the text would have needed, or negative on
    // failure. Clamping it keeps the start of the message inside the buffer: with a prefix of four
    // characters the message begins at index 4, over the terminator.
    const std::size_t used =
        written > 0 ? std::min<std::size_t>(static_cast<std::size_t>(written), text.size() - 1) : 0;
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text.data() + used, text.size() - used, format, arguments);
    va_end(arguments);
    log(text.data());
}

void TrackCorrector::readRecordAt(const Page& page, std::uint32_t offset, IRecordable& record) {
    // Only the record's header has to lie inside the page. The payload may run on into the next
    // page, which is what isOverflowed() looks for.
    page.checkItemSpan(offset, record.headerSize());
    record.readAt(page.buffer(), offset);
}

// Gives the step from one record to the next in the walks over a page. The upper limit keeps the
// cast to 32 bits exact: 0xFFFFFFFF passes, one more throws.
std::uint32_t TrackCorrector::storedSize(const IRecordable& record) {
    const std::uint64_t size = record.size();
    // A record that never advances, or one longer than any page, comes from a damaged header.
    if (size == 0 || size > 0xFFFFFFFFu) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    return static_cast<std::uint32_t>(size);
}

std::uint32_t TrackCorrector::sectionOf(const Page& page, const IRecordable& record) {
    if (const auto* event = dynamic_cast<const EventElement*>(&record)) {
        return event->recordingSectionID();
    }
    if (const auto* entry = dynamic_cast<const RecordingTableElement*>(&record)) {
        return entry->recordingSectionID();
    }
    return page.recordingSectionID();
}

// The counter belongs to the calling walk and starts at 0. In a storage of 10 pages the tenth step
// passes and the eleventh throws.
void TrackCorrector::countStep(std::uint32_t& steps) const {
    // A chain that loops back on itself ends after as many pages as the storage has.
    if (++steps > _storage.superBlock().pageCount()) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
}

// ---- the cut tests ----

bool TrackCorrector::hasTruncateDataBefore(const Page& page, std::uint32_t section, std::uint32_t pageSection,
                                           std::uint64_t before, std::uint64_t lastId) {
    // Becomes true when nothing in the page has to stay. The item with the ID before is itself
    // kept: for before = 100, a page ending at 99 goes, while one ending at 100 stays and is
    // trimmed. In an archive a page of an earlier section goes whatever its IDs are.
    bool whole = false;
    if (page.isEmpty()) {
        whole = true;
    } else if (isArchive()) {
        whole = pageSection < section || (pageSection == section && lastId < before);
    } else {
        whole = page.lastItemID() < before;
    }
    if (!whole) {
        logf("hasTruncateDataBefore(%u,%u,%u,%llu,%llu)", page.pageNumber(), section, pageSection,
             wide(before), wide(lastId));
    }
    return whole;
}

bool TrackCorrector::hasTruncateDataAfter(const Page& page, std::uint32_t section, std::uint32_t pageSection,
                                          std::uint64_t after) {
    // Here the first item decides, and the item with the ID after is kept: for after = 100, a page
    // starting at 101 goes, while one starting at 100 stays and is trimmed.
    bool whole = false;
    if (page.isEmpty()) {
        whole = true;
    } else if (isArchive()) {
        whole = pageSection == section && page.firstItemID() > after;
    } else {
        whole = page.firstItemID() > after;
    }
    if (!whole) {
        logf("hasTruncateDataAfter(%u,%u,%u,%llu)", page.pageNumber(), section, pageSection, wide(after));
    }
    return whole;
}

bool TrackCorrector::isOverflowed(const Page& page, IRecordable& record) {
    if (page.isEmpty()) {
        return false;
    }
    readRecordAt(page, page.lastItemOffset(), record);
    // The sum is formed in 64 bits so that it cannot wrap. With a page size of 65536, a last item
    // at 65000 of size 1000 ends at 66000 and overflows; one ending exactly at 65536 does not. The
    // record is left holding the last item.
    const bool overflowed =
        std::uint64_t{page.pageSize()} < std::uint64_t{page.lastItemOffset()} + record.size();
    if (overflowed) {
        logTyped(page.type(), " %u page is Overflowed", page.pageNumber());
    }
    return overflowed;
}

// ---- cut before ----

void TrackCorrector::truncateBefore(Page& page, PageType type, std::uint64_t before, IRecordable& record,
                                    std::uint32_t section) {
    // The list must start empty: entries left from earlier work would be committed with this cut,
    // and commitPage() chooses how to write by whether the list is empty.
    _logs.deleteAll();
    if (_utility.isEmpty(type)) {
        return;
    }
    page.release();
    _utility.loadFirstPage(page, type, false);
    logTyped(type, " truncateBefore: firstPage [%u], (before:%llu,section:%u)", page.pageNumber(),
             wide(before), section);
    const auto lastSectionAndId = [&](const Page& held) -> std::pair<std::uint32_t, std::uint64_t> {
        // For records with their own section, the last record tells how far the page reaches; an
        // empty page has none to read, so the header values serve.
        if (hasRecordSections(type) && !held.isEmpty()) {
            readRecordAt(held, held.lastItemOffset(), record);
            return {sectionOf(held, record), record.id()};
        }
        return {held.recordingSectionID(), held.lastItemID()};
    };
    auto [pageSection, lastId] = lastSectionAndId(page);
    // Pages are only collected during the walk. Nothing is freed until the entries are committed,
    // so an exception on the way leaves the chain as it was.
    FreePageList dropped;
    std::uint32_t steps = 0;
    for (;;) {
        if (!hasTruncateDataBefore(page, section, pageSection, before, lastId)) {
            // With nothing dropped, the track still starts at this page, and no entry for a new
            // first page is needed. Otherwise the entries are queued as freed pages, then the new
            // track start, then the trimmed header from commitPage().
            if (dropped.pageCount() > 0) {
                _logs.addFreePages(dropped);
                _logs.pushBack(std::make_unique<UpdateTrackFirstTransactionLog>(
                    _storage, type, page.pageNumber(), page.checksum()));
            }
            removeItemsBefore(page, record, before, section);
            commitPage(page);
            return;
        }
        if (page.next() == 0) {
            break;
        }
        countStep(steps);
        // Noted before the move, because loadNextPage() replaces the content of page and the
        // recovery below needs the number of the page it came from.
        const std::uint32_t remembered = page.pageNumber();
        dropped.addPage(remembered);
        try {
            _utility.loadNextPage(page);
            std::tie(pageSection, lastId) = lastSectionAndId(page);
        } catch (const foundation::Exception& error) {
            correctionCheck(type == PageType::Media || type == PageType::PreEvent,
                            "type == PageType::Media || type == PageType::PreEvent");
            // Only a page of this track that was already cut loose from its predecessor is where
            // an interrupted cut stopped; anything else is damage.
            if (!page.isLoaded() || page.previous() != 0 || page.type() != type) {
                throw OndrelException(OndrelException::kStorageCorrupted);
            }
            logf("%s First change to [%u]", type.text().c_str(), page.pageNumber());
            log(exceptionText(error));
            Page prevPage(_storage.superBlock(), _storage.pageCache());
            prevPage.load(remembered, true);
            const std::uint32_t superChecksum = _storage.superBlock().checksum();
            // The checks look at the join from the other side: the old page must still name this
            // one by number and checksum, their IDs must ascend, and the cut point must lie
            // between the start of the old page and the end of this one.
            correctionCheck(superChecksum == page.superChecksum(),
                            "_storage->superBlock()->checksum() == page->superChecksum()");
            correctionCheck(superChecksum == prevPage.superChecksum(),
                            "_storage->superBlock()->checksum() == prevPage.superChecksum()");
            correctionCheck(prevPage.next() == page.pageNumber(), "prevPage.next() == page->pageNumber()");
            correctionCheck(prevPage.nextChecksum() == page.checksum(),
                            "prevPage.nextChecksum() == page->checksum()");
            correctionCheck(prevPage.lastItemID() < page.firstItemID(),
                            "prevPage.lastItemID() < page->firstItemID()");
            correctionCheck(prevPage.firstItemID() <= before, "prevPage.firstItemID() <= before");
            correctionCheck(before <= page.lastItemID(), "before <= page->lastItemID()");
        }
    }
    // Every item of the track lies before the cut point.
    logf("truncateBefore :%s [%u] page's next is null", type.text().c_str(), page.pageNumber());
    {
        // A page without a next link should also be the recorded last page. A second Page object
        // reads that one, since the page at hand is still needed.
        Page tmpPage(_storage.superBlock(), _storage.pageCache());
        _utility.loadLastPage(tmpPage, type, true);
        logf("%u is TrackFLast", tmpPage.pageNumber());
        correctionCheck(tmpPage.pageNumber() == page.pageNumber(),
                        "tmpPage.pageNumber() == page->pageNumber()");
    }
    // A media track keeps its last page even when all its items lie before the cut. With pages 4,
    // 7 and 9, pages 4 and 7 are freed and 9 becomes the first page as well as the last. Its items
    // are not trimmed, and the page is still held on return, unlike after commitPage().
    if (type == PageType::Media) {
        if (dropped.pageCount() > 0) {
            _logs.addFreePages(dropped);
        }
        // The kept page must not go on naming a predecessor that is now free: the next look-only
        // open would refuse a first page with a previous link.
        if (page.previous() != 0) {
            StorageUtility::clearPreviousLink(page);
            _logs.pushBack(std::make_unique<FlushPageTransactionLog>(_storage, &page, true));
        }
        _logs.pushBack(std::make_unique<UpdateTrackFirstTransactionLog>(_storage, type, page.pageNumber(),
                                                                        page.checksum()));
        commitEntries(type);
        logf("intent to delete media page %u(%u) last_id=%llu before=%llu", page.pageNumber(),
             page.checksum(), wide(page.lastItemID()), wide(before));
        return;
    }
    // Tracks of other types do not keep a page: the last one joins the dropped pages and the track
    // is deleted in a transaction of its own.
    dropped.addPage(page.pageNumber());
    page.release();
    deleteTrack(type, dropped);
    _logs.deleteAll();
}

std::uint32_t TrackCorrector::firstItemOffsetAfterTruncate(Page& page, IRecordable& record,
                                                           std::uint64_t before, std::uint32_t section) {
    // The offset is held in 64 bits, so adding a record size near the 32-bit limit cannot wrap
    // back into the page and loop.
    std::uint64_t offset = page.firstItemOffset();
    while (offset <= page.lastItemOffset()) {
        readRecordAt(page, static_cast<std::uint32_t>(offset), record);
        const std::uint32_t recordSection = sectionOf(page, record);
        const bool kept = isArchive()
                              ? recordSection > section || (recordSection == section && record.id() >= before)
                              : record.id() >= before;
        if (kept) {
            // On this return the record holds the first item to keep; removeItemsBefore() relies
            // on that when it takes the new first ID from it.
            return static_cast<std::uint32_t>(offset);
        }
        offset += storedSize(record);
    }
    correctionCheck(false, "false || !\"After Truncate Page has a Data\"");
    // The header contradicts its own items: no sound trim exists.
    throw OndrelException(OndrelException::kStorageCorrupted);
}

void TrackCorrector::removeItemsBefore(Page& page, IRecordable& record, std::uint64_t before,
                                       std::uint32_t section) {
    if (!isArchive()) {
        correctionCheck(page.lastItemID() >= before, "page->lastItemID() >= before");
    }
    const std::uint32_t number = page.pageNumber();
    if (page.isEmpty()) {
        correctionCheck(page.previous() == 0, "page->previous() == 0");
        correctionCheck(page.previousChecksum() == kInvalidPageChecksum,
                        "page->previousChecksum() == Page::InvalidPageChecksum");
        return;
    }
    logTyped(page.type(), " [%u] page, removeItemsBefore [%llu]", number, wide(before));
    logf("[%u] page : [%u] items [%llu ~ %llu]", number, page.itemCount(), wide(page.firstItemID()),
         wide(page.lastItemID()));
    logf("[%u] page : offset [%u ~ %u]", number, page.firstItemOffset(), page.lastItemOffset());
    std::uint32_t pageSection = page.recordingSectionID();
    std::uint64_t firstId = page.firstItemID();
    // The header's section and first ID are replaced by those of the first record, as one page of
    // these types may hold several sections.
    if (hasRecordSections(page.type())) {
        readRecordAt(page, page.firstItemOffset(), record);
        pageSection = sectionOf(page, record);
        firstId = record.id();
    }
    logf("set [%u] page's previousAsNull", number);
    // Must come before the early return below: the page becomes the first of its track even when
    // none of its items is cut, and a first page may have no previous link.
    StorageUtility::clearPreviousLink(page);
    const bool alreadyKept = isArchive()
                                 ? pageSection > section || (pageSection == section && firstId >= before)
                                 : page.firstItemID() >= before;
    if (alreadyKept) {
        return;
    }
    const std::uint32_t offset = firstItemOffsetAfterTruncate(page, record, before, section);
    logf("#[%u]:First ID [%llu -> %llu]", number, wide(page.firstItemID()), wide(record.id()));
    logf("#[%u]:First OFFSET [%u -> %u]", number, page.firstItemOffset(), offset);
    // Only header fields move; the bytes of the cut items stay in place. With items 10 to 14 and
    // before = 12, the first ID becomes 12, the first offset that of item 12 and the count 3,
    // while the last ID and offset remain valid unchanged.
    page.setFirstItemID(record.id());
    page.setFirstItemOffset(offset);
    std::uint32_t count = 0;
    // The mask is built anew from the kept items, because a channel may have occurred only in the
    // items cut away and a single bit cannot be taken back without looking at the rest.
    std::uint32_t mask = 0;
    std::uint64_t at = offset;
    while (at <= page.lastItemOffset()) {
        readRecordAt(page, static_cast<std::uint32_t>(at), record);
        if (!isArchive()) {
            correctionCheck(record.id() >= before, "item->mediaID() >= before");
        }
        if (record.marksPageChannels()) {
            mask |= record.channelMask();
        }
        ++count;
        at += storedSize(record);
    }
    const std::int64_t remainings = count;
    correctionCheck(remainings >= 0, "remainings >= 0");
    logf("#[%u]:Item Count [%u -> %u]", number, page.itemCount(), count);
    page.setItemCount(count);
    page.setChannelMask(mask);
}

// ---- cut after ----

void TrackCorrector::truncateAfter(Page& page, PageType type, std::uint64_t after, IRecordable& record,
                                   std::uint32_t section) {
    // As in truncateBefore(), the list has to be empty before the cut queues its own entries.
    _logs.deleteAll();
    if (_utility.isEmpty(type)) {
        return;
    }
    page.release();
    _utility.loadLastPage(page, type, false);
    logTyped(type, " truncateAfter: lastPage [%u], (after:%llu,section:%u)", page.pageNumber(), wide(after),
             section);
    FreePageList dropped;
    std::uint32_t steps = 0;
    for (;;) {
        // An empty last page counts as wholly cut, so the walk goes back past it to a page with
        // items.
        if (!hasTruncateDataAfter(page, section, page.recordingSectionID(), after)) {
            break;
        }
        if (page.previous() == 0) {
            // Every item of the track lies after the cut point.
            logf("truncateAfter :%s [%u] page's prev is null", type.text().c_str(), page.pageNumber());
            {
                Page tmpPage(_storage.superBlock(), _storage.pageCache());
                _utility.loadFirstPage(tmpPage, type, true);
                logf("%u is TrackFirst", tmpPage.pageNumber());
                correctionCheck(tmpPage.pageNumber() == page.pageNumber(),
                                "tmpPage.pageNumber() == page->pageNumber()");
            }
            dropped.addPage(page.pageNumber());
            page.release();
            deleteTrack(type, dropped);
            _logs.deleteAll();
            return;
        }
        countStep(steps);
        // The page just left is not dropped yet: only a look at its predecessor shows whether it
        // holds the rest of a frame that stays.
        const std::uint32_t left = page.pageNumber();
        _utility.loadPreviousPage(page);
        // The frame matters only when it is kept itself. For after = 50, a previous page whose
        // last item is 50 and runs over its end needs the following page; if its last item were
        // 51, that item would be cut and the following page could go.
        if (page.lastItemID() <= after && isOverflowed(page, record)) {
            // Its last frame continues in the page just left: that page stays the last one.
            _utility.loadNextPage(page);
            correctionCheck(page.isEmpty() || page.firstItemID() > after,
                            "page->isEmpty() || page->firstItemID() > after");
            break;
        }
        dropped.addPage(left);
    }
    // When no page was dropped, the recorded last page is still right and the trim of its header
    // is all there is to write.
    if (dropped.pageCount() > 0) {
        _logs.addFreePages(dropped);
        _logs.pushBack(std::make_unique<UpdateTrackLastTransactionLog>(_storage, type, page.pageNumber(),
                                                                       page.checksum()));
    }
    removeItemsAfter(page, record, after, section);
    commitPage(page);
}

void TrackCorrector::removeItemsAfter(Page& page, IRecordable& record, std::uint64_t after,
                                      std::uint32_t section) {
    if (!isArchive()) {
        // A page kept for the tail of a frame may start with an item past the cut. Its first item
        // then lies behind that tail, at an offset beyond the page header, which is why either
        // condition is enough.
        correctionCheck(page.firstItemID() <= after || page.firstItemOffset() > kIndexData,
                        "page->firstItemID() <= after || page->firstItemOffset() > Page::IndexData");
    }
    const std::uint32_t number = page.pageNumber();
    if (page.isEmpty()) {
        correctionCheck(page.next() == 0, "page->next() == 0");
        correctionCheck(page.nextChecksum() == kInvalidPageChecksum,
                        "page->nextChecksum() == Page::InvalidPageChecksum");
        return;
    }
    std::uint32_t pageSection = page.recordingSectionID();
    std::uint64_t id = page.firstItemID();
    if (hasRecordSections(page.type())) {
        // The last record is read here, since it decides whether anything in the page reaches past
        // the cut point.
        readRecordAt(page, page.lastItemOffset(), record);
        pageSection = sectionOf(page, record);
        id = record.id();
    }
    logf("removeItemsAfter : [%u]'s next change [%u->0],[%u->0]", number, page.next(), page.nextChecksum());
    // Done before the early returns, so the page ends the chain even if all its items stay. This
    // change alone makes commitPage() write the header.
    StorageUtility::clearNextLink(page);
    if (isArchive() && !(pageSection > section || (pageSection == section && id > after))) {
        logf(".removeItemsAfter :[%u] page no need to remove items", number);
        return;
    }
    if (page.lastItemID() <= after) {
        logf("removeItemsAfter :[%u] page no need to remove items", number);
        return;
    }
    logTyped(page.type(), " [%u] page, removeItemsAfter [%llu]", number, wide(after));
    logf("[%u] page : [%u] items, ID [%llu ~ %llu]", number, page.itemCount(), wide(page.firstItemID()),
         wide(page.lastItemID()));
    logf("[%u] page : offset [%u ~ %u]", number, page.firstItemOffset(), page.lastItemOffset());
    std::uint32_t count = 0;
    std::uint32_t mask = 0;
    std::uint32_t lastKept = 0;
    std::uint64_t offset = page.firstItemOffset();
    while (offset <= page.lastItemOffset()) {
        readRecordAt(page, static_cast<std::uint32_t>(offset), record);
        const std::uint32_t recordSection = sectionOf(page, record);
        const bool cut = isArchive()
                             ? recordSection > section || (recordSection == section && record.id() > after)
                             : record.id() > after;
        if (cut) {
            if (count > 0) {
                // The record now holds the first item cut, so the last kept one is read again: its
                // ID is needed for the header below.
                readRecordAt(page, lastKept, record);
                correctionCheck(record.id() <= after, "item->mediaID() <= after");
            }
            break;
        }
        if (record.marksPageChannels()) {
            mask |= record.channelMask();
        }
        lastKept = static_cast<std::uint32_t>(offset);
        ++count;
        offset += storedSize(record);
    }
    const std::int64_t remainings = count;
    correctionCheck(remainings >= 0, "remainings >= 0");
    // Relies on the record holding the last kept item. With items 20, 21 and 22 and after = 21,
    // the loop stops at 22, reads 21 again and gives count 2 and last ID 21.
    const std::uint64_t lastId = count > 0 ? record.id() : 0;
    // A page left without items gets last ID 0 and a last offset at the end of the page header;
    // this happens to a page kept only for the tail of a frame.
    const std::uint32_t lastOffset = count > 0 ? lastKept : kIndexData;
    logf("#[%u]:Item Count [%u -> %u]", number, page.itemCount(), count);
    logf("#[%u]:Last ID [%llu -> %llu]", number, wide(page.lastItemID()), wide(lastId));
    logf("#[%u]:Last OFFSET [%u -> %u]", number, page.lastItemOffset(), lastOffset);
    page.setItemCount(count);
    page.setChannelMask(mask);
    page.setLastItemID(lastId);
    page.setLastItemOffset(lastOffset);
}

// ---- writing ----

void TrackCorrector::commitPage(Page& page) {
    if (page.isDirty()) {
        // A trim changes header fields only: the header block alone is written.
        if (!_logs.empty()) {
            _logs.pushBack(std::make_unique<FlushPageTransactionLog>(_storage, &page, true));
        } else {
            page.saveHeader();
        }
    }
    // The release has to follow the commit, as the queued flush entry refers to this very page
    // object.
    commitEntries(page.type());
    page.release();
}

void TrackCorrector::commitEntries(PageType type) {
    try {
        _logs.commit();
    } catch (...) {
        // Entries of a failed commit are thrown away, so a later use of this object cannot commit
        // them; the error still reaches the caller.
        _logs.deleteAll();
        throw;
    }
    // The entries move the superblock's ends only. The recovery after the cuts appends through
    // the storage's own list: a track cut back to an earlier page would otherwise grow on from
    // the page just freed, and the page the cut kept would stay without a next link.
    TrackListItem entry;
    // A track that is no longer in the superblock has no ends to copy, and the storage's list is
    // left alone.
    if (_storage.superBlock().findTrack(type, entry)) {
        _storage.setTrackFirst(type, entry.firstPage(), entry.firstPageChecksum());
        _storage.setTrackLast(type, entry.lastPage(), entry.lastPageChecksum());
    }
}

void TrackCorrector::truncateLastOverflowedFrame(Page& page, IRecordable& record) {
    const PageType type = page.type();
    if (type != PageType::Media && type != PageType::PreEvent) {
        logTyped(type, " is not overflow-able Page");
        return;
    }
    if (isOverflowed(page, record)) {
        // A sole item in a page with no predecessor means that no item would remain, so the track
        // goes. With a predecessor, the page is emptied and kept instead.
        if (page.itemCount() == 1 && page.previous() == 0) {
            logTyped(type, " truncateLastOverflowedFrame deleteTrack");
            deleteTrack(page);
            // The page was released by deleteTrack(), so the header write below must not be
            // reached.
            return;
        }
        const std::uint64_t oldLast = page.lastItemID();
        // Cutting after the last ID less one removes the last item alone: with last ID 40 the cut
        // is after 39, and items up to 39 stay. The next link is cleared on this path as well.
        removeItemsAfter(page, record, oldLast - 1, page.recordingSectionID());
        logTyped(type, " truncateLastOverflowedFrame %llu, result last %llu", wide(oldLast),
                 wide(page.lastItemID()));
    } else {
        logf("truncateLastOverflowedFrame : [%u]'s next change [%u->0],[%u->0]", page.pageNumber(),
             page.next(), page.nextChecksum());
        StorageUtility::clearNextLink(page);
    }
    // Written at once, outside the journal: the frame's removal changes this header alone.
    page.saveHeader();
    correctionCheck(page.next() == 0, "page->next() == 0");
    correctionCheck(page.nextChecksum() == kInvalidPageChecksum,
                    "page->nextChecksum() == Page::InvalidPageChecksum");
}

// ---- deleting ----

void TrackCorrector::deleteTrack(PageType type, const FreePageList& pages) {
    logf("delete track: %s", type.text().c_str());
    // This transaction is separate from _logs: entries queued there are not part of the deletion.
    TrackDeletionTransaction transaction(_storage, pages, type);
    transaction.commit();
}

void TrackCorrector::deleteTrack(Page& page) {
    // The type is read first, because the page is released before the deletion that needs it. Only
    // this one page is put on the free list, so the method fits a track of a single page.
    const PageType type = page.type();
    FreePageList pages;
    pages.addPage(page.pageNumber());
    page.release();
    deleteTrack(type, pages);
}

void TrackCorrector::deleteWholeTrack(PageType type) {
    Page page(_storage.superBlock(), _storage.pageCache());
    // Without a valid first page there is no chain to follow, and the track is left as it is.
    if (!_utility.isFirstPageValid(page, type)) {
        return;
    }
    TrackListItem entry;
    _storage.superBlock().findTrack(type, entry);
    FreePageList pages;
    pages.addPage(page.pageNumber());
    std::uint32_t steps = 0;
    while (page.next() != 0) {
        // The pages are only listed while walking, so a chain that loops or cannot be read before
        // its recorded end throws with nothing deleted.
        countStep(steps);
        // Past the recorded last page only successors that still link back belong to the track.
        const bool pastRecordedLast = page.pageNumber() == entry.lastPage();
        try {
            _utility.loadNextPage(page);
        } catch (const OndrelException&) {
            if (pastRecordedLast) {
                break;
            }
            throw;
        }
        pages.addPage(page.pageNumber());
    }
    // The page held from the walk is let go before the transaction frees it with the others.
    page.release();
    deleteTrack(type, pages);
}

}  // namespace storage
