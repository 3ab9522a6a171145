#include "storage/util/TrackIterator.h"

#include "storage/IRecordable.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/pager/SuperBlock.h"
#include "storage/util/IPagedStorage.h"

namespace storage {

TrackIterator::TrackIterator(IPagedStorage& storage, PageType type)
    : _storage(storage), _utility(storage), _page(storage.superBlock(), storage.pageCache()), _type(type) {}

SuperBlock& TrackIterator::superBlock() const {
    return _storage.superBlock();
}

std::uint32_t TrackIterator::previousItemSize() {
    return _page.itemSize();
}

std::uint32_t TrackIterator::currentItemSize() {
    return _page.itemSize();
}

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
    }
    if (_page.type() != _type) {
        _page.release();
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
        seek({});
    }
}

void TrackIterator::toLast() {
    if (superBlock().hasTrack(_type)) {
        seek(_utility.lastPosition(_type));
    } else {
        _page.release();
        seek({});
    }
}

bool TrackIterator::isValid() const {
    return superBlock().isValidPosition(_position) && _page.isLoaded() &&
           _page.pageNumber() == _position.page && _page.itemCount() > 0 &&
           _page.lastItemOffset() >= _position.offset;
}

std::uint32_t TrackIterator::read(IRecordable& record) {
    if (!_page.isLoaded() || _page.pageNumber() != _position.page) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    _page.checkItemSpan(_position.offset, record.headerSize());
    record.readAt(_page.buffer(), _position.offset);
    return static_cast<std::uint32_t>(record.headerSize());
}

void TrackIterator::next() {
    if (!_page.isLoaded() || _position.isNull()) {
        return;
    }
    if (_position.offset == _page.lastItemOffset()) {
        if (_page.next() == 0) {
            _position.clear();
            return;
        }
        enterPage();
        _utility.loadNextPage(_page);
        _position.set(_page.pageNumber(), _page.firstItemOffset());
        return;
    }
    const std::uint64_t step = currentItemSize();
    if (step == 0) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    const std::uint64_t offset = _position.offset + step;
    _position.offset = offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset);
}

void TrackIterator::previous() {
    if (!_page.isLoaded() || _position.isNull()) {
        return;
    }
    if (_position.offset == _page.firstItemOffset()) {
        if (_page.previous() == 0) {
            _position.clear();
            return;
        }
        enterPage();
        _utility.loadPreviousPage(_page);
        _position.set(_page.pageNumber(), _page.lastItemOffset());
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
    if (_itemSize == 0) {
        MediaElement element;
        read(element);
    }
    return _itemSize;
}

std::uint32_t MediaTrackIterator::read(IRecordable& record) {
    TrackIterator::read(record);
    const std::uint64_t size = record.size();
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
    _itemSize = 0;
}

}  // namespace storage
