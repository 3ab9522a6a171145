#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/ByteOrder.h"
#include "foundation/Serializable.h"
#include "foundation/thread/Mutex.h"
#include "storage/aio/AIOContext.h"
#include "storage/pager/DirtyMaskingBuffer.h"
#include "storage/pager/FourCharacterCode.h"
#include "storage/pager/StorageFormat.h"

namespace storage {

class IPageInitializer;
class PageCache;
class SuperBlock;

// One page of a storage held in memory: a page-size buffer from the page cache (or, for a
// header-only load, a pool block of which only the first I/O block was read), viewed as a
// DirtyMaskingBuffer in the storage's byte order with one dirty bit per I/O block.
//
// A held page is writable, read-only (no write reaches the disk) or header-only. Page numbers
// come from callers and from disk: create, load, loadHeader and every write refuse page 0 and
// pages above the page count with OndrelException code 4 before any I/O. Item accessors check
// offsets taken from the header against the page before use (code 4).
//
// One thread uses a Page at a time. Its mutex guards the buffer of a writable page against
// readers: the cache takes it to copy the page for a reader, and a writer holds it while it
// changes the buffer. The page never calls into the cache while it holds its own mutex.
// The superblock and cache must outlive the page.
class Page {
public:
    Page() = default;
    Page(SuperBlock& superBlock, PageCache& cache) : _superBlock(&superBlock), _cache(&cache) {}
    virtual ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    void setSuperBlock(SuperBlock& superBlock) { _superBlock = &superBlock; }
    void setPageCache(PageCache& cache) { _cache = &cache; }
    SuperBlock* superBlock() const { return _superBlock; }

    // Offset of item i (fixed-size items): i * item size + first item offset.
    virtual std::uint32_t itemOffset(std::uint32_t index) const;
    // Where the next item goes: item size * item count + 128.
    virtual std::uint32_t endOffset() const;

    // A new, all-zero page image with a fresh header, registered in the cache as this page's;
    // nothing is written to disk.
    virtual void create(PageType type, std::uint32_t page, std::uint32_t itemSize, std::uint32_t previousPage,
                        std::uint32_t previousChecksum, IPageInitializer* initializer = nullptr);
    virtual void release();
    virtual void load(std::uint32_t page, bool readOnly);
    virtual void loadHeader(std::uint32_t page, bool readOnly);
    void loadForWrite(std::uint32_t page) { load(page, false); }
    void loadReadOnly(std::uint32_t page) { load(page, true); }
    void loadHeaderForWrite(std::uint32_t page) { loadHeader(page, false); }
    // After a read-only loadHeader: reads the I/O blocks holding [offset, offset + length) as
    // well, for a walk that compares a page's header with one item without reading the whole
    // page. The rest of the item area reads as zeros, and the page stays header-only.
    void readItemBlocks(std::uint32_t offset, std::uint32_t length);

    // Item area first, then the header block; a header-only page writes its header block.
    virtual void saveAll();
    // The dirty I/O blocks as runs, the header block after all of them.
    virtual void syncSaveDirty();
    // The header block alone; clears the whole mask, item blocks included.
    virtual void saveHeader();

    // For a save that writes the header block (it is dirty, or whole is set): appends the
    // writes of the dirty item blocks (with whole, of the whole item area) as runs and takes
    // them off the mask, so that they can travel ahead with other writes. The page's next
    // header write first sends any still pending (AIOContext::issuePendingCompanions), so its
    // items stay ahead of it. unstageItems marks them dirty again after a failure.
    void stageItems(std::vector<AIOControlBlock>& into, bool whole);
    void unstageItems();
    bool hasStagedItems() const { return !_stagedRuns.empty(); }

    // Zeroes the bytes of a new page that no write has reached yet, for a caller that takes the
    // whole buffer (a copy); the page's own writes to disk and its release do it themselves.
    void settle();

    void resetHeader();
    // Counts an item written at offset with that ID: the first item's ID when it is the first,
    // the count, the last item's offset and ID, and the channels added to the page's mask. The
    // header's fields change together in one marked write, as a track appends an item to a
    // page for every frame.
    void addItem(std::uint32_t offset, std::uint64_t id, std::uint32_t channels);
    std::uint32_t capacity() const;
    // The header's item count, for walking the items by index: throws OndrelException code 4
    // when the page cannot hold that many (count and item size both come from the medium, and
    // items of no size would put every index on the same bytes).
    std::uint32_t checkedItemCount() const;
    void readItem(std::uint32_t index, foundation::ISerializable& item) const;
    void writeItem(std::uint32_t index, const foundation::ISerializable& item);
    // Throws OndrelException code 4 unless [offset, offset + length) lies in the item area.
    void checkItemSpan(std::uint64_t offset, std::uint64_t length) const;
    static std::uint32_t newChecksum();
    bool isDirty() const { return _data != nullptr && !_view.mask().isClean(); }

    std::uint32_t pageNumber() const { return _number; }
    bool isEmpty() const { return itemCount() == 0; }
    bool isLoaded() const { return _data != nullptr; }
    bool isReadOnly() const { return _readOnly; }
    bool isCopied() const { return _copied; }
    bool isHeaderOnly() const { return _headerOnly; }
    DirtyMaskingBuffer& buffer() { return _view; }
    const DirtyMaskingBuffer& buffer() const { return _view; }
    // The page size (the view's size is 128 for a header-only page).
    std::uint32_t pageSize() const;
    std::uint32_t ioBlockSize() const;

    foundation::Mutex& mutex() { return _mutex; }
    void lock() ACQUIRE(_mutex) { _mutex.lock(); }
    void unlock() RELEASE(_mutex) { _mutex.unlock(); }

    PageType type() const;
    std::uint32_t previous() const { return u32(page_layout::kPreviousAt); }
    std::uint32_t next() const { return u32(page_layout::kNextAt); }
    std::uint32_t itemSize() const { return u32(page_layout::kItemSizeAt); }
    std::uint32_t itemCount() const { return u32(page_layout::kItemCountAt); }
    std::uint32_t firstItemOffset() const { return u32(page_layout::kFirstItemOffsetAt); }
    std::uint32_t lastItemOffset() const { return u32(page_layout::kLastItemOffsetAt); }
    std::uint64_t firstItemID() const { return u64(page_layout::kFirstItemIdAt); }
    std::uint64_t lastItemID() const { return u64(page_layout::kLastItemIdAt); }
    std::uint32_t channelMask() const { return u32(page_layout::kChannelMaskAt); }
    std::uint32_t checksum() const { return u32(page_layout::kChecksumAt); }
    std::uint32_t previousChecksum() const { return u32(page_layout::kPreviousChecksumAt); }
    std::uint32_t nextChecksum() const { return u32(page_layout::kNextChecksumAt); }
    std::uint32_t timeStampBasis() const { return u32(page_layout::kTimeStampBasisAt); }
    std::uint32_t superChecksum() const { return u32(page_layout::kSuperChecksumAt); }
    std::uint32_t recordingSectionID() const { return u32(page_layout::kRecordingSectionAt); }

    void setType(PageType type);
    void setPrevious(std::uint32_t page) { setU32(page_layout::kPreviousAt, page); }
    void setNext(std::uint32_t page) { setU32(page_layout::kNextAt, page); }
    void setItemSize(std::uint32_t size) { setU32(page_layout::kItemSizeAt, size); }
    void setItemCount(std::uint32_t count) { setU32(page_layout::kItemCountAt, count); }
    void setFirstItemOffset(std::uint32_t offset) { setU32(page_layout::kFirstItemOffsetAt, offset); }
    void setLastItemOffset(std::uint32_t offset) { setU32(page_layout::kLastItemOffsetAt, offset); }
    void setFirstItemID(std::uint64_t id) { setU64(page_layout::kFirstItemIdAt, id); }
    void setLastItemID(std::uint64_t id) { setU64(page_layout::kLastItemIdAt, id); }
    void setChannelMask(std::uint32_t mask) { setU32(page_layout::kChannelMaskAt, mask); }
    void setChecksum(std::uint32_t checksum) { setU32(page_layout::kChecksumAt, checksum); }
    void setPreviousChecksum(std::uint32_t checksum) { setU32(page_layout::kPreviousChecksumAt, checksum); }
    void setNextChecksum(std::uint32_t checksum) { setU32(page_layout::kNextChecksumAt, checksum); }
    void setTimeStampBasis(std::uint32_t basis) { setU32(page_layout::kTimeStampBasisAt, basis); }
    void setSuperChecksum(std::uint32_t checksum) { setU32(page_layout::kSuperChecksumAt, checksum); }
    void setRecordingSectionID(std::uint32_t id) { setU32(page_layout::kRecordingSectionAt, id); }

protected:
    // Header fields are read at every step of every walk, check and repair: the view's bounds
    // check is called directly instead of through its virtual read slot, which a page's view
    // (DirtyMaskingBuffer: reads never mark) does not override.
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(
            foundation::orderInt32(_view.byteOrder(), stored<std::int32_t>(at)));
    }
    std::uint64_t u64(std::size_t at) const {
        return static_cast<std::uint64_t>(
            foundation::orderInt64(_view.byteOrder(), stored<std::int64_t>(at)));
    }
    // A header field's bytes as the medium holds them.
    template <class T>
    T stored(std::size_t at) const {
        T value = 0;
        std::memcpy(&value, _view.foundation::Buffer::pointerAt(at, sizeof value), sizeof value);
        return value;
    }
    void setU32(std::size_t at, std::uint32_t value) {
        _view.writeInt32At(at, static_cast<std::int32_t>(value));
    }
    void setU64(std::size_t at, std::uint64_t value) {
        _view.writeInt64At(at, static_cast<std::int64_t>(value));
    }

private:
    void checkPageNumber(std::uint32_t page) const;
    void bindWhole();
    void writeRange(std::uint32_t offset, std::uint32_t length);
    void zeroUpTo(std::size_t end);
    void writeHeaderBlock();
    void writeAllBlocks();

    SuperBlock* _superBlock = nullptr;
    PageCache* _cache = nullptr;
    // lock rule: guards the bytes of a writable page's buffer, which a writer changes through
    // buffer() while it holds lock(): a buffer reached by reference is beyond the analysis.
    foundation::Mutex _mutex;
    std::uint32_t _number = 0;
    std::uint8_t* _data = nullptr;
    DirtyMaskingBuffer _view;
    bool _readOnly = false;
    bool _copied = false;
    bool _headerOnly = false;
    // Item runs (offset, length) handed to stageItems' caller and not yet followed by the
    // header.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> _stagedRuns;
};

}  // namespace storage
