/*
 * Checks a range by asking the single-page overload about each page until one is not free.
 */
#include "storage/pager/IFreePageAllocator.h"

namespace storage {

bool IFreePageAllocator::isRecordedFree(std::uint32_t first, std::uint32_t last) const {
    // A 64-bit counter lets the loop end at last = 0xFFFFFFFF.
    for (std::uint64_t page = first; page <= last; ++page) {
        if (!isRecordedFree(static_cast<std::uint32_t>(page))) {
            return false;
        }
    }
    return true;
}

}  // namespace storage
