#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/DataObjects.h"
#include "control/automation/Ref.h"

namespace storage {
class Storage;
class StorageGroupFile;
}  // namespace storage

// The entries GetLocalStorageInfo lists for the storages of this machine. Every storage is
// opened only to look: read-only, checking only, and closed without flushing, so listing never
// changes a byte of it.
namespace velmora::localstorage {

// What an entry's description adds for a storage that needs a repair.
inline constexpr std::string_view kNeedsRepairNote = "[needs repair: strgtool open --mode 2]";

// The superblock's description, followed by kNeedsRepairNote when the open found that the
// storage needs a repair (it is then listed as the repair would keep it).
std::string describedState(const storage::Storage& storage);

// The text after the last '.' at index 1 or later; without such a dot, the text without its
// first character.
std::string fileExtension(std::string_view path);

// Opens the storage (a FileStorage for a container, a DiskStorage for a recorder's drive) on
// path and appends an entry of the type with its recorded interval, describedState, the size
// and the name; nothing when it does not open, is not usable or has recorded nothing. Answers
// whether an entry was added.
bool addFileStorageInfo(std::vector<Ref<ComLocalStorageInfo>>& list, storage::Storage& storage,
                        std::int64_t size, const std::string& path, std::string_view name, std::int32_t type);

// Loads the storage-group document at path and opens its members to look; appends a file entry
// with the group's interval, no description, its total size and the name when it opened and
// recorded something. The group is closed afterwards in every case.
bool addStorageGroupInfo(const std::string& path, storage::StorageGroupFile& group, std::string_view name,
                         std::vector<Ref<ComLocalStorageInfo>>& list);

}  // namespace velmora::localstorage
