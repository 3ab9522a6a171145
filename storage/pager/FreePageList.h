#pragma once

#include <cstdint>
#include <vector>

#include "foundation/Serializable.h"

namespace storage {

class FreePageListPage;

// An interval [first, last] of free pages; 8 bytes on disk in the storage's byte order.
class FreePageListItem final : public foundation::ISerializable {
public:
    static constexpr std::size_t kSerializedSize = 8;

    FreePageListItem() = default;
    FreePageListItem(std::uint32_t firstPage, std::uint32_t lastPage) : first(firstPage), last(lastPage) {}

    std::size_t size() const override { return kSerializedSize; }
    void readAt(const foundation::Buffer& buffer, std::size_t offset) override;
    void read(foundation::Buffer& buffer) override;
    void writeAt(foundation::Buffer& buffer, std::size_t offset) const override;
    void write(foundation::Buffer& buffer) const override;

    std::uint32_t count() const { return last - first + 1; }
    bool overlaps(std::uint32_t a, std::uint32_t b) const { return first <= b && last >= a; }
    bool contains(std::uint32_t page) const { return overlaps(page, page); }
    friend bool operator==(const FreePageListItem& a, const FreePageListItem& b) {
        return a.first == b.first && a.last == b.last;
    }

    std::uint32_t first = 0;
    std::uint32_t last = 0;
};

// The free pages of a raw disk in memory, as intervals in list order: sorted so that the
// smallest intervals are handed out first and long runs stay whole. It also carries the pages
// a transaction hands back.
class FreePageList {
public:
    static constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;

    void reset();
    bool contains(std::uint32_t first, std::uint32_t last) const;
    bool contains(std::uint32_t page) const { return contains(page, page); }
    bool isRejected(std::uint32_t first, std::uint32_t last) const;
    // False when the interval was rejected.
    bool add(std::uint32_t first, std::uint32_t last);
    bool addPage(std::uint32_t page) { return add(page, page); }
    bool mergeAdjacent(std::uint32_t first, std::uint32_t last);
    std::uint32_t take();
    void remove(std::uint32_t page);
    // One pass that joins neighbours; true when something merged.
    bool compact();
    void sort();
    // Rebuilds the list from the page's items; rejected items are dropped.
    void loadFrom(const FreePageListPage& page, std::uint32_t pageLimit);
    void saveTo(FreePageListPage& page);
    void dump() const;

    std::uint32_t intervalCount() const { return static_cast<std::uint32_t>(_items.size()); }
    std::uint32_t pageCount() const { return _total; }
    const std::vector<FreePageListItem>& items() const { return _items; }
    std::uint32_t pageLimit() const { return _pageLimit; }
    void setPageLimit(std::uint32_t limit) { _pageLimit = limit; }
    bool isModified() const { return _modified; }

private:
    std::vector<FreePageListItem> _items;
    std::uint32_t _total = 0;
    std::uint32_t _pageLimit = kNoLimit;
    bool _modified = false;
};

}  // namespace storage
