/*
 * Walks one track of a storage item by item: a position names a page and an offset, and the
 * iterator's own page holds the image it points into. Header fields of that page are copied once
 * per load, and steps use the copies until an edge item is reached, where the page link is
 * followed. A walk starts with toFirst(), toLast() or seek(), which restart the count of pages
 * entered. The media variant replaces the fixed step with the size read from the item itself.
 */
#include "storage/util/TrackIterator.h"

#include "storage/IRecordable.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/pager/SuperBlock.h"
#include "storage/util/IPagedStorage.h"

namespace storage {

namespace {
constexpr std::uint64_t kPrefetchDistance = 512;
}  // namespace

TrackIterator::TrackIterator(IPagedStorage& storage, PageType type)
    : _superBlock(storage.superBlock()),
      _utility(storage),
      _page(storage.superBlock(), storage.pageCache()),
      _type(type) {}

std::uint32_t TrackIterator::previousItemSize() {
    return _held.itemSize;
}

std::uint32_t TrackIterator::currentItemSize() {
    return _held.itemSize;
}

// Has to follow each load of _page: next() and previous() compare the position with these copies,
// so stale ones would make them miss the page's edge.
void TrackIterator::noteHeader() {
    _held.firstItemOffset = _page.firstItemOffset();
    _held.lastItemOffset = _page.lastItemOffset();
    _held.itemSize = _page.itemSize();
    _held.itemCount = _page.itemCount();
    _held.next = _page.next();
    _held.previous = _page.previous();
}

// Counts entries, not distinct pages: with a page count of 10, the eleventh entry since the last
// seek() throws, whichever way the walk went.
void TrackIterator::enterPage() {
    if (++_pagesEntered > superBlock().pageCount()) {
        // Links that check out both ways can still run in a circle.
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
}

void TrackIterator::loadPosition() {
    if (!_page.isLoaded() || _page.pageNumber() != _position.page) {
        enterPage();
        _page.load(_position.page, true);
        noteHeader();
    }
    // Tested for a page that was already held too. Clearing the position along with the page makes
    // isValid() false, so items of another track are not taken for this one's.
    if (_page.type() != _type) {
        _page.release();
        _held = HeldHeader();
        _position.clear();
    }
}

void TrackIterator::seek(const PagePosition& position) {
    _position = position;
    _pagesEntered = 0;
    if (superBlock().isValidPosition(position)) {
        loadPosition();
    }
}

void TrackIterator::toFirst() {
    if (superBlock().hasTrack(_type)) {
        seek(_utility.firstPosition(_type));
    } else {
        _page.release();
        _held = HeldHeader();
        seek({});
    }
}

void TrackIterator::toLast() {
    if (superBlock().hasTrack(_type)) {
        seek(_utility.lastPosition(_type));
    } else {
        _page.release();
        _held = HeldHeader();
        seek({});
    }
}

bool TrackIterator::isValid() const {
    return superBlock().isValidPosition(_position) && _page.isLoaded() &&
           _page.pageNumber() == _position.page && _held.itemCount > 0 &&
           _held.lastItemOffset >= _position.offset;
}

std::uint32_t TrackIterator::read(IRecordable& record) {
    if (!_page.isLoaded() || _page.pageNumber() != _position.page) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    // Summed in 64 bits so that an offset near the 32-bit limit cannot wrap and pass the test.
    const std::uint64_t end = std::uint64_t{_position.offset} + record.headerSize();
    if (_position.offset < page_layout::kHeaderSize || end > superBlock().pageSize()) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    record.readAt(_page.buffer(), _position.offset);
    // Walks read items in order; asking for the bytes a few items ahead keeps the walk from
    // waiting on memory at every item.
    if (end + kPrefetchDistance < superBlock().pageSize()) {
        __builtin_prefetch(_page.buffer().data() + end + kPrefetchDistance);
    }
    return static_cast<std::uint32_t>(record.headerSize());
}

void TrackIterator::next() {
    if (!_page.isLoaded() || _position.isNull()) {
        return;
    }
    if (_position.offset == _held.lastItemOffset) {
        if (_held.next == 0) {
            // The page stays loaded; the cleared position alone marks the end of the walk.
            _position.clear();
            return;
        }
        enterPage();
        _utility.loadNextPage(_page);
        noteHeader();
        _position.set(_page.pageNumber(), _held.firstItemOffset);
        return;
    }
    const std::uint64_t step = currentItemSize();
    if (step == 0) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    const std::uint64_t offset = _position.offset + step;
    // Clamped, not wrapped: 4294967000 plus a step of 1000 would wrap to 704, a plausible offset,
    // whereas read() refuses the clamped one.
    _position.offset = offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset);
}

void TrackIterator::previous() {
    if (!_page.isLoaded() || _position.isNull()) {
        return;
    }
    if (_position.offset == _held.firstItemOffset) {
        if (_held.previous == 0) {
            _position.clear();
            return;
        }
        enterPage();
        _utility.loadPreviousPage(_page);
        noteHeader();
        _position.set(_page.pageNumber(), _held.lastItemOffset);
        return;
    }
    const std::uint32_t step = previousItemSize();
    if (step == 0 || step > _position.offset) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    _position.offset -= step;
}

MediaTrackIterator::MediaTrackIterator(IPagedStorage& storage) : TrackIterator(storage, PageType::Media) {}

std::uint32_t MediaTrackIterator::currentItemSize() {
    // 0 means not read yet; read() fills the field, so repeated calls at one position parse the
    // header once.
    if (_itemSize == 0) {
        MediaElement element;
        read(element);
    }
    return _itemSize;
}

std::uint32_t MediaTrackIterator::read(IRecordable& record) {
    TrackIterator::read(record);
    const std::uint64_t size = record.size();
    // With pages of 4096 bytes and a header of 100, offset plus size may reach 8092: the rest of
    // this page and 3996 bytes after the next page's header.
    const std::uint64_t pageSize = superBlock().pageSize();
    // The payload may continue in the item area of one following page.
    if (std::uint64_t{position().offset} + size > 2 * pageSize - page_layout::kHeaderSize) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    _itemSize = static_cast<std::uint32_t>(size);
    return _itemSize;
}

void MediaTrackIterator::seek(const PagePosition& position) {
    TrackIterator::seek(position);
    _itemSize = 0;
}

void MediaTrackIterator::next() {
    TrackIterator::next();
    // Cleared after the base step, because that step may itself fill the field with the size of
    // the item being left.
    _itemSize = 0;
}

}  // namespace storage
