/*
 * Keeps track entries in a vector and finds them by page type, not by index. Lookups and edits
 * scan from the front and act on the first match. Results leave as copies, so callers hold nothing
 * that a later change could invalidate.
 */
#include "storage/TrackList.h"

#include <algorithm>

#include "storage/pager/StorageFormat.h"
#include "storage/pager/SuperBlock.h"

namespace storage {

void TrackList::load(SuperBlock& superBlock) {
    std::vector<TrackListItem> items;
    const std::uint32_t count = superBlock.trackCount();
    // The count comes from disk: no more than the track area can hold is set aside.
    items.reserve(std::min(count, superblock_layout::kMaxTracks));
    // An entry that readTrack refuses is skipped, so list indexes can differ from superblock
    // slots: with a count of 3 and slot 1 refused, the list holds slots 0 and 2.
    for (std::uint32_t i = 0; i < count; ++i) {
        TrackListItem item;
        if (superBlock.readTrack(i, item)) {
            items.push_back(item);
        }
    }
    // The new list is complete before the lock is taken, so other threads see either the old
    // entries or the new ones.
    foundation::MutexLock lock(_mutex);
    _items = std::move(items);
}

bool TrackList::find(PageType type, TrackListItem& item) const {
    foundation::MutexLock lock(_mutex);
    for (const TrackListItem& entry : _items) {
        if (entry.type() == type) {
            item = entry;
            return true;
        }
    }
    return false;
}

bool TrackList::contains(PageType type) const {
    TrackListItem item;
    return find(type, item);
}

// Does not look for an existing entry of the type; a second one stays hidden behind the first
// until remove erases that.
void TrackList::add(PageType type, std::uint32_t channelMask, std::uint32_t page, std::uint32_t checksum) {
    foundation::MutexLock lock(_mutex);
    _items.emplace_back(type, channelMask, page, checksum);
}

void TrackList::remove(PageType type) {
    foundation::MutexLock lock(_mutex);
    auto it =
        std::find_if(_items.begin(), _items.end(), [&](const TrackListItem& e) { return e.type() == type; });
    if (it != _items.end()) {
        _items.erase(it);
    }
}

// A type without an entry changes nothing, and the caller is not told.
void TrackList::setFirst(PageType type, std::uint32_t page, std::uint32_t checksum) {
    foundation::MutexLock lock(_mutex);
    for (TrackListItem& entry : _items) {
        if (entry.type() == type) {
            entry.setFirst(page, checksum);
            return;
        }
    }
}

void TrackList::setLast(PageType type, std::uint32_t page, std::uint32_t checksum) {
    foundation::MutexLock lock(_mutex);
    for (TrackListItem& entry : _items) {
        if (entry.type() == type) {
            entry.setLast(page, checksum);
            return;
        }
    }
}

std::uint32_t TrackList::size() const {
    foundation::MutexLock lock(_mutex);
    return static_cast<std::uint32_t>(_items.size());
}

void TrackList::clear() {
    foundation::MutexLock lock(_mutex);
    _items.clear();
}

std::vector<TrackListItem> TrackList::items() const {
    foundation::MutexLock lock(_mutex);
    return _items;
}

}  // namespace storage
