#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/Interval.h"
#include "foundation/UniqueID.h"
#include "storage/StorageGroup.h"
#include "storage/StorageGroupDocument.h"

namespace storage {

class FileStorage;

// A storage-group document (".strgx") and the containers it lists, gathered in one
// StorageGroup. load() reads the document; openStorages() opens every listed container and
// keeps those of the document's repository in the group.
//
// Listed paths are bytes as written. A relative path resolves against the folder of the
// document, never the current folder. Only regular files are opened: a FIFO or a device node
// in the list gets state kOpenFailed without being opened. In the look-only mode (listing
// storages, information tools) members open read-only, count as opened, and nothing is
// written to them; playback opens them with a write handle where the file allows one, checking
// only, and refuses read-only ones.
//
// The group file owns the storages it opened and its group; the destructor closes both the
// storages and the document. Runs on the caller's thread and locks nothing of its own.
class StorageGroupFile {
public:
    // Entry states.
    static constexpr std::int32_t kListed = 0;
    static constexpr std::int32_t kOpened = 1;
    static constexpr std::int32_t kForeign = 2;  // another repository, or not a valid storage
    static constexpr std::int32_t kMissing = 3;
    static constexpr std::int32_t kOpenFailed = 4;

    struct Entry {
        std::string path;  // as listed
        std::uint64_t size = 0;
        foundation::Interval recordedInterval;
        std::int32_t state = kListed;
    };

    StorageGroupFile();
    ~StorageGroupFile();
    StorageGroupFile(const StorageGroupFile&) = delete;
    StorageGroupFile& operator=(const StorageGroupFile&) = delete;

    // Reads the document (closing one still open); on success takes its repository.
    bool load(const std::string& path);
    // Opens every listed container in list order; false when none reached kOpened, else
    // selects the group's recording storage and answers true.
    bool openStorages(bool lookOnly = false);
    // Records an entry for path under the next index, opens it, answers the index.
    std::int32_t addStorageFile(const std::string& path);
    void openStorageFile(std::int32_t index);
    bool hasOpenedStorage() const;
    void closeStorages();
    // Sum of the opened storages' sizes.
    std::uint64_t totalSize();
    void closeDocument() { _document.closeDocument(); }

    // Where a listed path leads: relative paths from the document's folder.
    std::string resolve(const std::string& listedPath) const;

    StorageGroup& group() { return _group; }
    const StorageGroupDocument& document() const { return _document; }
    const std::map<std::int32_t, Entry>& entries() const { return _entries; }
    const foundation::UniqueID& repositoryId() const { return _repositoryId; }

private:
    void discard(std::unique_ptr<FileStorage>& storage);

    std::int32_t _nextIndex = 0;
    foundation::UniqueID _repositoryId;
    StorageGroupDocument _document;
    std::map<std::int32_t, Entry> _entries;
    std::map<std::int32_t, std::unique_ptr<FileStorage>> _storages;
    StorageGroup _group;
    bool _lookOnly = false;
};

}  // namespace storage
