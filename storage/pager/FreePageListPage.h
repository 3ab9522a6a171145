#pragma once

#include <cstdint>
#include <vector>

#include "storage/pager/CircularPage.h"
#include "storage/pager/FreePageList.h"

namespace storage {

// The persisted free list of a raw disk: a ring page of type "FREE" with 8-byte interval
// items. Nothing here writes; changes reach the disk through the allocator's flush.
class FreePageListPage final : public CircularPage {
public:
    static constexpr std::uint32_t kJoinNext = 1;      // may join an item starting at last + 1
    static constexpr std::uint32_t kJoinPrevious = 2;  // may join an item ending at first - 1

    using CircularPage::CircularPage;

    void createListPage(SuperBlock& superBlock, PageCache& cache);
    std::vector<FreePageListItem> items() const;
    FreePageListItem itemAt(std::uint32_t index) const;
    int indexOf(std::uint32_t page) const;
    bool contains(std::uint32_t page) const { return indexOf(page) >= 0; }
    // Every page of first..last lies in some item.
    bool covers(std::uint32_t first, std::uint32_t last) const;
    // False when the ring is full and nothing could be joined.
    bool addInterval(std::uint32_t first, std::uint32_t last, std::uint32_t flags);
    bool push(std::uint32_t page, std::uint32_t flags);
    std::uint32_t pop();
    // False when a split needed a slot the full ring does not have; the item is left whole.
    bool remove(std::uint32_t page);
    std::uint64_t totalPageCount() const;
    bool isFull() const { return itemCount() >= capacity(); }
    // Rewrites the items with neighbours joined and in page order.
    void compactItems();
    void replaceItems(const std::vector<FreePageListItem>& items);

private:
    void writeItemAt(std::uint32_t index, const FreePageListItem& item);
};

}  // namespace storage
