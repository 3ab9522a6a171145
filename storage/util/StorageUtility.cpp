#include "storage/util/StorageUtility.h"

#include <algorithm>
#include <array>
#include <string>

#include "foundation/Formatable.h"
#include "storage/IRecordable.h"
#include "storage/MediaElement.h"
#include "storage/OndrelException.h"
#include "storage/aio/IoBackend.h"
#include "storage/pager/Page.h"
#include "storage/pager/PageLinks.h"
#include "storage/pager/SuperBlock.h"
#include "storage/pager/TrackListItem.h"
#include "storage/util/IPagedStorage.h"

namespace storage {

void StorageUtility::report(const char* operation, std::uint32_t number, std::string_view extra) {
    foundation::FormatableBuffer<1024> line("%s %s:%d", operation, _storage.path().c_str(),
                                            static_cast<int>(number));
    std::string text(line.text());
    text.append(extra);
    _storage.log(text, IPagedStorage::kLogError, true);
    throw OndrelException(OndrelException::kStorageCorrupted);
}

void StorageUtility::loadPage(Page& page, PageType type, std::uint32_t number, std::uint32_t checksum,
                              bool readOnly) {
    if (!_storage.superBlock().isValidPageNumber(number)) {
        page.release();
        report("StorageUtility::loadPage", number);
    }
    page.load(number, readOnly);
    if (page.type() != type || page.checksum() != checksum ||
        page.superChecksum() != _storage.superBlock().checksum()) {
        page.release();
        report("StorageUtility::loadPage", number);
    }
}

void StorageUtility::loadFirstPage(Page& page, PageType type, bool readOnly) {
    TrackListItem item;
    if (!_storage.superBlock().findTrack(type, item)) {
        page.release();
        report("StorageUtility::loadPage", 0);
    }
    loadPage(page, type, item.firstPage(), item.firstPageChecksum(), readOnly);
}

void StorageUtility::loadLastPage(Page& page, PageType type, bool readOnly) {
    TrackListItem item;
    if (!_storage.superBlock().findTrack(type, item)) {
        page.release();
        report("StorageUtility::loadPage", 0);
    }
    loadPage(page, type, item.lastPage(), item.lastPageChecksum(), readOnly);
}

void StorageUtility::loadPreviousPage(Page& page) {
    const PageLinks links(page);
    const bool headerOnly = page.isHeaderOnly();
    const bool readOnly = page.isReadOnly();
    if (!_storage.superBlock().isValidPageNumber(links.previous())) {
        page.release();
        report("StorageUtility::loadPreviousPage", links.previous());
    }
    if (headerOnly) {
        page.loadHeader(links.previous(), readOnly);
    } else {
        page.load(links.previous(), readOnly);
    }
    if (!links.isPreviousPage(page)) {
        report("StorageUtility::loadPreviousPage", page.pageNumber());
    }
}

void StorageUtility::loadNextPage(Page& page) {
    const PageLinks links(page);
    const bool headerOnly = page.isHeaderOnly();
    const bool readOnly = page.isReadOnly();
    if (!_storage.superBlock().isValidPageNumber(links.next())) {
        page.release();
        report("StorageUtility::loadNextPage", links.next());
    }
    if (headerOnly) {
        page.loadHeader(links.next(), readOnly);
    } else {
        page.load(links.next(), readOnly);
    }
    if (!links.isNextPage(page)) {
        report("StorageUtility::loadNextPage", page.pageNumber());
    }
}

bool StorageUtility::isEmpty(PageType type) {
    TrackListItem item;
    if (!_storage.superBlock().findTrack(type, item)) {
        return true;
    }
    if (item.firstPage() != item.lastPage()) {
        return false;
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    if (!_storage.superBlock().isValidPageNumber(item.lastPage())) {
        report("StorageUtility::isEmpty", item.lastPage());
    }
    page.loadHeader(item.lastPage(), _storage.isReadOnly());
    if (page.type() != type || page.checksum() != item.lastPageChecksum()) {
        const std::string extra = " PageType : " + page.type().text() + " Type : " + type.text();
        page.release();
        report("StorageUtility::isEmpty", item.lastPage(), extra);
    }
    return page.itemCount() == 0;
}

void StorageUtility::readElementAt(const Page& page, std::uint32_t offset, IRecordable& element) {
    page.checkItemSpan(offset, element.headerSize());
    element.readAt(page.buffer(), offset);
}

bool StorageUtility::readFirstElement(PageType type, IRecordable& element) {
    if (isEmpty(type)) {
        return false;
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    loadFirstPage(page, type, true);
    readElementAt(page, page.firstItemOffset(), element);
    return true;
}

bool StorageUtility::readLastElement(PageType type, IRecordable& element) {
    if (isEmpty(type)) {
        return false;
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    loadLastPage(page, type, true);
    if (page.isEmpty()) {
        if (page.previous() == 0) {
            return false;
        }
        loadPreviousPage(page);
    }
    readElementAt(page, page.lastItemOffset(), element);
    return true;
}

PagePosition StorageUtility::firstPosition(PageType type) {
    if (!_storage.superBlock().hasTrack(type)) {
        return {};
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    loadFirstPage(page, type, true);
    return {page.pageNumber(), page.firstItemOffset()};
}

PagePosition StorageUtility::lastPosition(PageType type) {
    if (!_storage.superBlock().hasTrack(type)) {
        return {};
    }
    Page page(_storage.superBlock(), _storage.pageCache());
    loadLastPage(page, type, true);
    if (page.isEmpty()) {
        if (page.previous() == 0) {
            return {};
        }
        loadPreviousPage(page);
    }
    return {page.pageNumber(), page.lastItemOffset()};
}

PagePosition StorageUtility::nextPosition(const PagePosition& position, IRecordable* element) {
    Page page(_storage.superBlock(), _storage.pageCache());
    page.load(position.page, true);
    if (position.offset == page.lastItemOffset()) {
        loadNextPage(page);
        return {page.pageNumber(), page.firstItemOffset()};
    }
    std::uint64_t step = page.itemSize();
    if (element != nullptr) {
        readElementAt(page, position.offset, *element);
        step = element->size();
    }
    const std::uint64_t next = std::uint64_t{position.offset} + step;
    if (step == 0 || next > 0xFFFFFFFFu) {
        // An item that never advances, or one that runs past any page.
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    return {position.page, static_cast<std::uint32_t>(next)};
}

bool StorageUtility::headerMatches(Page& page, PageType type, std::uint32_t number, std::uint32_t checksum) {
    if (!_storage.superBlock().isValidPageNumber(number)) {
        page.release();
        return false;
    }
    page.loadHeader(number, _storage.isReadOnly());
    return page.type() == type && page.checksum() == checksum;
}

bool StorageUtility::isFirstPageValid(Page& page, PageType type) {
    TrackListItem item;
    if (!_storage.superBlock().findTrack(type, item)) {
        return false;
    }
    return headerMatches(page, type, item.firstPage(), item.firstPageChecksum());
}

bool StorageUtility::isLastPageValid(Page& page, PageType type) {
    TrackListItem item;
    if (!_storage.superBlock().findTrack(type, item)) {
        return false;
    }
    return headerMatches(page, type, item.lastPage(), item.lastPageChecksum());
}

bool StorageUtility::mediumHoldsHeader(std::uint32_t number) {
    SuperBlock& superBlock = _storage.superBlock();
    IoBackend* medium = superBlock.readHandle();
    return medium == nullptr || superBlock.pageOffset(number) + page_layout::kHeaderSize <= medium->size();
}

bool StorageUtility::mediumHoldsEveryPage() {
    SuperBlock& superBlock = _storage.superBlock();
    IoBackend* medium = superBlock.readHandle();
    return medium == nullptr ||
           superBlock.pageOffset(superBlock.pageCount()) + superBlock.pageSize() <= medium->size();
}

bool StorageUtility::mediumHoldsItems(Page& page) {
    SuperBlock& superBlock = _storage.superBlock();
    IoBackend* medium = superBlock.readHandle();
    if (medium == nullptr) {
        return true;
    }
    const std::uint64_t start = superBlock.pageOffset(page.pageNumber());
    const std::uint64_t size = medium->size();
    if (start + page.pageSize() <= size) {
        return true;
    }
    std::uint64_t end = page_layout::kHeaderSize;
    if (page.itemCount() != 0) {
        if (page.type() == PageType::Media || page.type() == PageType::PreEvent) {
            // An offset outside the page is the identity tests' to judge, not the medium's end.
            if (std::uint64_t{page.lastItemOffset()} + MediaElement::kHeaderSize > page.pageSize()) {
                return true;
            }
            if (start + std::uint64_t{page.lastItemOffset()} + MediaElement::kHeaderSize > size) {
                return false;
            }
            MediaElement last;
            page.readItemBlocks(page.lastItemOffset(), static_cast<std::uint32_t>(last.headerSize()));
            last.readAt(page.buffer(), page.lastItemOffset());
            end = std::uint64_t{page.lastItemOffset()} + last.headerSize() + last.payloadSize();
        } else {
            end = std::max<std::uint64_t>(page.endOffset(),
                                          std::uint64_t{page.lastItemOffset()} + page.itemSize());
        }
    }
    return start + std::min<std::uint64_t>(end, page.pageSize()) <= size;
}

bool StorageUtility::isUnwritten(const Page& page) {
    return page.type().bytes() == std::array<std::uint8_t, PageType::kSize>{} && page.checksum() == 0 &&
           page.superChecksum() == 0 && page.previous() == 0 && page.next() == 0;
}

void StorageUtility::clearPreviousLink(Page& page) {
    if (page.previous() != 0) {
        page.setPrevious(0);
        page.setPreviousChecksum(0);
    }
}

void StorageUtility::clearNextLink(Page& page) {
    if (page.next() != 0) {
        page.setNext(0);
        page.setNextChecksum(0);
    }
}

void StorageUtility::writeEmptyPage(PageType type, std::uint32_t number, std::uint32_t itemSize,
                                    std::uint32_t checksum) {
    Page page(_storage.superBlock(), _storage.pageCache());
    page.create(type, number, itemSize, 0, 0);
    page.setChecksum(checksum);
    page.saveAll();
    page.release();
}

void StorageUtility::writeNullPage(std::uint32_t number) {
    writeEmptyPage(PageType::Null, number, 0, 0);
}

}  // namespace storage
