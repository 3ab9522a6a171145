/*
 * Keeps the storage list and one selected index, with lookups going through entry(), which throws
 * for an index outside the list. setList resets the selection, so an old index doesn't carry over
 * to a new list.
 */
#include "monitor/StorageChoice.h"

#include <algorithm>
#include <utility>

#include "control/Velmora.h"
#include "foundation/Exception.h"
#include "monitor/PlaybackTables.h"

namespace monitor {

namespace {

bool isReadOnly(const StorageEntry& entry) {
    return entry.type == velmora::vlmRemoteStorageTypeReadOnly;
}

}  // namespace

void StorageChoice::setList(std::vector<StorageEntry> entries) {
    _entries = std::move(entries);
    _selected = 0;
    // There is no break, so a later record storage replaces an earlier one.
    for (std::size_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].type == velmora::vlmRemoteStorageTypeRecord) {
            _selected = i;
        }
    }
}

const StorageEntry& StorageChoice::entry(std::size_t index) const {
    if (index >= _entries.size()) {
        throw foundation::Exception("storage choice: no storage " + std::to_string(index));
    }
    return _entries[index];
}

void StorageChoice::select(std::size_t index) {
    // Called for its range check: a bad index throws before _selected changes.
    entry(index);
    _selected = index;
}

const StorageEntry& StorageChoice::current() const {
    return entry(_selected);
}

std::string StorageChoice::itemText(std::size_t index, const app::StringTable& texts) const {
    const StorageEntry& item = entry(index);
    std::string text = storageTypeText(item.type, texts);
    if (isReadOnly(item)) {
        // For the types record, read-only, read-only, index 2 counts one before it and gets " 2".
        const auto before = std::count_if(_entries.begin(),
                                          _entries.begin() + static_cast<std::ptrdiff_t>(index), isReadOnly);
        text += " " + std::to_string(before + 1);
    }
    return text;
}

}  // namespace monitor
