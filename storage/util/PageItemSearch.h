#pragma once

#include <cstdint>

namespace storage {

class IRecordable;
class Page;

// Finds an item of one loaded page by its 64-bit ID (compared unsigned) with a binary search;
// items are in ascending ID order. The page is borrowed. A count above the page's capacity is
// refused with OndrelException code 4 before any item is read.
class PageItemSearch {
public:
    explicit PageItemSearch(const Page& page) : _page(page) {}

    // The index of the item with ID x, else of the last item below x, else -1. The record then
    // holds the answered item.
    std::int64_t findAtOrBefore(std::uint64_t x, IRecordable& record) const;
    // The index of the item with ID x, else of the first item above x, else -1.
    std::int64_t findAtOrAfter(std::uint64_t x, IRecordable& record) const;
    // False for a negative index; else the item's offset.
    bool offsetOf(std::int64_t index, std::uint32_t& offset) const;

private:
    std::int64_t itemCount() const;

    const Page& _page;
};

}  // namespace storage
