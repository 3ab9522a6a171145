#pragma once

#include <cstdint>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "storage/pager/FourCharacterCode.h"

namespace storage {

class Page;
class Storage;

// One indexed page of a track: its number and checksum and the range of item IDs it holds.
struct TrackPageIndexEntry {
    std::uint32_t page = 0;
    std::uint32_t checksum = 0;
    std::uint64_t firstItemID = 0;
    std::uint64_t lastItemID = 0;
    friend bool operator==(const TrackPageIndexEntry&, const TrackPageIndexEntry&) = default;
};

// Which page of a track holds which item IDs, oldest page first; shared by the track's writer
// and readers, so every operation holds the index's mutex. IDs compare unsigned.
class TrackPageIndex {
public:
    TrackPageIndex() = default;
    explicit TrackPageIndex(PageType type) : _type(type) {}

    // Sets the track type and empties the index.
    void setType(PageType type);
    PageType type() const;
    void clear();
    // Empties the index and notes every page of the storage's track of this type, oldest first;
    // an empty or unlisted track leaves it empty. A chain longer than the storage has pages is a
    // cycle: OndrelException code 4. A page that cannot be read is logged and left out: the
    // pages after it are noted from the track's last page back to it.
    void rebuild(Storage& storage);
    // Raises the last entry's last ID when the page is the last entry's, else appends it.
    void notePage(const Page& page);
    // Drops entries from the end until the page's entry is last (all when it has none), then
    // refreshes that entry's IDs from the page.
    void refreshPage(const Page& page);
    // Drops entries wholly below the page's first item ID and starts the one holding it there.
    void trimBefore(const Page& page);
    bool findLastStartingAtOrBefore(std::uint64_t x, TrackPageIndexEntry& entry) const;
    bool findFirstEndingAtOrAfter(std::uint64_t x, TrackPageIndexEntry& entry) const;
    bool findLastStartingBefore(std::uint64_t x, TrackPageIndexEntry& entry) const;
    bool findFirstEndingAfter(std::uint64_t x, TrackPageIndexEntry& entry) const;
    std::vector<TrackPageIndexEntry> entries() const;

private:
    static TrackPageIndexEntry entryOf(const Page& page);
    // Notes the pages from the track's last page back to the one after the lost page.
    void noteFromEnd(Storage& storage, std::uint32_t lost);

    mutable foundation::Mutex _mutex;
    PageType _type GUARDED_BY(_mutex);
    std::vector<TrackPageIndexEntry> _entries GUARDED_BY(_mutex);
};

}  // namespace storage
