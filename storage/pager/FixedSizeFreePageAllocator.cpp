#include "storage/pager/FixedSizeFreePageAllocator.h"

#include "foundation/Formatable.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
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
    const std::uint32_t number = hasEntry ? entry.firstPage() : superBlock.freePageNumber();
    _list.setPageLimit(superBlock.pageCount());
    if (number != 0) {
        // An open that only looks writes nothing now; a writable storage still gets the page
        // for writing, so that its later changes reach the disk.
        const bool looking = storage.isReadOnly() || storage.isCheckOnlyOpen();
        _page->load(number, storage.isReadOnly());
        if (_page->type() != PageType::FreePageList ||
            (hasEntry && _page->checksum() != entry.lastPageChecksum()) ||
            _page->itemSize() != FreePageListItem::kSerializedSize) {
            _page->release();
            throw OndrelException(OndrelException::kStorageCorrupted);
        }
        _list.loadFrom(*_page, superBlock.pageCount());
        while (_list.compact()) {
        }
        _list.sort();
        if (!looking) {
            _list.saveTo(*_page);
        }
    }
    _threshold = _list.intervalCount() > 9 ? _list.intervalCount() + 1 : kMinimumThreshold;
}

void FixedSizeFreePageAllocator::close() {
    if (_page) {
        _page->release();
    }
    _page.reset();
    _list.reset();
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
    _list.add(2, superBlock.pageCount());
    _list.saveTo(*_page);
    superBlock.addTrack(PageType::FreePageList, 0xFFFFFFFFu, 1, _page->checksum());
    _threshold = kMinimumThreshold;
}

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

void FixedSizeFreePageAllocator::reserve(std::uint32_t page) {
    if (_list.contains(page)) {
        _list.remove(page);
    }
}

void FixedSizeFreePageAllocator::appendInterval(std::uint32_t first, std::uint32_t last) {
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
