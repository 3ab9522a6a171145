#pragma once

#include "storage/pager/Page.h"

namespace storage {

// A page whose fixed-size items form a ring: the last item offset is where the next item
// goes, and a slot that would not fit wraps to offset 128. Callers keep the ring below its
// capacity; pushItem does not check.
class CircularPage : public Page {
public:
    using Page::Page;

    std::uint32_t itemOffset(std::uint32_t index) const override;
    std::uint32_t endOffset() const override { return lastItemOffset(); }

    void pushItem(const foundation::ISerializable& item);
    void popFrontItem();
    void popBackItem();
    void writeFirstItem(const foundation::ISerializable& item);

    // The offset of the slot after the one at offset.
    std::uint32_t nextSlot(std::uint32_t offset) const;
};

}  // namespace storage
