#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace app {
class StringTable;
}

// The recorder's storages as the main window's Storage menu shows them: the list the recorder
// sent, in its order, the storage chosen, and each item's text and state. Item ids are the
// entries' indexes.
namespace monitor {

struct StorageEntry {
    std::string id;         // the recorder's name for it, passed back as it came (even empty)
    std::int32_t type = 0;  // vlmRemoteStorageType
    bool operator==(const StorageEntry&) const = default;
};

// Item states of the menu.
inline constexpr int kStorageItemMarked = 6;
inline constexpr int kStorageItemUnmarked = 0;

class StorageChoice {
public:
    // Replaces the list and chooses the last record storage, or the first entry when there is
    // none.
    void setList(std::vector<StorageEntry> entries);

    const std::vector<StorageEntry>& entries() const { return _entries; }
    bool empty() const { return _entries.empty(); }
    // The menu is worth opening only with a choice to make.
    bool isMenuEnabled() const { return _entries.size() >= 2; }

    std::size_t selected() const { return _selected; }
    // The operator's choice from the menu; throws foundation::Exception for an index the list
    // does not hold.
    void select(std::size_t index);
    // The chosen entry; throws foundation::Exception while the list is empty.
    const StorageEntry& current() const;

    // The text of item index (throws as select does): its type's text, a read-only storage followed by its
    // number among the list's read-only storages, counted from 1 in list order.
    std::string itemText(std::size_t index, const app::StringTable& texts) const;
    int itemState(std::size_t index) const {
        return index == _selected ? kStorageItemMarked : kStorageItemUnmarked;
    }

private:
    const StorageEntry& entry(std::size_t index) const;

    std::vector<StorageEntry> _entries;
    std::size_t _selected = 0;
};

}  // namespace monitor
