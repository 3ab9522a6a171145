/*
 * Opens the containers a group document lists and hands the matching ones to one StorageGroup.
 * After load() has taken the document's repository, openStorages() gives each listed path an entry
 * and tries to open it, keeping the outcome as the entry's state. Opened storages are owned by
 * _storages, while the group receives raw pointers, which is why closing starts with the group.
 */
#include "storage/StorageGroupFile.h"

#include <sys/stat.h>

#include <cerrno>

#include "foundation/Exception.h"
#include "foundation/Trace.h"
#include "storage/FileStorage.h"

namespace storage {

// Defined here because the header only forward-declares FileStorage, and the map of unique_ptr
// needs the complete type.
StorageGroupFile::StorageGroupFile() = default;

StorageGroupFile::~StorageGroupFile() {
    closeStorages();
    closeDocument();
}

bool StorageGroupFile::load(const std::string& path) {
    closeDocument();
    if (!_document.read(path)) {
        return false;
    }
    _repositoryId = _document.repositoryId();
    return true;
}

bool StorageGroupFile::openStorages(bool lookOnly) {
    closeStorages();
    _lookOnly = lookOnly;
    for (const std::string& path : _document.storageFiles()) {
        addStorageFile(path);
    }
    // On failure the entries stay, so a caller can still read from their states how each container
    // fared.
    if (!hasOpenedStorage()) {
        return false;
    }
    // Looking must not start a section on a member.
    _group.selectRecordingStorage(_document.lastStorageId(),
                                  lookOnly ? 0 : _document.lastRecordingSectionId());
    return true;
}

std::int32_t StorageGroupFile::addStorageFile(const std::string& path) {
    // closeStorages() doesn't reset the counter: opening a document of three files twice gives
    // indexes 0 to 2, then 3 to 5.
    const std::int32_t index = _nextIndex++;
    Entry entry;
    entry.path = path;
    _entries[index] = entry;
    openStorageFile(index);
    return index;
}

std::string StorageGroupFile::resolve(const std::string& listedPath) const {
    if (!listedPath.empty() && listedPath.front() == '/') {
        return listedPath;
    }
    const std::string& document = _document.path();
    // The slash is kept: document "/data/g.strgx" and listed "a.bin" give "/data/a.bin". A
    // document path without a slash leaves the listed path as it is.
    const std::size_t slash = document.rfind('/');
    if (slash == std::string::npos) {
        return listedPath;
    }
    return document.substr(0, slash + 1) + listedPath;
}

void StorageGroupFile::discard(std::unique_ptr<FileStorage>& storage) {
    storage->close(false);
    storage.reset();
}

void StorageGroupFile::openStorageFile(std::int32_t index) {
    Entry& entry = _entries.at(index);
    if (const auto open = _storages.find(index); open != _storages.end()) {
        open->second->recordedInterval(entry.recordedInterval);
        return;
    }
    const std::string path = resolve(entry.path);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        entry.state = errno == ENOENT || errno == ENOTDIR ? kMissing : kOpenFailed;
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        // A FIFO would block the open, a device would be opened for writing.
        entry.state = kOpenFailed;
        return;
    }
    entry.size = static_cast<std::uint64_t>(status.st_size);
    auto storage = std::make_unique<FileStorage>();
    bool opened = false;
    try {
        opened = _lookOnly ? storage->open(path, StorageAccess::ReadOnly, 0) : storage->openForWriting(path);
    } catch (const foundation::SystemException& error) {
        foundation::traceObject(&error);
        entry.state = kOpenFailed;
        discard(storage);
        return;
    } catch (const foundation::Exception& error) {
        // A broken container ends its own entry, not the whole group.
        foundation::traceObject(&error);
        entry.state = kForeign;
        discard(storage);
        return;
    }
    if (!opened) {
        // A valid superblock shows that the container was recognised although it couldn't be
        // opened, so it counts as kOpenFailed rather than kForeign.
        const bool refused = (!_lookOnly && storage->isReadOnly()) || storage->superBlock().isValid();
        entry.state = refused ? kOpenFailed : kForeign;
        discard(storage);
        return;
    }
    if (!_lookOnly && storage->isReadOnly()) {
        entry.state = kOpenFailed;
        discard(storage);
        return;
    }
    if (!storage->repositoryId().equals(_repositoryId)) {
        entry.state = kForeign;
        discard(storage);
        return;
    }
    entry.state = kOpened;
    storage->recordedInterval(entry.recordedInterval);
    storage->setStorageSize(entry.size);
    // The raw pointer is taken before the move, which leaves the local unique_ptr null.
    Storage* member = storage.get();
    _storages[index] = std::move(storage);
    _group.addStorage(member, false);
}

bool StorageGroupFile::hasOpenedStorage() const {
    for (const auto& [index, entry] : _entries) {
        if (entry.state == kOpened) {
            return true;
        }
    }
    return false;
}

void StorageGroupFile::closeStorages() {
    // The group is closed first, since it was given raw pointers to the storages destroyed below.
    _group.close(false);
    _entries.clear();
    for (auto& [index, storage] : _storages) {
        storage.reset();
    }
    _storages.clear();
}

std::uint64_t StorageGroupFile::totalSize() {
    std::uint64_t total = 0;
    // Entries that failed may carry a size too, but the sum runs over _storages and so leaves them
    // out.
    for (const auto& [index, storage] : _storages) {
        total += storage->storageSize();
    }
    return total;
}

}  // namespace storage
