/*
 * Keeps a storage's free pages twice: as intervals in memory, from which pages are allocated, and
 * as items on a ring page on disk. init() loads the ring into the memory list, or rebuilds both
 * from the track chains when the page cannot be read and the open may repair. allocate() takes a
 * page from memory alone and extract() removes it from the ring as well, while appendInterval()
 * takes an interval back out of memory when the ring refuses it. init() or format() comes before
 * other use, since they set the storage, the page and the page limit that close() clears.
 */
#include "storage/pager/FixedSizeFreePageAllocator.h"

#include "foundation/Formatable.h"
#include "storage/BadTrack.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/aio/IOException.h"
#include "storage/pager/Page.h"
#include "storage/pager/SuperBlock.h"

namespace storage {

FixedSizeFreePageAllocator::FixedSizeFreePageAllocator() = default;
FixedSizeFreePageAllocator::~FixedSizeFreePageAllocator() = default;

void FixedSizeFreePageAllocator::init(Storage& storage) {
    close();
    _storage = &storage;
    SuperBlock& superBlock = storage.superBlock();
    _page = std::make_unique<FreePageListPage>(superBlock, storage.pageCache());
    TrackListItem entry;
    const bool hasEntry = superBlock.findTrack(PageType::FreePageList, entry);
    // The FREE track entry wins over the number in the super block. When both give 0 there is no
    // list page: nothing is loaded and the memory list stays empty.
    const std::uint32_t number = hasEntry ? entry.firstPage() : superBlock.freePageNumber();
    _list.setPageLimit(superBlock.pageCount());
    if (number != 0) {
        // An open that only looks writes nothing now; a writable storage still gets the page
        // for writing, so that its later changes reach the disk.
        const bool looking = storage.isReadOnly() || storage.isCheckOnlyOpen();
        try {
            _page->load(number, storage.isReadOnly());
        } catch (const IOException& error) {
            _page->release();
            if (storage.isReadOnly()) {
                // A storage that cannot write allocates nothing: the list is not needed, and a
                // bad sector under it must not hide the recordings.
                logUnreadable(storage, number, error, "the open goes on without it");
                // Set here because this return skips the computation at the end of init(). The
                // memory list is still empty after close(), so allocate() returns 0.
                _threshold = kMinimumThreshold;
                return;
            }
            if (looking) {
                // A writable storage that only checks now will allocate later: its repair
                // rebuilds the list.
                throw;
            }
            logUnreadable(storage, number, error, "rebuilt from the pages no chain holds");
            rebuild(storage, number);
            return;
        }
        // The page must be of the right kind and hold items of the expected 8 bytes. Its checksum
        // is compared only when a track entry exists, because the number taken from the super
        // block comes with none.
        if (_page->type() != PageType::FreePageList ||
            (hasEntry && _page->checksum() != entry.lastPageChecksum()) ||
            _page->itemSize() != FreePageListItem::kSerializedSize) {
            _page->release();
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        // Items that overlap an earlier one or run past the page count are dropped here, so the
        // save below also clears them from the ring.
        _list.loadFrom(*_page, superBlock.pageCount());
        while (_list.compact()) {
        }
        _list.sort();
        if (!looking) {
            _list.saveTo(*_page);
        }
    }
    // Leaves room for one more interval before compact() starts working: 25 intervals give 26,
    // while 9 or fewer give the minimum of 10.
    _threshold = _list.intervalCount() > 9 ? _list.intervalCount() + 1 : kMinimumThreshold;
}

void FixedSizeFreePageAllocator::logUnreadable(Storage& storage, std::uint32_t number,
                                               const foundation::Exception& error, const char* outcome) {
    foundation::FormatableString cause;
    error.toString(cause);
    foundation::FormatableString line;
    line.format("[FREE] page %u cannot be read (%s): %s", number, cause.text(), outcome);
    storage.logError(line.str(), false);
}

namespace {

// Marks the pages of the chain from first to last; false when a header cannot be read or the
// chain does not lead to its recorded last page, so that what it holds is not known.
bool markChain(Storage& storage, std::uint32_t first, std::uint32_t last, std::vector<bool>& held) {
    SuperBlock& superBlock = storage.superBlock();
    Page page(superBlock, storage.pageCache());
    std::uint32_t number = first;
    // The step bound ends the walk after as many pages as the storage has, whatever the headers
    // say.
    for (std::uint32_t steps = 0; steps < superBlock.pageCount(); ++steps) {
        // The number is checked before it indexes held. A page already held means that the chain
        // loops or shares a page with another chain, so its extent cannot be relied on.
        if (!superBlock.isValidPageNumber(number) || held[number]) {
            return false;
        }
        held[number] = true;
        // Tested before the header is read, so the last page of a chain need not be readable.
        if (number == last) {
            return true;
        }
        try {
            page.loadHeader(number, true);
        } catch (const IOException&) {
            return false;
        }
        number = page.next();
        page.release();
    }
    return false;
}

// The pages the bad-page register names: replaced after failed writes, never free again.
bool markRegistered(Storage& storage, std::uint32_t number, std::vector<bool>& held) {
    SuperBlock& superBlock = storage.superBlock();
    Page page(superBlock, storage.pageCache());
    try {
        page.load(number, true);
    } catch (const IOException&) {
        return false;
    }
    constexpr std::uint32_t kItemArea = 128;
    // The item count comes from disk, so it is cut to what fits behind the 128-byte header area: a
    // page of 0x80000 bytes holds at most (524288 - 128) / 4 = 131040 items.
    const std::uint32_t count = std::min(page.itemCount(), (superBlock.pageSize() - kItemArea) / 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        BadElement element;
        element.readAt(page.buffer(), kItemArea + 4 * i);
        if (superBlock.isValidPageNumber(element.page())) {
            held[element.page()] = true;
        }
    }
    return true;
}

}  // namespace

void FixedSizeFreePageAllocator::rebuild(Storage& storage, std::uint32_t number) {
    SuperBlock& superBlock = storage.superBlock();
    // One element more than there are pages, so that a page number is its own index.
    std::vector<bool> held(std::size_t{superBlock.pageCount()} + 1, false);
    // The list page must not be offered as free, since the new ring is written to it.
    held[number] = true;
    for (std::uint32_t index = 0; index < superBlock.trackCount(); ++index) {
        TrackListItem entry;
        // The FREE track is skipped because its page is the unreadable one and is already marked;
        // markChain() would fail on it.
        if (!superBlock.readTrack(index, entry) || entry.type() == PageType::FreePageList) {
            continue;
        }
        // A chain whose pages cannot all be named would give pages it holds away.
        if (!markChain(storage, entry.firstPage(), entry.lastPage(), held) ||
            (entry.type() == PageType::Bad && !markRegistered(storage, entry.lastPage(), held))) {
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
    }
    // Each run of unheld pages becomes one interval. With 10 pages and only page 5 held among 2 to
    // 10, the list gets 2~4 and 6~10. Page 1 is never offered.
    for (std::uint32_t first = 2; first <= superBlock.pageCount(); ++first) {
        if (held[first]) {
            continue;
        }
        std::uint32_t last = first;
        while (last < superBlock.pageCount() && !held[last + 1]) {
            ++last;
        }
        _list.add(first, last);
        // Resumes at the end of the run; the loop's increment then steps to the held page behind
        // it.
        first = last;
    }
    _list.sort();
    // The page is written anew in place: a drive remaps a failing sector when it is written.
    _page->setSuperBlock(superBlock);
    _page->setPageCache(storage.pageCache());
    _page->create(PageType::FreePageList, number, FreePageListItem::kSerializedSize, 0, 0);
    _list.saveTo(*_page);
    _page->syncSaveDirty();
    // Made after the list is saved, because the next init() compares this checksum with that of
    // the page it loads.
    TrackListItem entry(PageType::FreePageList, 0xFFFFFFFFu, number, _page->checksum());
    if (superBlock.hasTrack(PageType::FreePageList)) {
        superBlock.putTrack(entry);
    }
    superBlock.flush();
    _threshold = _list.intervalCount() > 9 ? _list.intervalCount() + 1 : kMinimumThreshold;
}

void FixedSizeFreePageAllocator::close() {
    if (_page) {
        _page->release();
    }
    _page.reset();
    _list.reset();
    // The limit belongs to the storage being closed; init() and format() set it again from the new
    // super block before they add pages.
    _list.setPageLimit(FreePageList::kNoLimit);
    _storage = nullptr;
}

void FixedSizeFreePageAllocator::flush() {
    if (hasListPage() && !_page->isReadOnly()) {
        _page->syncSaveDirty();
    }
}

void FixedSizeFreePageAllocator::format(Storage& storage) {
    close();
    _storage = &storage;
    SuperBlock& superBlock = storage.superBlock();
    _page = std::make_unique<FreePageListPage>(superBlock, storage.pageCache());
    _page->createListPage(superBlock, storage.pageCache());
    _list.setPageLimit(superBlock.pageCount());
    // Page 1 is entered below as the FREE track, so the free pages begin at 2: a storage of 1000
    // pages starts with 999 free.
    _list.add(2, superBlock.pageCount());
    _list.saveTo(*_page);
    superBlock.addTrack(PageType::FreePageList, 0xFFFFFFFFu, 1, _page->checksum());
    _threshold = kMinimumThreshold;
}

// Asks the ring on disk rather than the memory list. The two differ after allocate() or reserve(),
// which leave the ring as it was.
bool FixedSizeFreePageAllocator::isRecordedFree(std::uint32_t page) const {
    return hasListPage() && _page->contains(page);
}

bool FixedSizeFreePageAllocator::isRecordedFree(std::uint32_t first, std::uint32_t last) const {
    return hasListPage() && _page->covers(first, last);
}

bool FixedSizeFreePageAllocator::makeRoomOnRing() {
    _page->compactItems();
    return !_page->isFull();
}

// Also serves pages that allocate() has already taken from memory, so the ring and the list are
// handled separately. A failed removal from the ring is tried once more after compacting it. Even
// if that fails, the page leaves the memory list and is not handed out from there.
void FixedSizeFreePageAllocator::extract(std::uint32_t page) {
    if (hasListPage() && !_page->remove(page)) {
        if (!makeRoomOnRing() || !_page->remove(page)) {
            if (_storage != nullptr) {
                foundation::FormatableString text;
                text.format("[FREE LIST] full: page %u stays listed", page);
                _storage->logError(text.text(), true);
            }
        }
    }
    if (_list.contains(page)) {
        _list.remove(page);
    }
}

// Withholds the page in memory only; the ring goes on recording it as free.
void FixedSizeFreePageAllocator::reserve(std::uint32_t page) {
    if (_list.contains(page)) {
        _list.remove(page);
    }
}

void FixedSizeFreePageAllocator::appendInterval(std::uint32_t first, std::uint32_t last) {
    // The memory list decides first: an interval that is zero, reversed, past the limit or
    // overlapping a free one never reaches the ring.
    if (!_list.add(first, last)) {
        return;
    }
    if (!hasListPage()) {
        return;
    }
    constexpr std::uint32_t kBoth = FreePageListPage::kJoinNext | FreePageListPage::kJoinPrevious;
    if (_page->addInterval(first, last, kBoth)) {
        return;
    }
    if (makeRoomOnRing() && _page->addInterval(first, last, kBoth)) {
        return;
    }
    // The ring cannot take it: the pages leak rather than overwrite live items.
    for (std::uint64_t page = first; page <= last; ++page) {
        _list.remove(static_cast<std::uint32_t>(page));
    }
    if (_storage != nullptr) {
        foundation::FormatableString text;
        text.format("[FREE LIST] full: pages %u~%u not appended", first, last);
        _storage->logError(text.text(), true);
    }
}

void FixedSizeFreePageAllocator::append(std::uint32_t page) {
    if (_list.contains(page)) {
        return;
    }
    appendInterval(page, page);
}

// Sorts on each call but joins intervals only above the threshold, which adapts to the result. If
// 30 intervals shrink to 20 under a threshold of 26, it drops to 13; if nothing could be joined it
// doubles to 52, so fruitless passes grow rarer. Below 20 it returns to 10 rather than being
// halved under the minimum.
void FixedSizeFreePageAllocator::compact() {
    _list.sort();
    if (_list.intervalCount() <= _threshold) {
        return;
    }
    if (_list.compact()) {
        if (_list.intervalCount() < _threshold) {
            _threshold = _threshold < 20 ? kMinimumThreshold : _threshold / 2;
        }
    } else {
        _threshold *= 2;
    }
}

}  // namespace storage
