/*
 * Keeps items in a ring of equal slots behind the page header, described by a first offset, a last
 * offset and a count. Pushing writes at the last offset and moves it on, while popping moves one
 * end and leaves the item bytes in place.
 */
#include "storage/pager/CircularPage.h"

#include "storage/OndrelException.h"

namespace storage {

std::uint32_t CircularPage::itemOffset(std::uint32_t index) const {
    const std::uint32_t slots = capacity();
    const std::uint32_t size = itemSize();
    const std::uint32_t first = firstItemOffset();
    // An item size read from the medium may leave no slot at all.
    if (first < page_layout::kHeaderSize || slots == 0) {
        throw OndrelException(OndrelException::kStorageCorrupted);
    }
    // With 100-byte items, 3 slots and the first item at 328, index 1 gives (2 + 1) % 3 = 0, hence
    // offset 128.
    const std::uint64_t slot = ((first - page_layout::kHeaderSize) / size + std::uint64_t{index}) % slots;
    return static_cast<std::uint32_t>(slot * size + page_layout::kHeaderSize);
}

std::uint32_t CircularPage::nextSlot(std::uint32_t offset) const {
    const std::uint32_t size = itemSize();
    // Slack is the tail too short for another item. In a 512-byte page with those slots it is 84,
    // so after 328 comes 428 + 84 = 512, which wraps.
    const std::uint32_t slack = pageSize() - capacity() * size - page_layout::kHeaderSize;
    const std::uint64_t after = std::uint64_t{offset} + size;
    return after + slack < pageSize() ? static_cast<std::uint32_t>(after) : page_layout::kHeaderSize;
}

void CircularPage::pushItem(const foundation::ISerializable& item) {
    const std::uint32_t offset = lastItemOffset();
    checkItemSpan(offset, item.size());
    item.writeAt(buffer(), offset);
    setLastItemOffset(nextSlot(offset));
    setItemCount(itemCount() + 1);
}

void CircularPage::popFrontItem() {
    // Resetting here also keeps the count of an empty page from dropping below zero.
    if (itemCount() <= 1) {
        resetHeader();
        return;
    }
    setFirstItemOffset(nextSlot(firstItemOffset()));
    setItemCount(itemCount() - 1);
}

void CircularPage::popBackItem() {
    if (itemCount() <= 1) {
        resetHeader();
        return;
    }
    // Must run before the count drops; the removed item's slot becomes the next push's target.
    setLastItemOffset(itemOffset(itemCount() - 1));
    setItemCount(itemCount() - 1);
}

void CircularPage::writeFirstItem(const foundation::ISerializable& item) {
    const std::uint32_t offset = firstItemOffset();
    checkItemSpan(offset, item.size());
    item.writeAt(buffer(), offset);
}

}  // namespace storage
