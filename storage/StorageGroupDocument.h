#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/File.h"
#include "foundation/UniqueID.h"
#include "storage/JsonValue.h"

namespace storage {

// A loaded storage-group document (".strgx"): a JSON object whose "Magic" is
// "StorageGroupFile", naming the repository, where recording last went on, and the container
// files of the group. The system only reads such documents.
//
// The file must be a regular file of at most kMaximumSize bytes; it is read to its size, short
// reads included. Storage paths are kept as the bytes the document holds, unresolved: the
// group file resolves relative ones against the document's folder. The file stays open after
// a successful read until closeDocument().
class StorageGroupDocument {
public:
    // Documents list paths; one of 16 MiB is already far beyond any group.
    static constexpr std::uint64_t kMaximumSize = 16u << 20;

    StorageGroupDocument()
        : _repositoryId(foundation::UniqueID::zero()), _lastStorageId(foundation::UniqueID::zero()) {}

    // Reads and checks the document; false (traced) when it is missing, cannot be opened, is
    // too large or not a valid document. Throws SystemException when the open file's size
    // or content cannot be read.
    bool read(const std::string& path);
    // "Magic" is exactly "StorageGroupFile"; "Version", "LastRecordingSectionID" and
    // "RepositoryID" have non-empty text forms.
    static bool isValid(const JsonValue& root);
    void closeDocument() { _file.close(); }
    bool isOpen() const { return _file.isOpen(); }

    const std::string& path() const { return _path; }
    const std::string& version() const { return _version; }
    const foundation::UniqueID& repositoryId() const { return _repositoryId; }
    const foundation::UniqueID& lastStorageId() const { return _lastStorageId; }
    std::int32_t lastRecordingSectionId() const { return _lastRecordingSectionId; }
    const std::vector<std::string>& storageFiles() const { return _storageFiles; }

    // The C library's atoi reading of a text (leading blanks, a sign, decimal digits),
    // saturated at the 32-bit bounds instead of overflowing.
    static std::int32_t decimalInt(const std::string& text);

private:
    // The whole file, short reads and all; false when it is larger than the limit.
    bool readWhole(std::string& content);

    foundation::File _file;
    std::string _path;
    std::string _version;
    foundation::UniqueID _repositoryId;
    foundation::UniqueID _lastStorageId;
    std::int32_t _lastRecordingSectionId = 0;
    std::vector<std::string> _storageFiles;
};

}  // namespace storage
