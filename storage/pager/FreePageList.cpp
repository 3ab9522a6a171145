/*
 * Holds free pages as disjoint intervals together with a running total of their pages. add()
 * refuses overlaps, which keeps the intervals disjoint, and the total and compact() both depend on
 * that. take() serves from the front, so the order left by sort() decides which pages go first,
 * and remove() may split an interval and disturb that order. loadFrom() and saveTo() exchange the
 * intervals with the on-disk list page, and a flag records changes since then.
 */
#include "storage/pager/FreePageList.h"

#include <algorithm>
#include <unordered_map>

#include "foundation/Trace.h"
#include "storage/pager/FreePageListPage.h"

namespace storage {

void FreePageListItem::readAt(const foundation::Buffer& buffer, std::size_t offset) {
    first = static_cast<std::uint32_t>(buffer.readInt32At(offset));
    last = static_cast<std::uint32_t>(buffer.readInt32At(offset + 4));
}

void FreePageListItem::read(foundation::Buffer& buffer) {
    readAt(buffer, buffer.position());
}

void FreePageListItem::writeAt(foundation::Buffer& buffer, std::size_t offset) const {
    buffer.writeInt32At(offset, static_cast<std::int32_t>(first));
    buffer.writeInt32At(offset + 4, static_cast<std::int32_t>(last));
}

void FreePageListItem::write(foundation::Buffer& buffer) const {
    buffer.writeUInt32(first);
    buffer.writeUInt32(last);
}

// The page limit is kept; a caller that moves to another storage must set it itself.
void FreePageList::reset() {
    if (!_items.empty()) {
        _modified = true;
    }
    _items.clear();
    _total = 0;
}

// True when even one page is shared, not only when the whole range is free: with 5~9 in the list,
// 8~12 counts as contained.
bool FreePageList::contains(std::uint32_t first, std::uint32_t last) const {
    return std::any_of(_items.begin(), _items.end(),
                       [&](const FreePageListItem& item) { return item.overlaps(first, last); });
}

// Page 0 is refused because take() returns 0 to say that the list is empty.
bool FreePageList::isRejected(std::uint32_t first, std::uint32_t last) const {
    return first == 0 || last == 0 || last < first || last > _pageLimit || contains(first, last);
}

bool FreePageList::add(std::uint32_t first, std::uint32_t last) {
    if (isRejected(first, last)) {
        return false;
    }
    if (!mergeAdjacent(first, last)) {
        _items.emplace_back(first, last);
    }
    _modified = true;
    _total += last - first + 1;
    return true;
}

// Joins one neighbour at most, so filling a gap leaves two touching intervals: adding 5 to 2~4 and
// 6~8 gives 2~5 and 6~8, which compact() later joins. The caller must have ruled out overlaps and
// must update the total. The two guards keep last + 1 and first - 1 from wrapping around.
bool FreePageList::mergeAdjacent(std::uint32_t first, std::uint32_t last) {
    for (FreePageListItem& item : _items) {
        if (last != 0xFFFFFFFFu && item.first == last + 1) {
            item.first = first;
            return true;
        }
        if (first != 0 && item.last == first - 1) {
            item.last = last;
            return true;
        }
    }
    return false;
}

// Hands out the lowest page of the front interval, or 0 when nothing is free. After sort() that is
// the smallest interval, so short fragments are used up before long runs.
std::uint32_t FreePageList::take() {
    if (_items.empty()) {
        return 0;
    }
    FreePageListItem& front = _items.front();
    const std::uint32_t page = front.first;
    if (front.first == front.last) {
        _items.erase(_items.begin());
    } else {
        ++front.first;
    }
    _modified = true;
    --_total;
    return page;
}

void FreePageList::remove(std::uint32_t page) {
    for (auto it = _items.begin(); it != _items.end(); ++it) {
        if (!it->contains(page)) {
            continue;
        }
        if (it->first == it->last) {
            _items.erase(it);
        } else if (it->first == page) {
            ++it->first;
        } else if (it->last == page) {
            --it->last;
        } else {
            // A page inside the interval splits it: removing 5 from 2~9 leaves 2~4 in place and
            // puts 6~9 at the end of the list. The tail is built first because the next line
            // overwrites the old end.
            const FreePageListItem tail(page + 1, it->last);
            it->last = page - 1;
            _items.push_back(tail);
        }
        _modified = true;
        --_total;
        return;
    }
}

bool FreePageList::compact() {
    // One pass in list order: each interval, taken off the front, joins the first interval
    // still in the list (in list order) that starts just after it or ends just before it.
    // The intervals are disjoint, so a page number starts (ends) at most one of them: two
    // maps find the candidates without scanning the list for every interval.
    std::unordered_map<std::uint32_t, std::size_t> startsAt;
    std::unordered_map<std::uint32_t, std::size_t> endsAt;
    startsAt.reserve(_items.size());
    endsAt.reserve(_items.size());
    for (std::size_t i = 0; i < _items.size(); ++i) {
        startsAt.emplace(_items[i].first, i);
        endsAt.emplace(_items[i].last, i);
    }
    std::vector<bool> taken(_items.size(), false);
    std::vector<FreePageListItem> side;
    bool merged = false;
    for (std::size_t i = 0; i < _items.size(); ++i) {
        const FreePageListItem item = _items[i];
        taken[i] = true;
        // The interval leaves both maps, so later lookups find only intervals that are still
        // waiting.
        startsAt.erase(item.first);
        endsAt.erase(item.last);
        std::size_t best = _items.size();
        bool joinsStart = false;
        if (item.last != 0xFFFFFFFFu) {
            if (auto it = startsAt.find(item.last + 1); it != startsAt.end()) {
                best = it->second;
                joinsStart = true;
            }
        }
        if (item.first != 0) {
            // With a neighbour on each side, the one earlier in the list is taken. The joined
            // interval meets the other when its own turn comes.
            if (auto it = endsAt.find(item.first - 1); it != endsAt.end() && it->second < best) {
                best = it->second;
                joinsStart = false;
            }
        }
        if (best == _items.size()) {
            side.push_back(item);
            continue;
        }
        merged = true;
        FreePageListItem& target = _items[best];
        // The waiting neighbour absorbs the item and its map key moves with the changed edge: 2~4
        // joined to 5~9 at index 1 makes that 2~9, now found under start 2. The total stays as it
        // is, since joining neither adds nor loses pages.
        if (joinsStart) {
            startsAt.erase(target.first);
            target.first = item.first;
            startsAt.emplace(target.first, best);
        } else {
            endsAt.erase(target.last);
            target.last = item.last;
            endsAt.emplace(target.last, best);
        }
    }
    _items = std::move(side);
    if (merged) {
        _modified = true;
    }
    return merged;
}

void FreePageList::sort() {
    // Orders by length, then by first page: 20~29, 2~3 and 8~8 become 8~8, 2~3, 20~29.
    std::stable_sort(_items.begin(), _items.end(), [](const FreePageListItem& a, const FreePageListItem& b) {
        if (a.count() != b.count()) {
            return a.count() < b.count();
        }
        return a.first < b.first;
    });
}

void FreePageList::loadFrom(const FreePageListPage& page, std::uint32_t pageLimit) {
    reset();
    // Set before the items are added, because add() checks each of them against it.
    _pageLimit = pageLimit;
    for (const FreePageListItem& item : page.items()) {
        add(item.first, item.last);
    }
    // add() has set the flag for each accepted item, yet loading is not a change to be saved.
    _modified = false;
}

void FreePageList::saveTo(FreePageListPage& page) {
    page.replaceItems(_items);
    page.syncSaveDirty();
    _modified = false;
}

void FreePageList::dump() const {
    foundation::tracePrintf("[Free Page List]-------------------------------------------");
    int index = 0;
    for (const FreePageListItem& item : _items) {
        foundation::tracePrintf("[%2d] (%7d ~ %7d)  COUNT = %u", index++, static_cast<int>(item.first),
                                static_cast<int>(item.last), item.count());
    }
    foundation::tracePrintf("Total Free Page Count: %u", _total);
    foundation::tracePrintf("-----------------------------------------------------------");
}

}  // namespace storage
