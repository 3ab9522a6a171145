/*
 * Hands out page numbers from two sources: given-back pages in _freed, lowest first, then fresh
 * numbers just above the high-water mark until the limit is reached. Separately, _committed holds
 * the pages taken as saved: init fills it from the file size, extract adds to it and append
 * removes from it. So isFree and isRecordedFree can disagree: a fresh page just allocated is no
 * longer free, yet stays recorded as free until extract is called for it.
 */
#include "storage/pager/AutoIncreasingFreePageAllocator.h"

#include <algorithm>

#include "foundation/Trace.h"
#include "storage/Storage.h"
#include "storage/aio/IoBackend.h"
#include "storage/pager/SuperBlock.h"

namespace storage {

void AutoIncreasingFreePageAllocator::clampLimit(const Storage& storage) {
    _limit = std::min(_limit, storage.superBlock().pageCount());
}

void AutoIncreasingFreePageAllocator::init(Storage& storage) {
    SuperBlock& superBlock = storage.superBlock();
    _freed.clear();
    _committed.clear();
    if (superBlock.trackCount() > 0) {
        IoBackend* handle = superBlock.readHandle();
        const std::uint64_t fileSize = handle != nullptr ? handle->size() : 0;
        const std::uint32_t pageSize = superBlock.pageSize();
        // A file shorter than the superblock holds no page.
        const std::uint64_t n = fileSize < 4096 || pageSize == 0 ? 0 : (fileSize - 4096) / pageSize;
        // The cap keeps pages + 1 from wrapping to 0.
        const std::uint32_t pages = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFEu));
        _highWaterMark = pages + 1;
        _limit = kTrackedLimit;
        if (pages > 0) {
            _committed.insert(1, pages);
        }
    } else {
        // The limit stays as setLimit or an earlier init left it; at its initial 0, allocate hands
        // out nothing.
        _highWaterMark = 0;
    }
    clampLimit(storage);
}

void AutoIncreasingFreePageAllocator::close() {
    _highWaterMark = 0;
    _freed.clear();
    _committed.clear();
}

void AutoIncreasingFreePageAllocator::format(Storage& storage) {
    clampLimit(storage);
}

std::uint32_t AutoIncreasingFreePageAllocator::freePageCount() const {
    // Clamping can bring the limit below the mark, where the unsigned difference would wrap to a
    // huge count.
    const std::uint32_t above = _limit > _highWaterMark ? _limit - _highWaterMark : 0;
    return static_cast<std::uint32_t>(_freed.size()) + above;
}

bool AutoIncreasingFreePageAllocator::isFree(std::uint32_t page) const {
    return _freed.contains(page) || page > _highWaterMark;
}

bool AutoIncreasingFreePageAllocator::isRecordedFree(std::uint32_t page) const {
    return !_committed.contains(page);
}

bool AutoIncreasingFreePageAllocator::isRecordedFree(std::uint32_t first, std::uint32_t last) const {
    if (last < first) {
        return true;
    }
    // No committed interval may reach into first..last.
    const auto& intervals = _committed.intervals();
    // Finds the first interval starting after last and steps back to the one before it, the only
    // one that can reach into the range. With 1..5 and 9..12 committed, asking for 6..8 lands on
    // 1..5, and 5 < 6 makes the range free.
    auto it = intervals.upper_bound(last);
    if (it == intervals.begin()) {
        return true;
    }
    --it;
    return it->second < first;
}

void AutoIncreasingFreePageAllocator::dump() const {
    foundation::tracePrintf("[Free Page List]-------------------------------------------");
    foundation::tracePrintf("[ 0] (%7u ~ %7u)  COUNT = %u", _highWaterMark + 1, _limit,
                            _limit > _highWaterMark ? _limit - _highWaterMark : 0);
    int index = 1;
    for (std::uint32_t page : _freed) {
        foundation::tracePrintf("[%2d] (%7u ~ %7u)  COUNT = %u", index++, page, page, 1u);
    }
    foundation::tracePrintf("Total Free Page Count: %u", freePageCount());
    foundation::tracePrintf("-----------------------------------------------------------");
}

std::uint32_t AutoIncreasingFreePageAllocator::allocate() {
    if (!_freed.empty()) {
        const std::uint32_t page = *_freed.begin();
        _freed.erase(_freed.begin());
        return page;
    }
    if (_highWaterMark >= _limit) {
        // Fresh numbers start at 1, so 0 can stand for no page left.
        return 0;
    }
    return ++_highWaterMark;
}

// Leaves _freed and the mark alone; taking a page out of _freed is the work of allocate or
// reserve.
void AutoIncreasingFreePageAllocator::extract(std::uint32_t page) {
    _committed.insert(page);
}

void AutoIncreasingFreePageAllocator::appendInterval(std::uint32_t first, std::uint32_t last) {
    // The counter is 64 bits wide because a 32-bit one could never pass a last of 0xFFFFFFFF.
    for (std::uint64_t page = first; page <= last; ++page) {
        const auto number = static_cast<std::uint32_t>(page);
        foundation::tracePrintf("[%u is free page]", number);
        if (isFree(number)) {
            foundation::tracePrintf("[WARNNING] %u is already in free page list", number);
            continue;
        }
        append(number);
    }
}

// Takes the page unchecked, so it must not lie above the mark: allocate would hand it out from
// _freed and again when the mark reached it.
void AutoIncreasingFreePageAllocator::append(std::uint32_t page) {
    _freed.insert(page);
    // A given-back page is in use no more: when a track takes it again, its save must move
    // the superblock's track end to it, as for a page above the high-water mark.
    _committed.erase(page);
}

}  // namespace storage
