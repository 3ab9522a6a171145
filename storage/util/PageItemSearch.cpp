/*
 * Binary searches over the items of one page by ID, for the nearest item on either side of a
 * wanted ID. They rely on IDs rising with the index. The caller's record doubles as the probe
 * buffer, so a search that ends on another item reads its answer again before returning; offsetOf
 * then turns the index into an offset.
 */
#include "storage/util/PageItemSearch.h"

#include "storage/IRecordable.h"
#include "storage/pager/Page.h"

namespace storage {

std::int64_t PageItemSearch::itemCount() const {
    return _page.checkedItemCount();
}

// Returns -1 on an empty page or when the first ID is already above x; in the latter case the
// record still holds the last item probed.
std::int64_t PageItemSearch::findAtOrBefore(std::uint64_t x, IRecordable& record) const {
    const std::int64_t n = itemCount();
    if (n == 0) {
        return -1;
    }
    std::int64_t lo = 0;
    std::int64_t hi = n - 1;
    while (lo <= hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        _page.readItem(static_cast<std::uint32_t>(mid), record);
        if (record.id() == x) {
            return mid;
        }
        if (record.id() < x) {
            lo = mid + 1;
            if (hi < lo) {
                return mid;
            }
        } else {
            hi = mid - 1;
            if (hi < lo) {
                // With IDs 10, 20, 30 and x = 25, the probe of 30 sets hi to 1 while lo is 2, so
                // index 1 is read back.
                const std::int64_t answer = lo - 1;
                if (answer >= 0) {
                    _page.readItem(static_cast<std::uint32_t>(answer), record);
                }
                return answer;
            }
        }
    }
    return -1;
}

std::int64_t PageItemSearch::findAtOrAfter(std::uint64_t x, IRecordable& record) const {
    const std::int64_t n = itemCount();
    if (n == 0) {
        return -1;
    }
    std::int64_t lo = 0;
    std::int64_t hi = n - 1;
    std::int64_t remembered = -1;
    while (lo <= hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        _page.readItem(static_cast<std::uint32_t>(mid), record);
        if (record.id() == x) {
            return mid;
        }
        if (record.id() > x) {
            hi = mid - 1;
            // Best candidate so far; with IDs 10, 20, 30 and x = 15, index 1 is kept, 10 proves
            // too small, and 20 is read again after the loop.
            remembered = mid;
            if (hi < lo) {
                return mid;
            }
        } else {
            lo = mid + 1;
        }
    }
    if (remembered >= 0) {
        _page.readItem(static_cast<std::uint32_t>(remembered), record);
    }
    return remembered;
}

bool PageItemSearch::offsetOf(std::int64_t index, std::uint32_t& offset) const {
    // Takes the searches' -1 directly, leaving offset untouched.
    if (index < 0) {
        return false;
    }
    offset = _page.itemOffset(static_cast<std::uint32_t>(index));
    return true;
}

}  // namespace storage
