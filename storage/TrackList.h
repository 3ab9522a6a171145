#pragma once

#include <cstdint>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "storage/pager/TrackListItem.h"

namespace storage {

class SuperBlock;

// The storage's in-memory copy of the superblock's track entries, kept in step as tracks grow
// and as the journal changes them. Every operation runs under the list's own mutex.
class TrackList {
public:
    void load(SuperBlock& superBlock);
    bool find(PageType type, TrackListItem& item) const;
    bool contains(PageType type) const;
    void add(PageType type, std::uint32_t channelMask, std::uint32_t page, std::uint32_t checksum);
    void remove(PageType type);
    void setFirst(PageType type, std::uint32_t page, std::uint32_t checksum);
    void setLast(PageType type, std::uint32_t page, std::uint32_t checksum);
    std::uint32_t size() const;
    void clear();
    std::vector<TrackListItem> items() const;

private:
    mutable foundation::Mutex _mutex;
    std::vector<TrackListItem> _items GUARDED_BY(_mutex);
};

}  // namespace storage
