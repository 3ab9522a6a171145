/*
 * Finds the pages a full storage can give back, by reading the media track's headers from its
 * first page onwards and queuing them in a ring. begin sets up the page and the ring, prefetch
 * queues at most one header a call, and complete moves the pages whose last item ID is below a
 * limit into the caller's free list. _page holds the last header read and the ring those read but
 * not yet freed, so complete returns the ring's front, or else _page, or else 0.
 */
#include "storage/transaction/OverwritePreparer.h"

#include "foundation/Formatable.h"
#include "storage/Storage.h"
#include "storage/pager/FreePageList.h"
#include "storage/pager/PageLinks.h"
#include "storage/util/StorageUtility.h"

namespace storage {

void PreparedPageRing::push(const PreparedPage& page) {
    if (isFull()) {
        return;
    }
    // Until the ring first fills, the write position is always one past the slots taken.
    if (_write == _slots.size()) {
        _slots.push_back(page);
    } else {
        // Reuses a popped slot: with capacity 3 the third push brings _write back to 0, so after
        // one pop the fourth push lands in slot 0.
        _slots[_write] = page;
    }
    // _write equals _read both when the ring is empty and when it is full; _count tells the two
    // apart.
    _write = (_write + 1) % _capacity;
    ++_count;
}

void PreparedPageRing::pop() {
    if (isEmpty()) {
        return;
    }
    _read = (_read + 1) % _capacity;
    --_count;
}

OverwritePreparer::OverwritePreparer() = default;

OverwritePreparer::~OverwritePreparer() {
    reset();
}

void OverwritePreparer::begin(Storage& storage, std::uint32_t depth) {
    reset();
    _storage = &storage;
    _page = std::make_unique<Page>(storage.superBlock(), storage.pageCache());
    // A ring of capacity 0 would be full from the start, and push would drop the page that ends
    // collectPages.
    _ring = std::make_unique<PreparedPageRing>(depth == 0 ? 1 : depth);
}

void OverwritePreparer::reset() {
    _ring.reset();
    if (_page) {
        _page->release();
    }
}

void OverwritePreparer::prefetch() {
    if (!_ring || _ring->isFull()) {
        return;
    }
    if (const std::optional<PreparedPage> page = readNextPage()) {
        _ring->push(*page);
    }
}

std::uint32_t OverwritePreparer::complete(std::uint64_t itemId, FreePageList& freePages) {
    freePages.reset();
    if (!_ring) {
        return 0;
    }
    // The ring goes first because its pages were read before anything readNextPage can still
    // return.
    drainPrepared(itemId, freePages);
    if (needsMorePages(itemId)) {
        collectPages(itemId, freePages);
    }
    return nextFirstPage();
}

void OverwritePreparer::drainPrepared(std::uint64_t itemId, FreePageList& freePages) {
    // The limit itself is kept: with itemId 50, pages ending at 30 and 49 are freed and one ending
    // at 50 stays in front.
    while (!_ring->isEmpty() && _ring->front().lastItemId < itemId) {
        freePages.addPage(_ring->front().page);
        _ring->pop();
    }
}

void OverwritePreparer::collectPages(std::uint64_t itemId, FreePageList& freePages) {
    while (const std::optional<PreparedPage> page = readNextPage()) {
        if (page->lastItemId < itemId) {
            freePages.addPage(page->page);
        } else {
            // Already read but still needed: without the push, the next complete would not see
            // this page in the ring.
            _ring->push(*page);
            return;
        }
    }
    if (isTrackBefore(itemId)) {
        foundation::FormatableString line;
        line.format("OverwritePreparer: need to free all pages. page=%u last_id=%llubefore=%llu",
                    _page->pageNumber(), static_cast<unsigned long long>(_page->lastItemID()),
                    static_cast<unsigned long long>(itemId));
        _storage->logInfo(line.str(), false);
        // The next read starts again from the track's first page.
        _page->release();
    }
}

std::optional<PreparedPage> OverwritePreparer::readNextPage() {
    if (!advance()) {
        return std::nullopt;
    }
    return PreparedPage{_page->firstItemID(), _page->lastItemID(), _page->recordingSectionID(),
                        _page->pageNumber()};
}

bool OverwritePreparer::loadFirstPage() {
    StorageUtility utility(*_storage);
    if (!utility.isFirstPageValid(*_page, PageType::Media)) {
        _page->release();
        return false;
    }
    foundation::FormatableString line;
    line.format("OverwritePreparer: load first page. page %u(%u) last_id=%llu", _page->pageNumber(),
                _page->checksum(), static_cast<unsigned long long>(_page->lastItemID()));
    _storage->logInfo(line.str(), true);
    return true;
}

bool OverwritePreparer::advance() {
    if (!_page->isLoaded()) {
        return loadFirstPage();
    }
    const bool readOnly = _storage->isReadOnly();
    std::uint32_t next = _page->next();
    if (next == 0) {
        // The writer may have linked a new page since the header was read.
        _page->loadHeader(_page->pageNumber(), readOnly);
        next = _page->next();
        if (next == 0) {
            return false;
        }
    }
    // Taken before _page receives the next header: isNextPage compares the two, and pageNumber()
    // leads back on a mismatch.
    const PageLinks links(*_page);
    if (!_storage->superBlock().isValidPageNumber(next)) {
        return false;
    }
    _page->loadHeader(next, readOnly);
    if (links.isNextPage(*_page)) {
        return true;
    }
    // Returns to the last good page, so a later call tries the same link again.
    _page->loadHeader(links.pageNumber(), readOnly);
    return false;
}

bool OverwritePreparer::needsMorePages(std::uint64_t itemId) const {
    return !_page->isLoaded() || _page->lastItemID() < itemId;
}

bool OverwritePreparer::isTrackBefore(std::uint64_t itemId) const {
    return _page->isLoaded() && _page->next() == 0 && _page->lastItemID() < itemId;
}

std::uint32_t OverwritePreparer::nextFirstPage() const {
    if (!_ring->isEmpty()) {
        return _ring->front().page;
    }
    return _page->isLoaded() ? _page->pageNumber() : 0;
}

}  // namespace storage
