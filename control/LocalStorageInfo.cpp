/*
 * Turns storages and storage groups on this machine into list entries for the host. A storage is
 * opened read-only, checked, asked for its recorded interval and described, then closed before its
 * entry joins the list; a group is loaded and opened as a whole and gives one entry. Failures are
 * traced and answered with false, so one bad storage does not stop a listing that goes through
 * many.
 */
#include "control/LocalStorageInfo.h"

#include <exception>

#include "control/Velmora.h"
#include "foundation/Exception.h"
#include "foundation/Interval.h"
#include "foundation/Trace.h"
#include "storage/Storage.h"
#include "storage/StorageGroupFile.h"

namespace velmora::localstorage {

namespace {

// An interval counts as recorded when both ends have been filled in. The callers start with both
// unset, so an end left untouched is noticed.
bool bothEndsSet(const foundation::Interval& interval) {
    return !interval.from().isUnset() && !interval.to().isUnset();
}

Ref<ComLocalStorageInfo> makeEntry(std::int32_t type, const std::string& path,
                                   const foundation::Interval& interval, std::string_view description,
                                   std::int64_t size, std::string_view name) {
    auto entry = makeRef<ComLocalStorageInfo>();
    entry->setType(type);
    entry->setPath(path);
    entry->setFrom(interval.from());
    entry->setTo(interval.to());
    entry->setDescription(description);
    entry->setSize(size);
    entry->setName(name);
    return entry;
}

}  // namespace

// Reads the superblock and the repair state found by the open, so it must be called while the
// storage is open.
std::string describedState(const storage::Storage& storage) {
    std::string description = storage.superBlock().description();
    if (storage.needsRepair()) {
        // Listed as the repair would keep it, which the listing computed without writing.
        description += description.empty() ? "" : " ";
        description += kNeedsRepairNote;
    }
    return description;
}

// "a.dat" has its dot at index 1 and gives "dat". ".dat" has it at 0, so the last line removes the
// first character and also gives "dat"; "abc" becomes "bc". The empty path is handled apart
// because substr(1) would throw on it.
std::string fileExtension(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && dot >= 1)
        return std::string(path.substr(dot + 1));
    return path.empty() ? std::string() : std::string(path.substr(1));
}

bool addFileStorageInfo(std::vector<Ref<ComLocalStorageInfo>>& list, storage::Storage& storage,
                        std::int64_t size, const std::string& path, std::string_view name,
                        std::int32_t type) {
    try {
        // Read-only: a listing never writes a correction or a migration to a storage; one that
        // needs a repair is listed as the repair would keep it, computed in memory.
        if (!storage.open(path, storage::StorageAccess::ReadOnly, 0) || !storage.isValid()) {
            storage.close(false);
            return false;
        }
        foundation::Interval interval(foundation::DateTime::unset(), foundation::DateTime::unset());
        if (!storage.recordedInterval(interval) || !bothEndsSet(interval)) {
            storage.close(false);
            return false;
        }
        // The entry is completed before the close, since the description is still read from the
        // open storage.
        auto entry = makeEntry(type, path, interval, describedState(storage), size, name);
        storage.close(false);
        list.push_back(std::move(entry));
        return true;
    } catch (const foundation::Exception& failure) {
        foundation::tracePrintf("addFileStorageInfo(%s): %s\n", path.c_str(), failure.getMessage());
    } catch (const std::exception& failure) {
        foundation::tracePrintf("addFileStorageInfo(%s): %s\n", path.c_str(), failure.what());
    }
    // Reached after an exception, when the storage may have been left open; the normal paths close
    // it before they return.
    storage.close(false);
    return false;
}

bool addStorageGroupInfo(const std::string& path, storage::StorageGroupFile& group, std::string_view name,
                         std::vector<Ref<ComLocalStorageInfo>>& list) {
    bool added = false;
    try {
        // The members are opened only if the document loaded. Either failure skips the entry but
        // still reaches the closing calls below.
        if (group.load(path) && group.openStorages(true)) {
            foundation::Interval interval(foundation::DateTime::unset(), foundation::DateTime::unset());
            if (group.group().recordedInterval(interval) && bothEndsSet(interval)) {
                list.push_back(makeEntry(vlmLocalStorageTypeFile, path, interval, {},
                                         static_cast<std::int64_t>(group.totalSize()), name));
                added = true;
            }
        }
    } catch (const foundation::Exception& failure) {
        foundation::tracePrintf("addStorageGroupInfo(%s): %s\n", path.c_str(), failure.getMessage());
    } catch (const std::exception& failure) {
        foundation::tracePrintf("addStorageGroupInfo(%s): %s\n", path.c_str(), failure.what());
    }
    // Stands after the handlers, so success, refusal and a caught exception all come through here.
    // The members are closed before the document that lists them.
    group.closeStorages();
    group.closeDocument();
    return added;
}

}  // namespace velmora::localstorage
