#pragma once

#include <cstdint>

namespace storage {

// Where a record starts: a page number and the byte offset of the record in that page.
// (0, 0) is no position. Stored as two u32 values, page first.
struct PagePosition {
    std::uint32_t page = 0;
    std::uint32_t offset = 0;

    static constexpr std::uint32_t kSerializedSize = 8;

    void clear() { page = offset = 0; }
    void set(std::uint32_t newPage, std::uint32_t newOffset) {
        page = newPage;
        offset = newOffset;
    }
    bool isNull() const { return page == 0; }
    friend bool operator==(const PagePosition&, const PagePosition&) = default;
};

}  // namespace storage
