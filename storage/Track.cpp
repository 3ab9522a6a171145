#include "storage/Track.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "storage/IRecordable.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/pager/FreePageList.h"
#include "storage/pager/IFreePageAllocator.h"
#include "storage/transaction/Transaction.h"

namespace storage {

namespace {

constexpr std::uint32_t kItemArea = 128;

// Holds one page's mutex at a time; write moves it from page to page. (Which page's mutex it
// holds changes at run time, which the analysis cannot follow.)
class PageLock {
public:
    PageLock() = default;
    ~PageLock() { drop(); }
    PageLock(const PageLock&) = delete;
    PageLock& operator=(const PageLock&) = delete;
    void take(Page* page) NO_THREAD_SAFETY_ANALYSIS {
        drop();
        if (page != nullptr) {
            page->lock();
        }
        _page = page;
    }
    void drop() NO_THREAD_SAFETY_ANALYSIS {
        if (_page != nullptr) {
            _page->unlock();
            _page = nullptr;
        }
    }

private:
    Page* _page = nullptr;
};

}  // namespace

void OverflowRemainingWriter::initialize(Page& page) {
    auto& buffer = page.buffer();
    buffer.setPosition(kItemArea);
    _record.writePayload(buffer, _from, _length);
    page.setFirstItemOffset(static_cast<std::uint32_t>(buffer.position()));
}

Track::Track(Storage& storage) : _storage(&storage) {}

Track::~Track() {
    _pageA.release();
    _pageB.release();
    _overwritePage.release();
}

void Track::init(std::uint32_t lastPage) {
    init(*_storage, !_storage->isReadOnly() && !_storage->isCheckOnlyOpen(), lastPage);
}

void Track::init(Storage& storage, bool write, std::uint32_t pageNumber) {
    _storage = &storage;
    for (Page* page : {&_pageA, &_pageB, &_overwritePage}) {
        page->release();
        page->setSuperBlock(storage.superBlock());
        page->setPageCache(storage.pageCache());
    }
    _currentPage = &_pageA;
    _write = write;
    _cursor.clear();
    _opened = true;
    if (pageNumber == 0) {
        return;
    }
    _pageA.load(pageNumber, !write);
    if (_pageA.type() != pageType()) {
        _pageA.release();
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    checkHeader(_pageA);
    if (_pageA.itemCount() == 0) {
        _pageA.buffer().setPosition(kItemArea);
    } else if (write) {
        _pageA.buffer().setPosition(_pageA.lastItemOffset() + itemSize());
    }
    char line[256];
    std::snprintf(line, sizeof line, "Track::init() %s page#=%u last_offset=%u last_id=%" PRIu64 " type=%s",
                  write ? "WRITE" : "READ", pageNumber, _pageA.lastItemOffset(), _pageA.lastItemID(),
                  pageType().text().c_str());
    storage.logInfo(line, true);
}

bool Track::isHeaderSound(const Page& page) const {
    const std::uint64_t size = page.pageSize();
    const std::uint64_t first = page.firstItemOffset();
    const std::uint64_t last = page.lastItemOffset();
    const std::uint64_t count = page.itemCount();
    const std::uint64_t item = itemSize();
    if (first < kItemArea || first > size || last < kItemArea) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    if (item == 0 || first > last || last + item > size) {
        return false;
    }
    return count <= (size - kItemArea) / item;
}

void Track::checkHeader(const Page& page) const {
    if (!isHeaderSound(page)) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
}

bool Track::readAt(const Page& page, std::uint32_t offset, IRecordable& record) const {
    if (offset < kItemArea || std::uint64_t{offset} + record.headerSize() > page.pageSize()) {
        return false;
    }
    record.readAt(page.buffer(), offset);
    return true;
}

std::uint32_t Track::mediaResumeOffset(const Page& page) const {
    if (page.itemCount() == 0) {
        return page.firstItemOffset();
    }
    MediaElement last;
    if (!readAt(page, page.lastItemOffset(), last)) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    const std::uint64_t end =
        std::uint64_t{page.lastItemOffset()} + MediaElement::kHeaderSize + last.payloadSize();
    // A payload that ran on into a next page ends the page; a longer one is damage.
    if (end > page.pageSize()) {
        if (page.next() != 0 && end <= std::uint64_t{page.pageSize()} * 2 - 128) {
            return page.pageSize();
        }
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    return static_cast<std::uint32_t>(end);
}

void Track::setWritePosition(std::uint32_t offset) {
    if (hasCurrentPage()) {
        _currentPage->buffer().setPosition(offset);
    }
    _cursor.set(hasCurrentPage() ? _currentPage->pageNumber() : 0, offset);
}

bool Track::loadForReading(Page& page, std::uint32_t number) {
    if (number == 0 || number > _storage->pageCount()) {
        page.release();
        return false;
    }
    page.load(number, true);
    if (page.type() != pageType() || !isHeaderSound(page)) {
        return false;
    }
    return true;
}

void Track::clear() {
    overwrite(std::numeric_limits<std::uint64_t>::max());
}

void Track::overwrite(std::uint64_t id) {
    static_cast<void>(id);
}

bool Track::close(bool flush) {
    bool ok = true;
    if (_currentPage != nullptr && flush) {
        try {
            flushCurrentPage();
        } catch (const foundation::SystemException& error) {
            foundation::tracePrintf("Track::close() %s", error.getMessage());
            ok = false;
        }
    }
    _pageA.release();
    _pageB.release();
    _overwritePage.release();
    _currentPage = nullptr;
    _cursor.clear();
    _opened = false;
    return ok;
}

bool Track::flushCurrentPage() {
    if (hasCurrentPage() && _write && _currentPage->isDirty()) {
        _storage->savePage(*_currentPage);
    }
    return true;
}

bool Track::fits(const IRecordable& record) {
    return hasCurrentPage() &&
           _currentPage->buffer().remaining() >= record.headerSize() + record.payloadSize();
}

std::uint32_t Track::allocatePageNumber() {
    return _storage->allocatePage();
}

void Track::loadCurrentPage(std::uint32_t pageNumber) {
    _currentPage->load(pageNumber, false);
    checkHeader(*_currentPage);
}

Page& Track::appendPage(IPageInitializer* initializer) {
    const std::uint32_t number = allocatePageNumber();
    if (number == 0) {
        throw OndrelException(OndrelException::kNotEnoughSpace);
    }
    Page& fresh = otherPage();
    Page& current = *_currentPage;
    if (!current.isLoaded()) {
        fresh.create(pageType(), number, itemSize(), 0, 0, nullptr);
        fresh.buffer().setPosition(kItemArea);
    } else {
        fresh.create(pageType(), number, itemSize(), current.pageNumber(), current.checksum(), initializer);
        if (initializer == nullptr) {
            fresh.buffer().setPosition(kItemArea);
        }
        current.lock();
        current.setNext(number);
        current.setNextChecksum(fresh.checksum());
        current.unlock();
        _storage->savePage(current);
        if (fresh.previous() != current.pageNumber()) {
            foundation::tracePrintf("result(%d) previous(%d) change %d", static_cast<int>(number),
                                    static_cast<int>(fresh.previous()),
                                    static_cast<int>(current.pageNumber()));
            fresh.setPrevious(current.pageNumber());
            fresh.setPreviousChecksum(current.checksum());
        }
        current.release();
    }
    _storage->registerTrackPage(fresh);
    _currentPage = &fresh;
    return fresh;
}

void Track::startNewPage() {
    PageLock lock;
    lock.take(hasCurrentPage() ? _currentPage : nullptr);
    lock.drop();
    appendPage(nullptr);
}

PagePosition Track::write(const IRecordable& record) {
    if (!_write || _currentPage == nullptr) {
        throw OndrelException(OndrelException::kInvalidStorage);
    }
    const std::uint64_t header = record.headerSize();
    const std::uint64_t payload = record.payloadSize();
    const std::uint64_t pageSize = _storage->pageSize();
    const std::uint64_t area = pageSize > kItemArea ? pageSize - kItemArea : 0;
    const std::uint64_t free = hasCurrentPage() ? _currentPage->buffer().remaining() : 0;
    const bool newPage = free < header;
    if (header > area) {
        throw OndrelException(OndrelException::kNotEnoughSpace);
    }
    // A length from a peer must never run the payload past the two pages it may use.
    const std::uint64_t afterHeader = newPage ? area - header : free - header;
    if (payload > afterHeader + area) {
        throw OndrelException(OndrelException::kNotEnoughSpace);
    }

    PageLock lock;
    if (newPage) {
        appendPage(nullptr);
    }
    lock.take(_currentPage);
    Page& page = *_currentPage;
    auto& buffer = page.buffer();
    PagePosition result{page.pageNumber(), static_cast<std::uint32_t>(buffer.position())};
    record.writeHeader(buffer);
    if (page.itemCount() == 0) {
        page.setTimeStampBasis(_storage->currentTimeStampBasis());
    }
    page.addItem(result.offset, record.id(), record.marksPageChannels() ? record.channelMask() : 0);
    if (payload != 0) {
        const std::uint64_t room = buffer.remaining();
        if (room >= payload) {
            record.writePayload(buffer, 0, payload);
        } else {
            if (room > 0) {
                record.writePayload(buffer, 0, room);
            }
            OverflowRemainingWriter rest(record, room, payload - room);
            lock.drop();
            Page& next = appendPage(&rest);
            lock.take(&next);
            if (next.previous() != result.page) {
                result.page = next.previous();
            }
        }
    }
    return result;
}

bool Track::isEmpty() {
    return !hasCurrentPage() || (_currentPage->itemCount() == 0 && _currentPage->previous() == 0);
}

bool Track::isInvalidPosition(const Page& page, const PagePosition& position) const {
    return !(page.isLoaded() && page.pageNumber() == position.page && page.itemCount() != 0 &&
             page.firstItemOffset() <= position.offset && position.offset <= page.lastItemOffset());
}

bool Track::readCurrent(IRecordable& record, int& status) {
    if (!hasCurrentPage() || isInvalidPosition(*_currentPage, _cursor) ||
        !readAt(*_currentPage, _cursor.offset, record)) {
        status = kPositionLost;
        return false;
    }
    return true;
}

bool Track::read(Page& page, PagePosition& position, IRecordable& record) {
    return seek(page, position) && readAt(page, position.offset, record);
}

bool Track::seek(Page& page, const PagePosition& position) {
    if (!page.isLoaded() || page.pageNumber() != position.page) {
        if (!loadForReading(page, position.page)) {
            foundation::tracePrint("Track::seek() FAILED. INVALID TYPE");
            return false;
        }
    } else if (page.isCopied() && isInvalidPosition(page, position)) {
        // A copy of a page being written ends where the writer was when it was taken: what the
        // writer has appended since is in the page's current image, the same page still.
        const std::uint32_t checksum = page.checksum();
        if (!loadForReading(page, position.page) || page.checksum() != checksum) {
            foundation::tracePrint("Track::seek() RELOAD FAILED");
            return false;
        }
    }
    if (isInvalidPosition(page, position)) {
        foundation::tracePrint("Track::seek() FAILED. INVALID POSITION");
        return false;
    }
    page.buffer().setPosition(position.offset);
    return true;
}

bool Track::next(Page& page, PagePosition& position, IRecordable& record) {
    const std::uint32_t item = itemSize();
    if (!page.isLoaded() || page.pageNumber() != position.page) {
        if (!loadForReading(page, position.page) || isInvalidPosition(page, position)) {
            return false;
        }
    }
    if (position.offset != page.lastItemOffset()) {
        if (position.offset >= page.lastItemOffset()) {
            return false;
        }
        position.offset += item;
        return readAt(page, position.offset, record);
    }
    if (page.next() == 0) {
        if (!page.isCopied()) {
            return false;
        }
        const std::uint32_t checksum = page.checksum();
        if (!loadForReading(page, position.page) || page.checksum() != checksum) {
            return false;
        }
        if (page.lastItemOffset() != position.offset) {
            if (page.lastItemOffset() < position.offset) {
                return false;
            }
            position.offset += item;
            return readAt(page, position.offset, record);
        }
        if (page.next() == 0) {
            return false;
        }
    }
    const std::uint64_t lastId = page.lastItemID();
    const std::uint32_t nextChecksum = page.nextChecksum();
    if (!loadForReading(page, page.next()) || page.checksum() != nextChecksum || page.itemCount() == 0 ||
        page.firstItemID() < lastId) {
        foundation::tracePrint("Track::next() FAILED. OVERWRITTEN");
        return false;
    }
    position.set(page.pageNumber(), page.firstItemOffset());
    return readAt(page, position.offset, record);
}

bool Track::previous(Page& page, PagePosition& position, IRecordable& record) {
    const std::uint32_t item = itemSize();
    if (!page.isLoaded() || page.pageNumber() != position.page) {
        if (!loadForReading(page, position.page) || isInvalidPosition(page, position)) {
            return false;
        }
    }
    if (position.offset != page.firstItemOffset()) {
        if (position.offset < page.firstItemOffset() + item) {
            return false;
        }
        position.offset -= item;
        return readAt(page, position.offset, record);
    }
    if (page.previous() == 0) {
        return false;
    }
    const std::uint64_t firstId = page.firstItemID();
    const std::uint32_t previousChecksum = page.previousChecksum();
    if (!loadForReading(page, page.previous()) || page.checksum() != previousChecksum ||
        page.itemCount() == 0 || page.lastItemID() > firstId) {
        foundation::tracePrint("Track::previous() FAILED. OVERWRITTEN");
        return false;
    }
    position.set(page.pageNumber(), page.lastItemOffset());
    return readAt(page, position.offset, record);
}

bool Track::next(IRecordable& record, int& status) {
    if (!hasCurrentPage()) {
        status = kEndOfTrack;
        return false;
    }
    const std::uint32_t item = itemSize();
    Page* current = _currentPage;
    if (_cursor.offset < current->lastItemOffset() && current->itemCount() != 0) {
        _cursor.offset += item;
        if (!readAt(*current, _cursor.offset, record)) {
            status = kPositionLost;
            return false;
        }
        return true;
    }
    if (current->next() == 0) {
        if (!current->isCopied()) {
            status = kEndOfTrack;
            return false;
        }
        Page& reloaded = otherPage();
        if (!loadForReading(reloaded, _cursor.page) || reloaded.checksum() != current->checksum()) {
            foundation::tracePrint("Track::next() FAILED 1. OVERWRITTEN");
            reloaded.release();
            status = kPositionLost;
            return false;
        }
        if (reloaded.lastItemOffset() != _cursor.offset && reloaded.itemCount() != 0) {
            current->release();
            _currentPage = &reloaded;
            _cursor.offset += item;
            if (!readAt(reloaded, _cursor.offset, record)) {
                status = kPositionLost;
                return false;
            }
            return true;
        }
        if (reloaded.next() == 0) {
            reloaded.release();
            status = kEndOfTrack;
            return false;
        }
        current->release();
        _currentPage = &reloaded;
        current = &reloaded;
    }
    const PageType type = current->type();
    const std::uint32_t number = current->pageNumber();
    const std::uint32_t nextNumber = current->next();
    const std::uint32_t checksum = current->checksum();
    const std::uint32_t nextChecksum = current->nextChecksum();
    Page& fresh = otherPage();
    if (!loadForReading(fresh, nextNumber) || fresh.type() != type || fresh.previous() != number ||
        fresh.pageNumber() != nextNumber || fresh.previousChecksum() != checksum ||
        fresh.checksum() != nextChecksum) {
        foundation::tracePrint("Track::next() FAILED 2. OVERWRITTEN");
        fresh.release();
        status = kPositionLost;
        return false;
    }
    if (fresh.itemCount() == 0) {
        // The writer saves the link before the linked page's first record: a reader on the
        // live tail has reached the end for now, and the next call follows the link again.
        fresh.release();
        status = kEndOfTrack;
        return false;
    }
    current->release();
    _currentPage = &fresh;
    _cursor.set(fresh.pageNumber(), fresh.firstItemOffset());
    if (!readAt(fresh, _cursor.offset, record)) {
        status = kPositionLost;
        return false;
    }
    return true;
}

bool Track::previous(IRecordable& record, int& status) {
    if (!hasCurrentPage()) {
        status = kEndOfTrack;
        return false;
    }
    const std::uint32_t item = itemSize();
    Page* current = _currentPage;
    if (_cursor.offset != current->firstItemOffset()) {
        if (_cursor.offset < current->firstItemOffset() + item) {
            status = kPositionLost;
            return false;
        }
        _cursor.offset -= item;
        if (!readAt(*current, _cursor.offset, record)) {
            status = kPositionLost;
            return false;
        }
        return true;
    }
    if (current->previous() == 0) {
        status = kEndOfTrack;
        return false;
    }
    Page& earlier = otherPage();
    const bool loaded = loadForReading(earlier, current->previous());
    if (!loaded || earlier.checksum() != current->previousChecksum() || earlier.itemCount() == 0 ||
        (earlier.recordingSectionID() == current->recordingSectionID() &&
         earlier.lastItemID() > current->firstItemID())) {
        foundation::tracePrint("Track::previous() FAILED. OVERWRITTEN");
        earlier.release();
        status = kPositionLost;
        return false;
    }
    current->release();
    _currentPage = &earlier;
    _cursor.set(earlier.pageNumber(), earlier.lastItemOffset());
    if (!readAt(earlier, _cursor.offset, record)) {
        status = kPositionLost;
        return false;
    }
    return true;
}

bool Track::seek(const PagePosition& position) {
    if (hasCurrentPage() && position.page == _currentPage->pageNumber()) {
        if (position.offset < _currentPage->firstItemOffset()) {
            return false;
        }
        if (position.offset > _currentPage->lastItemOffset()) {
            if (!_currentPage->isCopied()) {
                return false;
            }
            Page& reloaded = otherPage();
            if (!loadForReading(reloaded, position.page) || reloaded.checksum() != _currentPage->checksum() ||
                isInvalidPosition(reloaded, position)) {
                foundation::tracePrint("Track::seek() RELOAD FAILED");
                reloaded.release();
                return false;
            }
            _currentPage->release();
            _currentPage = &reloaded;
        }
    } else {
        Page& fresh = otherPage();
        if (!loadForReading(fresh, position.page) || isInvalidPosition(fresh, position)) {
            foundation::tracePrint("Track::seek() FAILED. INVALID TYPE or POSITION");
            fresh.release();
            return false;
        }
        if (_currentPage != nullptr) {
            _currentPage->release();
        }
        _currentPage = &fresh;
    }
    _cursor = position;
    return true;
}

bool Track::seekPageFirst() {
    return hasCurrentPage() &&
           seek(PagePosition{_currentPage->pageNumber(), _currentPage->firstItemOffset()});
}

bool Track::seekPageLast() {
    return hasCurrentPage() && seek(PagePosition{_currentPage->pageNumber(), _currentPage->lastItemOffset()});
}

// ---- cutting ----

void Track::truncateAfter(std::uint64_t id, IRecordable& scratch) {
    if (isEmpty()) {
        return;
    }
    FreePageList freePages;
    // A chain longer than the storage is a cycle; the walk must end.
    std::uint32_t steps = 0;
    while (_currentPage->firstItemID() > id) {
        if (_currentPage->previous() == 0) {
            freePages.addPage(_currentPage->pageNumber());
            foundation::tracePrintf("Track::truncateAfter : free %s %u (deleted)", pageType().text().c_str(),
                                    _currentPage->pageNumber());
            deleteTrack(freePages);
            return;
        }
        if (++steps > _storage->pageCount()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        const std::uint32_t previousNumber = _currentPage->previous();
        if (_overwritePage.pageNumber() == previousNumber) {
            _overwritePage.release();
        }
        Page& earlier = otherPage();
        earlier.load(previousNumber, false);
        if (earlier.type() != pageType()) {
            earlier.release();
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        checkHeader(earlier);
        freePages.addPage(_currentPage->pageNumber());
        foundation::tracePrintf("Track::truncateAfter : free %s %u", pageType().text().c_str(),
                                _currentPage->pageNumber());
        _currentPage->release();
        _currentPage = &earlier;
    }
    removeAfter(*_currentPage, id, scratch);
    TruncateAfterTransaction transaction(*_storage, freePages, *_currentPage);
    transaction.commit();
    _storage->setTrackLast(pageType(), _currentPage->pageNumber(), _currentPage->checksum());
}

void Track::removeAfter(Page& page, std::uint64_t id, IRecordable& scratch) {
    page.setNext(0);
    page.setNextChecksum(0);
    const auto setPosition = [&](std::uint32_t offset) {
        page.buffer().setPosition(offset);
        _cursor.set(page.pageNumber(), offset);
    };
    if (page.lastItemID() <= id) {
        foundation::tracePrintf("Track::removeAfter : no need to remove after : %s last item = %" PRIu64,
                                pageType().text().c_str(), page.lastItemID());
        setPosition(page.itemCount() == 0 ? page.firstItemOffset() : page.lastItemOffset() + itemSize());
        return;
    }
    foundation::tracePrintf("Track::removeAfter : _currentPage->lastItemID = %" PRIu64 ", after = %" PRIu64,
                            page.lastItemID(), id);
    std::uint32_t count = 0;
    std::uint32_t mask = 0;
    std::uint64_t lastId = 0;
    std::uint32_t lastOffset = 0;
    std::uint32_t offset = page.firstItemOffset();
    // Bounded by the last item offset too: IDs on a damaged page need not rise.
    while (offset <= page.lastItemOffset() && readAt(page, offset, scratch) && scratch.id() <= id) {
        ++count;
        if (scratch.marksPageChannels()) {
            mask |= scratch.channelMask();
        }
        lastId = scratch.id();
        lastOffset = offset;
        const std::size_t step = scratch.size();
        if (step == 0) {
            break;
        }
        offset += static_cast<std::uint32_t>(step);
    }
    foundation::tracePrintf("Track::removeAfter : page %s %u updated : last = %u -> %u",
                            pageType().text().c_str(), page.pageNumber(), page.lastItemOffset(),
                            count == 0 ? kItemArea : lastOffset);
    page.setItemCount(count);
    page.setChannelMask(mask);
    page.setLastItemID(lastId);
    page.setLastItemOffset(count == 0 ? kItemArea : lastOffset);
    setPosition(count == 0 ? kItemArea : lastOffset + itemSize());
}

Page& Track::loadPageToOverwrite(std::uint32_t pageNumber) {
    const bool isCurrent = hasCurrentPage() && _currentPage->pageNumber() == pageNumber;
    foundation::tracePrintf("Track::loadPageToOverwrite(): PAGE #%u %s %s", pageNumber,
                            isCurrent ? "(CURRENT)" : "", pageType().text().c_str());
    if (isCurrent) {
        _overwritePage.release();
        return *_currentPage;
    }
    if (_overwritePage.pageNumber() != pageNumber || !_overwritePage.isLoaded()) {
        _overwritePage.release();
        _overwritePage.load(pageNumber, false);
        if (_overwritePage.type() != pageType()) {
            _overwritePage.release();
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        checkHeader(_overwritePage);
    }
    return _overwritePage;
}

Page& Track::loadFirstPage() {
    TrackListItem item;
    if (!_storage->findTrack(pageType(), item)) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    return loadPageToOverwrite(item.firstPage());
}

bool Track::overwriteBefore(std::uint64_t id, IRecordable& scratch) {
    if (isEmpty()) {
        return false;
    }
    Page* page = &loadFirstPage();
    if (page->firstItemID() >= id) {
        return false;
    }
    FreePageList freePages;
    std::uint32_t steps = 0;
    while (page->lastItemID() < id) {
        freePages.addPage(page->pageNumber());
        if (page->next() == 0) {
            deleteTrack(freePages);
            return true;
        }
        if (++steps > _storage->pageCount()) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        page = &loadPageToOverwrite(page->next());
    }
    truncateBefore(*page, id, scratch);
    const bool notCurrent = page != _currentPage;
    OverwriteTransaction transaction(*_storage, freePages, *page, notCurrent, true);
    transaction.commit();
    _storage->setTrackFirst(pageType(), page->pageNumber(), page->checksum());
    return true;
}

void Track::truncateBefore(Page& page, std::uint64_t id, IRecordable& scratch) {
    const std::uint32_t item = itemSize();
    std::uint32_t passed = 0;
    std::uint32_t offset = page.firstItemOffset();
    std::uint64_t stopId = 0;
    bool stopped = false;
    while (item != 0 && offset <= page.lastItemOffset() && passed < page.itemCount()) {
        if (!readAt(page, offset, scratch)) {
            break;
        }
        if (scratch.id() >= id) {
            stopId = scratch.id();
            stopped = true;
            break;
        }
        ++passed;
        offset += item;
    }
    if (passed == 0 && page.previous() == 0) {
        return;
    }
    page.lock();
    page.setPrevious(0);
    page.setPreviousChecksum(0);
    if (passed > 0 && stopped) {
        page.setFirstItemID(stopId);
        page.setFirstItemOffset(offset);
        page.setItemCount(page.itemCount() - passed);
    }
    page.unlock();
}

void Track::dropFirstPage() {
    if (isEmpty()) {
        return;
    }
    Page& first = loadFirstPage();
    FreePageList freePages;
    freePages.addPage(first.pageNumber());
    if (first.next() != 0) {
        Page& second = loadPageToOverwrite(first.next());
        // Cutting before the page's own first ID keeps every record: only the link goes.
        second.lock();
        second.setPrevious(0);
        second.setPreviousChecksum(0);
        second.unlock();
        OverwriteTransaction transaction(*_storage, freePages, second, true, true);
        transaction.commit();
        _storage->setTrackFirst(pageType(), second.pageNumber(), second.checksum());
    } else {
        deleteTrack(freePages);
    }
}

void Track::deleteTrack(const FreePageList& freePages) {
    if (hasCurrentPage() && _storage->freePageAllocator().isRecordedFree(_currentPage->pageNumber())) {
        PageFlushTransaction flush(*_storage, *_currentPage);
        flush.commit();
    }
    TrackDeletionTransaction transaction(*_storage, freePages, pageType());
    transaction.commit();
    _storage->removeTrack(pageType());
    if (_currentPage != nullptr) {
        _currentPage->release();
    }
    _overwritePage.release();
}

std::uint64_t Track::firstItemID() {
    if (isEmpty()) {
        return 0;
    }
    return _overwritePage.isLoaded() ? _overwritePage.firstItemID() : _currentPage->firstItemID();
}

std::uint32_t Track::firstPageTimeStampBasis() {
    if (isEmpty()) {
        return 0;
    }
    return _overwritePage.isLoaded() ? _overwritePage.timeStampBasis() : _currentPage->timeStampBasis();
}

}  // namespace storage
