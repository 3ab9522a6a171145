/*
 * Keeps free pages as closed intervals in the ring's slots, in no fixed page order. addInterval
 * and push grow a neighbouring item or take a new slot, pop takes the first page of the front
 * item, and remove trims, drops or splits the item that indexOf finds. An item read with itemAt is
 * a copy, so a change counts only once writeItemAt stores it. compactItems sorts and joins the
 * intervals, and replaceItems rebuilds the ring from them.
 */
#include "storage/pager/FreePageListPage.h"

#include <algorithm>

#include "foundation/Trace.h"
#include "storage/pager/SuperBlock.h"

namespace storage {

void FreePageListPage::createListPage(SuperBlock& superBlock, PageCache& cache) {
    // create checks the page number against the superblock and takes its buffer from the cache, so
    // both must be set first.
    setSuperBlock(superBlock);
    setPageCache(cache);
    create(PageType::FreePageList, 1, FreePageListItem::kSerializedSize, 0, 0);
}

std::vector<FreePageListItem> FreePageListPage::items() const {
    std::vector<FreePageListItem> result;
    // The count comes from disk: never walk more slots than the ring has.
    const std::uint32_t count = std::min(itemCount(), capacity());
    result.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        result.push_back(itemAt(i));
    }
    return result;
}

FreePageListItem FreePageListPage::itemAt(std::uint32_t index) const {
    FreePageListItem item;
    readItem(index, item);
    return item;
}

void FreePageListPage::writeItemAt(std::uint32_t index, const FreePageListItem& item) {
    writeItem(index, item);
}

int FreePageListPage::indexOf(std::uint32_t page) const {
    const std::uint32_t count = std::min(itemCount(), capacity());
    for (std::uint32_t i = 0; i < count; ++i) {
        if (itemAt(i).contains(page)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Sorts the overlapping items and moves next past each until a gap or the end shows. With items
// 12..20 and 10..14, covers(11, 18) moves next from 11 to 15 to 21 and answers true.
bool FreePageListPage::covers(std::uint32_t first, std::uint32_t last) const {
    if (last < first) {
        return true;
    }
    std::vector<FreePageListItem> hits;
    for (const FreePageListItem& item : items()) {
        if (item.first <= item.last && item.overlaps(first, last)) {
            hits.push_back(item);
        }
    }
    std::sort(hits.begin(), hits.end(),
              [](const FreePageListItem& a, const FreePageListItem& b) { return a.first < b.first; });
    std::uint64_t next = first;  // the first page not yet covered
    for (const FreePageListItem& item : hits) {
        if (item.first > next) {
            return false;
        }
        // 64 bits wide, so an item ending at 0xFFFFFFFF does not wrap next to 0.
        next = std::max<std::uint64_t>(next, std::uint64_t{item.last} + 1);
        if (next > last) {
            return true;
        }
    }
    return next > last;
}

// Extends the first item that fits a permitted join and stops there, so two items can end up
// adjacent: adding 8 to 5..7 and 9..12 with both flags leaves 5..8 and 9..12 until compactItems
// joins them.
bool FreePageListPage::addInterval(std::uint32_t first, std::uint32_t last, std::uint32_t flags) {
    if (flags != 0) {
        const std::uint32_t count = std::min(itemCount(), capacity());
        for (std::uint32_t i = 0; i < count; ++i) {
            FreePageListItem item = itemAt(i);
            // Without the bound checks, last + 1 and first - 1 would wrap and match an item at the
            // other end.
            if ((flags & kJoinNext) != 0 && last != 0xFFFFFFFFu && item.first == last + 1) {
                item.first = first;
                writeItemAt(i, item);
                return true;
            }
            if ((flags & kJoinPrevious) != 0 && first != 0 && item.last == first - 1) {
                item.last = last;
                writeItemAt(i, item);
                return true;
            }
        }
    }
    if (isFull()) {
        return false;
    }
    pushItem(FreePageListItem(first, last));
    return true;
}

bool FreePageListPage::push(std::uint32_t page, std::uint32_t flags) {
    // Page 0 or a page already listed changes nothing and still returns true; false is left for a
    // full ring.
    if (page == 0 || contains(page)) {
        foundation::tracePrintf("FreePageListPage::push() PAGE %u is INVALID", page);
        return true;
    }
    return addInterval(page, page, flags);
}

std::uint32_t FreePageListPage::pop() {
    if (itemCount() == 0) {
        return 0;
    }
    FreePageListItem item = itemAt(0);
    const std::uint32_t page = item.first;
    if (item.first >= item.last) {
        popFrontItem();
    } else {
        ++item.first;
        writeItemAt(0, item);
    }
    return page;
}

bool FreePageListPage::remove(std::uint32_t page) {
    const int found = indexOf(page);
    if (found < 0) {
        return true;
    }
    const auto index = static_cast<std::uint32_t>(found);
    FreePageListItem item = itemAt(index);
    const std::uint32_t count = std::min(itemCount(), capacity());
    if (item.first == item.last) {
        if (index == 0) {
            popFrontItem();
        } else if (index == count - 1) {
            popBackItem();
        } else {
            // Only the ring's ends can be popped, so an item between them goes by rewriting the
            // rest.
            std::vector<FreePageListItem> rest = items();
            rest.erase(rest.begin() + index);
            replaceItems(rest);
        }
    } else if (item.first == page) {
        ++item.first;
        writeItemAt(index, item);
    } else if (item.last == page) {
        --item.last;
        writeItemAt(index, item);
    } else {
        // The slot is checked before anything is written: taking 15 out of 10..20 leaves 10..14
        // here and needs a new item for 16..20.
        if (isFull()) {
            return false;
        }
        const FreePageListItem tail(page + 1, item.last);
        item.last = page - 1;
        writeItemAt(index, item);
        pushItem(tail);
    }
    return true;
}

std::uint64_t FreePageListPage::totalPageCount() const {
    std::uint64_t total = 0;
    for (const FreePageListItem& item : items()) {
        total += item.count();
    }
    return total;
}

void FreePageListPage::compactItems() {
    std::vector<FreePageListItem> sorted = items();
    std::sort(sorted.begin(), sorted.end(),
              [](const FreePageListItem& a, const FreePageListItem& b) { return a.first < b.first; });
    std::vector<FreePageListItem> joined;
    for (const FreePageListItem& item : sorted) {
        // The 64-bit sum keeps a last of 0xFFFFFFFF from wrapping; 5..8 and 9..12 become 5..12.
        if (!joined.empty() && std::uint64_t{joined.back().last} + 1 >= item.first) {
            joined.back().last = std::max(joined.back().last, item.last);
        } else {
            joined.push_back(item);
        }
    }
    replaceItems(joined);
}

void FreePageListPage::replaceItems(const std::vector<FreePageListItem>& items) {
    // The reset empties the ring, which is why callers copy the items out first.
    resetHeader();
    const std::uint32_t slots = capacity();
    std::uint32_t pushed = 0;
    for (const FreePageListItem& item : items) {
        if (pushed++ >= slots) {
            break;
        }
        pushItem(item);
    }
}

}  // namespace storage
