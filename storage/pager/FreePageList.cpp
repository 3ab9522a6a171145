#include "storage/pager/FreePageList.h"

#include <algorithm>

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

void FreePageList::reset() {
    if (!_items.empty()) {
        _modified = true;
    }
    _items.clear();
    _total = 0;
}

bool FreePageList::contains(std::uint32_t first, std::uint32_t last) const {
    return std::any_of(_items.begin(), _items.end(),
                       [&](const FreePageListItem& item) { return item.overlaps(first, last); });
}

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
    std::vector<FreePageListItem> side;
    bool merged = false;
    while (!_items.empty()) {
        const FreePageListItem taken = _items.front();
        _items.erase(_items.begin());
        if (mergeAdjacent(taken.first, taken.last)) {
            merged = true;
        } else {
            side.push_back(taken);
        }
    }
    _items = std::move(side);
    if (merged) {
        _modified = true;
    }
    return merged;
}

void FreePageList::sort() {
    std::stable_sort(_items.begin(), _items.end(), [](const FreePageListItem& a, const FreePageListItem& b) {
        if (a.count() != b.count()) {
            return a.count() < b.count();
        }
        return a.first < b.first;
    });
}

void FreePageList::loadFrom(const FreePageListPage& page, std::uint32_t pageLimit) {
    reset();
    _pageLimit = pageLimit;
    for (const FreePageListItem& item : page.items()) {
        add(item.first, item.last);
    }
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
