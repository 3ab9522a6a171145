#include "storage/pager/Page.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "storage/OndrelException.h"
#include "storage/RecordCodec.h"
#include "storage/aio/AIOContext.h"
#include "storage/pager/IPageInitializer.h"
#include "storage/pager/PageCache.h"
#include "storage/pager/StorageEnvironment.h"
#include "storage/pager/SuperBlock.h"

namespace storage {

namespace {

// The header-only view: 128 bytes whose single mask byte covers 16-byte pieces, which do not
// match I/O blocks; its saves therefore write the header block and nothing else.
constexpr std::size_t kHeaderPieceSize = page_layout::kHeaderSize / 8;
constexpr std::uint32_t kDefaultIoBlockSize = 512;

}  // namespace

Page::~Page() {
    try {
        release();
    } catch (...) {
        // A destructor cannot report; the buffer stays with the cache.
    }
}

std::uint32_t Page::pageSize() const {
    return _superBlock->pageSize();
}

std::uint32_t Page::ioBlockSize() const {
    const std::uint32_t block = _superBlock->ioMinBlockSize();
    const std::uint32_t size = pageSize();
    if (block == 0) {
        return kDefaultIoBlockSize;
    }
    return block > size ? size : block;
}

void Page::checkPageNumber(std::uint32_t page) const {
    if (_superBlock == nullptr || !_superBlock->isValidPageNumber(page) || !_superBlock->isPageSizeValid()) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
}

void Page::bindWhole() {
    _view.bind(_data, pageSize(), _superBlock->byteOrder(), ioBlockSize());
}

std::uint32_t Page::itemOffset(std::uint32_t index) const {
    const std::uint64_t offset = std::uint64_t{index} * itemSize() + firstItemOffset();
    return offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset);
}

std::uint32_t Page::endOffset() const {
    const std::uint64_t offset = std::uint64_t{itemSize()} * itemCount() + page_layout::kHeaderSize;
    return offset > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(offset);
}

void Page::create(PageType type, std::uint32_t page, std::uint32_t itemSize, std::uint32_t previousPage,
                  std::uint32_t previousChecksum, IPageInitializer* initializer) {
    checkPageNumber(page);
    release();
    const std::uint32_t size = pageSize();
    std::uint8_t* block = _cache->allocateNewPageBuffer(size);
    _data = block;
    _number = page;
    _readOnly = _copied = _headerOnly = false;
    // No bytes of an earlier page may reach disk or a backup through this one. A media page is
    // filled front to back by records that leave no gap, so its bytes are zeroed as the writes
    // reach them, and the rest before the page's bytes leave through a write or a copy (settle),
    // instead of clearing a page-size block that the records then overwrite.
    if (type == PageType::Media) {
        const std::uint32_t header = ioBlockSize();
        std::memset(block, 0, header);
        _view.bindUnzeroed(_data, size, _superBlock->byteOrder(), header, header);
    } else {
        std::memset(block, 0, size);
        bindWhole();
    }
    resetHeader();
    setChecksum(newChecksum());
    setPrevious(previousPage);
    setPreviousChecksum(previousChecksum);
    setNextChecksum(0);
    setType(type);
    setItemSize(itemSize);
    setSuperChecksum(_superBlock->checksum());
    if (initializer != nullptr) {
        initializer->initialize(*this);
    }
    _cache->allocate(page, block, *this);
}

void Page::release() {
    if (_data == nullptr) {
        return;
    }
    std::uint8_t* block = _data;
    const std::uint32_t page = _number;
    const bool headerOnly = _headerOnly;
    const bool copied = _copied;
    if (!headerOnly && !copied) {
        // The cache may hand the buffer to a later reader of this page number.
        settle();
    }
    _data = nullptr;
    _number = 0;
    _copied = _headerOnly = false;
    _stagedRuns.clear();
    _view.unbind();
    if (headerOnly) {
        _cache->freeBuffer(block);
    } else {
        _cache->release(page, block, copied);
    }
}

void Page::load(std::uint32_t page, bool readOnly) {
    checkPageNumber(page);
    release();
    bool copied = false;
    std::uint8_t* block = _cache->fetch(page, &copied, readOnly ? nullptr : this);
    _data = block;
    _number = page;
    _copied = copied;
    _headerOnly = false;
    _readOnly = readOnly;
    bindWhole();
    _view.setPosition(page_layout::kHeaderSize);
}

void Page::loadHeader(std::uint32_t page, bool readOnly) {
    checkPageNumber(page);
    release();
    std::uint8_t* block = _cache->allocateBuffer(pageSize());
    try {
        AIOContext::getInstance().read(readOnly ? _superBlock->readHandle() : _superBlock->writeHandle(),
                                       block, _superBlock->pageOffset(page), ioBlockSize());
    } catch (...) {
        _cache->freeBuffer(block);
        throw;
    }
    _data = block;
    _number = page;
    _copied = false;
    _headerOnly = true;
    _readOnly = readOnly;
    _view.bind(_data, page_layout::kHeaderSize, _superBlock->byteOrder(), kHeaderPieceSize);
}

void Page::readItemBlocks(std::uint32_t offset, std::uint32_t length) {
    if (_data == nullptr || !_headerOnly || !_readOnly) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    const std::uint64_t size = pageSize();
    const std::uint64_t block = ioBlockSize();
    // Offsets come from the header: a range outside the page reads nothing, and the item
    // accessors' own checks refuse it.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{offset} + length, size);
    const std::uint64_t from = std::max<std::uint64_t>(offset / block * block, block);
    const std::uint64_t to = (end + block - 1) / block * block;
    std::memset(_data + block, 0, size - block);
    if (from < to) {
        AIOContext::getInstance().read(_superBlock->readHandle(), _data + from,
                                       _superBlock->pageOffset(_number) + from, to - from);
    }
    bindWhole();
}

void Page::settle() {
    zeroUpTo(_view.size());
}

void Page::zeroUpTo(std::size_t end) {
    // Only the writer moves the mark, so reading it unlocked here is safe; readers copying the
    // page take the mutex, and so does the zeroing.
    if (_view.zeroedUpTo() < std::min(end, _view.size())) {
        foundation::MutexLock lock(_mutex);
        _view.zeroUpTo(end);
    }
}

void Page::writeRange(std::uint32_t offset, std::uint32_t length) {
    if (_readOnly || length == 0) {
        return;
    }
    checkPageNumber(_number);
    zeroUpTo(std::size_t{offset} + length);
    AIOContext::getInstance().write(_superBlock->writeHandle(), _data + offset,
                                    _superBlock->pageOffset(_number) + offset, length);
}

void Page::writeHeaderBlock() {
    if (!_stagedRuns.empty()) {
        // Items staged ahead of this header and not yet carried by another write go first.
        AIOContext::issuePendingCompanions();
    }
    if (!_headerOnly || _readOnly) {
        writeRange(0, ioBlockSize());
        _stagedRuns.clear();
        return;
    }
    // A failed write leaves the medium's header unknown: the cached image goes either way.
    try {
        writeRange(0, ioBlockSize());
    } catch (...) {
        _cache->forgetImage(_number);
        throw;
    }
    _stagedRuns.clear();
    _cache->forgetImage(_number, std::span<const std::uint8_t>(_data, ioBlockSize()));
}

void Page::stageItems(std::vector<AIOControlBlock>& into, bool whole) {
    DirtyMask& mask = _view.mask();
    if (_data == nullptr || _readOnly || _headerOnly || (!whole && !mask.test(0))) {
        return;
    }
    checkPageNumber(_number);
    const std::uint32_t block = ioBlockSize();
    const std::size_t blocks = _view.pieceCount();
    const std::size_t first = _stagedRuns.size();
    std::size_t i = 1;
    while (i < blocks) {
        const std::size_t start = whole ? i : mask.next(i, blocks, true);
        if (start >= blocks) {
            break;
        }
        i = whole ? blocks : mask.next(start, blocks, false);
        mask.resetRange(start, i - 1);
        _stagedRuns.emplace_back(static_cast<std::uint32_t>(start * block),
                                 static_cast<std::uint32_t>((i - start) * block));
    }
    if (whole) {
        mask.set(0);
    }
    if (_stagedRuns.size() > first) {
        zeroUpTo(std::size_t{_stagedRuns.back().first} + _stagedRuns.back().second);
    }
    IoBackend* handle = _superBlock->writeHandle();
    const std::uint64_t pageAt = _superBlock->pageOffset(_number);
    for (std::size_t run = first; run < _stagedRuns.size(); ++run) {
        AIOControlBlock write;
        write.handle = handle;
        write.operation = AIOControlBlock::kWrite;
        write.buffer = _data + _stagedRuns[run].first;
        write.offset = pageAt + _stagedRuns[run].first;
        write.length = _stagedRuns[run].second;
        into.push_back(write);
    }
}

void Page::unstageItems() {
    const std::uint32_t block = ioBlockSize();
    for (const auto& [offset, length] : _stagedRuns) {
        for (std::uint32_t at = offset; at < offset + length; at += block) {
            _view.mask().set(at / block);
        }
    }
    _stagedRuns.clear();
}

void Page::writeAllBlocks() {
    const std::uint32_t block = ioBlockSize();
    writeRange(block, pageSize() - block);
    writeHeaderBlock();
}

void Page::saveAll() {
    _cache->notifyPageWriting(*this, _headerOnly);
    if (_headerOnly) {
        writeHeaderBlock();
    } else {
        writeAllBlocks();
    }
    _view.mask().clear();
    _cache->notifyPageWritten(*this, _headerOnly);
}

void Page::saveHeader() {
    _cache->notifyPageWriting(*this, true);
    writeHeaderBlock();
    // Only the header block reached the medium: items changed after it stay to be written.
    _view.mask().reset(0);
    _cache->notifyPageWritten(*this, true);
}

void Page::syncSaveDirty() {
    DirtyMask& mask = _view.mask();
    if (mask.isClean()) {
        return;
    }
    if (_headerOnly) {
        saveAll();
        return;
    }
    if (mask.isAllSet()) {
        saveAll();
        return;
    }
    _cache->notifyPageWriting(*this, false);
    const std::uint32_t block = ioBlockSize();
    const std::size_t blocks = _view.pieceCount();
    // The header block goes after every item run, not only after its own: it names the items
    // (count, last offset, next link), and a crash between the writes must never leave a
    // header that describes items whose bytes are not on the medium yet.
    bool headerDirty = false;
    for (std::size_t first = mask.next(0, blocks, true); first < blocks;
         first = mask.next(first, blocks, true)) {
        const std::size_t end = mask.next(first, blocks, false);
        const auto start = static_cast<std::uint32_t>(first * block);
        const auto length = static_cast<std::uint32_t>((end - first) * block);
        if (start == 0) {
            headerDirty = true;
            if (length > block) {
                writeRange(block, length - block);
            }
        } else {
            writeRange(start, length);
        }
        first = end;
    }
    if (headerDirty) {
        writeHeaderBlock();
    }
    mask.clear();
    _cache->notifyPageWritten(*this, false);
}

void Page::resetHeader() {
    setU32(page_layout::kWord4At, 0);
    setNext(0);
    setNextChecksum(0);
    setItemCount(0);
    setFirstItemOffset(page_layout::kHeaderSize);
    setLastItemOffset(page_layout::kHeaderSize);
    setChannelMask(0);
    setFirstItemID(0);
    setLastItemID(0);
    setRecordingSectionID(0);
    _view.setPosition(page_layout::kHeaderSize);
}

std::uint32_t Page::capacity() const {
    const std::uint32_t size = itemSize();
    if (size == 0) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    return (pageSize() - page_layout::kHeaderSize) / size;
}

std::uint32_t Page::checkedItemCount() const {
    const std::uint32_t count = itemCount();
    if (count != 0 && count > capacity()) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    return count;
}

void Page::checkItemSpan(std::uint64_t offset, std::uint64_t length) const {
    if (offset < page_layout::kHeaderSize || offset + length > pageSize()) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
}

void Page::readItem(std::uint32_t index, foundation::ISerializable& item) const {
    const std::uint32_t offset = itemOffset(index);
    checkItemSpan(offset, item.size());
    item.readAt(_view, offset);
}

void Page::writeItem(std::uint32_t index, const foundation::ISerializable& item) {
    const std::uint32_t offset = itemOffset(index);
    checkItemSpan(offset, item.size());
    item.writeAt(_view, offset);
}

std::uint32_t Page::newChecksum() {
    std::uint32_t checksum;
    do {
        checksum = StorageEnvironment::current().random();
    } while (checksum == page_layout::kInvalidPageChecksum);
    return checksum;
}

void Page::addItem(std::uint32_t offset, std::uint64_t id, std::uint32_t channels) {
    // The fields from the item count to the channel mask, in the storage's byte order, go back
    // in one write.
    constexpr std::size_t kFrom = page_layout::kItemCountAt;
    constexpr std::size_t kTo = page_layout::kChannelMaskAt + 4;
    const auto at = [](std::size_t field) { return field - kFrom; };
    std::array<std::uint8_t, kTo - kFrom> fields;
    std::memcpy(fields.data(), _view.pointerAt(kFrom, fields.size()), fields.size());
    const record_codec::FieldReader r(_view, kFrom, fields.size());
    const record_codec::FieldWriter w(fields.data(), _view.byteOrder());
    const std::uint32_t count = r.u32(at(page_layout::kItemCountAt));
    if (count == 0) {
        w.u64(at(page_layout::kFirstItemIdAt), id);
    }
    w.u32(at(page_layout::kItemCountAt), count + 1);
    w.u32(at(page_layout::kLastItemOffsetAt), offset);
    w.u64(at(page_layout::kLastItemIdAt), id);
    w.u32(at(page_layout::kChannelMaskAt), r.u32(at(page_layout::kChannelMaskAt)) | channels);
    _view.writeAt(kFrom, fields.data(), fields.size());
}

PageType Page::type() const {
    return PageType::fromBytes(_view.pointerAt(page_layout::kTypeAt, PageType::kSize));
}

void Page::setType(PageType type) {
    type.writeAt(_view, page_layout::kTypeAt);
}

}  // namespace storage
