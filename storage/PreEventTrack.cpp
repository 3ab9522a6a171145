/*
 * Stores records that may turn out not to be wanted and decides page by page whether they stay.
 * write and appendPage note each page's ids and links in _pages; keepRecord and releaseRecord then
 * settle a page's fate when its last record is reached. Unwanted pages are unlinked and reused
 * through _spares, while commitKeptPages takes the kept ones off the recorded free list and enters
 * them in the track. overwrite works at the other end and frees the oldest pages, but leaves alone
 * those still in _pages.
 */
#include "storage/PreEventTrack.h"

#include <algorithm>

#include "foundation/Trace.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/pager/Page.h"
#include "storage/transaction/Transaction.h"
#include "storage/util/StorageUtility.h"

namespace storage {

namespace {

constexpr std::uint32_t kPreEventRoom = 64;

}  // namespace

PreEventTrack::~PreEventTrack() = default;

void PreEventTrack::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    Track::init(storage, write, pageNumber);
    _spares.clear();
    _pages.clear();
    if (pageNumber == 0) {
        return;
    }
    Page& page = *currentPage();
    const std::uint32_t resume = mediaResumeOffset(page);
    if (write) {
        setWritePosition(resume);
    }
    PreEventPageInfo info;
    // Records found on opening count as kept, so releasing a later record cannot drop their page.
    // A page without records but with a page before it is kept as well.
    if (page.itemCount() != 0) {
        info.firstID = page.firstItemID();
        info.lastID = page.lastItemID();
        info.kept = true;
    } else {
        info.kept = page.previous() != 0;
    }
    info.checksum = page.checksum();
    info.previousPage = page.previous();
    info.previousChecksum = page.previousChecksum();
    // A page with less than 64 bytes left counts as full. With a page size of 4096, resuming at
    // 4040 leaves 56 and is full, while 4000 leaves 96 and is not. The min() stops the unsigned
    // subtraction from wrapping when resume lies past the end.
    info.full = page.pageSize() - std::min(resume, page.pageSize()) < kPreEventRoom;
    info.settled = info.full;
    _pages[pageNumber] = info;
}

bool PreEventTrack::close(bool flush) {
    const bool ok = Track::close(flush);
    _spares.clear();
    _pages.clear();
    return ok;
}

// Pages that are not yet entered in the storage's track list count as empty too, so overwrite()
// does nothing for them.
bool PreEventTrack::isEmpty() {
    return Track::isEmpty() || !storage().hasTrack(PageType::PreEvent);
}

// Dropped pages are used again, oldest first, before the storage is asked for a new one.
std::uint32_t PreEventTrack::allocatePageNumber() {
    if (!_spares.empty()) {
        const std::uint32_t number = _spares.front();
        _spares.erase(_spares.begin());
        return number;
    }
    return storage().allocatePage();
}

Page& PreEventTrack::appendPage(IPageInitializer* initializer) {
    const Page* before = currentPage();
    // Read before the append, which makes another page the current one.
    const std::uint32_t previousNumber = before != nullptr && before->isLoaded() ? before->pageNumber() : 0;
    const std::uint64_t previousLastID = previousNumber != 0 ? before->lastItemID() : 0;
    Page& fresh = Track::appendPage(initializer);
    bool continues = false;
    if (auto it = _pages.find(previousNumber); previousNumber != 0 && it != _pages.end()) {
        it->second.nextPage = fresh.pageNumber();
        it->second.nextChecksum = fresh.checksum();
        it->second.full = true;
        // An initializer means that a record runs on into the new page; keepRecord() needs this to
        // keep both parts.
        it->second.continues = initializer != nullptr;
        continues = it->second.continues;
    }
    PreEventPageInfo info;
    // The new page takes the id of the record running into it. If record 40 continues here,
    // firstID is 40 and stays so when 41 is written, so commitKeptPages(40) can include this page.
    // Otherwise 0 means no record yet, and write() fills it in.
    info.firstID = continues ? previousLastID : 0;
    info.checksum = fresh.checksum();
    info.previousPage = fresh.previous();
    info.previousChecksum = fresh.previousChecksum();
    _pages[fresh.pageNumber()] = info;
    return fresh;
}

PagePosition PreEventTrack::write(const IRecordable& record) {
    const PagePosition position = Track::write(record);
    PreEventPageInfo& info = _pages[position.page];
    if (info.firstID == 0) {
        info.firstID = record.id();
    }
    info.lastID = record.id();
    const Page* page = currentPage();
    // position.page is where the record starts. If the record ran on, the current page is a later
    // one, and appendPage() has already marked the starting page full.
    if (page != nullptr && page->pageNumber() == position.page) {
        info.full = page->buffer().remaining() < kPreEventRoom;
    }
    return position;
}

// A page that is not full may still take records, so only the last record of a full page can
// decide its fate.
bool PreEventTrack::isLastRecordOfFullPage(const PreEventPageInfo& info, const IRecordable& record) {
    return info.full && record.id() == info.lastID;
}

// One kept record keeps the whole page, and releasing others later does not undo it.
void PreEventTrack::keepRecord(const IRecordable& record, std::uint32_t page) {
    auto it = _pages.find(page);
    if (it == _pages.end()) {
        return;
    }
    PreEventPageInfo& info = it->second;
    info.kept = true;
    if (isLastRecordOfFullPage(info, record)) {
        // The last record's rest lies on the next page, which would otherwise be open to being
        // dropped and leave the record cut short.
        if (info.continues) {
            if (auto next = _pages.find(info.nextPage); next != _pages.end()) {
                next->second.kept = true;
            }
        }
        info.settled = true;
    }
}

// Acts only on the last record of a full page, so records must be kept or released in the order
// they were written: an earlier one still undecided would go with the page.
void PreEventTrack::releaseRecord(const IRecordable& record, std::uint32_t page) {
    auto it = _pages.find(page);
    if (it == _pages.end() || !isLastRecordOfFullPage(it->second, record)) {
        return;
    }
    if (it->second.kept) {
        it->second.settled = true;
        return;
    }
    dropPage(page);
}

void PreEventTrack::dropPage(std::uint32_t number) {
    Page* current = currentPage();
    PreEventPageInfo& info = _pages[number];
    // The page being written stays in place in the chain and is emptied instead: it keeps its back
    // link, is no longer full and takes records again from offset 128.
    if (current != nullptr && current->isLoaded() && current->pageNumber() == number) {
        foundation::tracePrintf("DROP [CURRENT] PRE-EVENT PAGE %u", number);
        info.firstID = 0;
        info.lastID = 0;
        info.full = false;
        current->lock();
        current->setItemCount(0);
        current->setFirstItemOffset(128);
        current->setLastItemOffset(128);
        current->setFirstItemID(0);
        current->setLastItemID(0);
        current->setChannelMask(0);
        current->setNext(0);
        current->setNextChecksum(0);
        current->unlock();
        setWritePosition(128);
        return;
    }
    foundation::tracePrintf("DROP PRE-EVENT PAGE %u", number);
    // Copied so that the links of the dropped page stay at hand while its neighbours are changed.
    // With pages 4, 6, 9, dropping 6 makes 4 the previous page of 9 and 9 the next page of 4.
    const PreEventPageInfo dropped = info;
    _spares.push_back(number);
    if (dropped.nextPage != 0) {
        relink(dropped.nextPage, true, dropped.previousPage, dropped.previousChecksum);
    }
    if (dropped.previousPage != 0) {
        relink(dropped.previousPage, false, dropped.nextPage, dropped.nextChecksum);
    }
    _pages.erase(number);
}

void PreEventTrack::relink(std::uint32_t neighbour, bool previous, std::uint32_t page,
                           std::uint32_t checksum) {
    // The link is held twice, in _pages and in the page header, and both must change:
    // commitKeptPages() walks by the first, readers of the chain by the second.
    if (auto it = _pages.find(neighbour); it != _pages.end()) {
        if (previous) {
            it->second.previousPage = page;
            it->second.previousChecksum = checksum;
        } else {
            it->second.nextPage = page;
            it->second.nextChecksum = checksum;
        }
    }
    const auto change = [&](Page& target) {
        target.lock();
        if (previous) {
            target.setPrevious(page);
            target.setPreviousChecksum(checksum);
        } else {
            target.setNext(page);
            target.setNextChecksum(checksum);
        }
        target.unlock();
    };
    Page* current = currentPage();
    // The current page is changed in memory only; a separate copy of its header would miss its
    // unsaved state.
    if (current != nullptr && current->isLoaded() && current->pageNumber() == neighbour) {
        change(*current);
        return;
    }
    Page header(storage().superBlock(), storage().pageCache());
    header.loadHeaderForWrite(neighbour);
    if (header.type() != pageType()) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    change(header);
    header.saveHeader();
}

// Walks back from the current page and collects the kept pages whose firstID is not above id. A
// page still recorded as free gets an entry that takes it off the free list; one already taken off
// needs none.
void PreEventTrack::commitKeptPages(std::uint64_t id) {
    Page* current = currentPage();
    if (current == nullptr || !current->isLoaded()) {
        return;
    }
    Transaction transaction(storage());
    IFreePageAllocator& allocator = storage().freePageAllocator();
    std::uint32_t newest = 0;
    std::uint32_t newestChecksum = 0;
    std::uint32_t oldest = 0;
    std::uint32_t oldestChecksum = 0;
    std::uint32_t number = current->pageNumber();
    for (std::size_t steps = 0; number != 0 && steps <= _pages.size(); ++steps) {
        auto it = _pages.find(number);
        if (it == _pages.end()) {
            break;
        }
        // A copy, because a settled page is erased from the map before its previousPage is read.
        const PreEventPageInfo info = it->second;
        if (info.firstID <= id && info.kept) {
            if (allocator.isRecordedFree(number)) {
                transaction.entries().pushBack(
                    std::make_unique<ExtractFreePageTransactionLog>(storage(), number));
                if (newest == 0) {
                    newest = number;
                    newestChecksum = info.checksum;
                }
            }
            oldest = number;
            oldestChecksum = info.checksum;
        }
        if (info.settled) {
            _pages.erase(it);
        }
        number = info.previousPage;
    }
    if (transaction.entries().empty()) {
        return;
    }
    // Counted before the track entries are added, so it tells whether more than one page was
    // extracted.
    const bool several = transaction.entries().size() > 1;
    transaction.entries().pushBack(
        std::make_unique<UpdateTrackLastTransactionLog>(storage(), pageType(), newest, newestChecksum));
    TrackListItem onDisk;
    // The first page is entered only when the disk has no such track yet. If 9, 6 and 4 are
    // collected on the walk back, 9 becomes the last page and 4 the first.
    if (!storage().superBlock().findTrack(pageType(), onDisk) && several) {
        transaction.entries().pushBack(
            std::make_unique<UpdateTrackFirstTransactionLog>(storage(), pageType(), oldest, oldestChecksum));
    }
    if (newest == current->pageNumber()) {
        transaction.entries().pushBack(std::make_unique<FlushPageTransactionLog>(storage(), current));
    }
    transaction.commit();
}

// Frees pages from the front while their last id is below id. With last ids 10, 20, 30 and id 20,
// the first page is freed and the second becomes the new first. Nothing is committed until the
// walk has ended, so an early return changes nothing.
void PreEventTrack::overwrite(std::uint64_t id) {
    if (isEmpty()) {
        return;
    }
    StorageUtility utility(storage());
    Page page(storage().superBlock(), storage().pageCache());
    if (!utility.isFirstPageValid(page, pageType())) {
        return;
    }
    Page* current = currentPage();
    const std::uint32_t currentNumber = current != nullptr && current->isLoaded() ? current->pageNumber() : 0;
    FreePageList freePages;
    bool any = false;
    std::uint32_t steps = 0;
    // The current page is never freed: the walk ends there and makes it the first page. So
    // does the last page of the chain.
    while (page.lastItemID() < id && page.pageNumber() != currentNumber) {
        const std::uint32_t number = page.pageNumber();
        const std::uint32_t next = page.next();
        // Pages in _pages are undecided or not yet committed and dropPage() may still relink them,
        // so neither they nor a page linked to them may be touched here.
        if (_pages.contains(number) || (next != 0 && _pages.contains(next))) {
            return;
        }
        if (next == 0 || ++steps > storage().pageCount()) {
            break;
        }
        const std::uint32_t checksum = page.checksum();
        freePages.addPage(number);
        any = true;
        page.release();
        page.loadHeader(next, true);
        // Both directions of the link and the checksum must agree before the walk goes on.
        if (page.type() != pageType() || page.previous() != number || page.previousChecksum() != checksum) {
            return;
        }
    }
    if (!any) {
        return;
    }
    const std::uint32_t end = page.pageNumber();
    if (end == currentNumber) {
        current->lock();
        current->setPrevious(0);
        current->setPreviousChecksum(0);
        current->unlock();
        // The map must lose the link too, or a later walk or drop would go to a page that has been
        // freed.
        if (auto it = _pages.find(end); it != _pages.end()) {
            it->second.previousPage = 0;
            it->second.previousChecksum = 0;
        }
        OverwriteTransaction transaction(storage(), freePages, *current, false, true);
        transaction.commit();
        storage().setTrackFirst(pageType(), end, current->checksum());
        return;
    }
    // The loop can stop at this page without having tested it against _pages, so the test is made
    // here.
    if (_pages.contains(end) || (page.next() != 0 && _pages.contains(page.next()))) {
        return;
    }
    page.release();
    // The walk loaded the header for reading; it is loaded again for writing before the back link
    // is cleared.
    page.loadHeaderForWrite(end);
    page.lock();
    page.setPrevious(0);
    page.setPreviousChecksum(0);
    page.unlock();
    OverwriteTransaction transaction(storage(), freePages, page, true, true);
    transaction.commit();
    storage().setTrackFirst(pageType(), end, page.checksum());
}

}  // namespace storage
