/*
 * Loads a storage-group document into plain fields. read() opens the file, takes its bytes through
 * readWhole(), parses them as JSON and copies values out only after isValid() accepts the root. A
 * rejected document is closed again, while success leaves the file open until closeDocument().
 */
#include "storage/StorageGroupDocument.h"

#include <cctype>
#include <limits>

#include "foundation/Exception.h"
#include "foundation/Trace.h"

namespace storage {

// Clamps at each digit to 2147483648, one past the positive maximum, so the 64-bit product can't
// overflow however long the text is. "-2147483648" thus survives exactly, while "2147483648"
// becomes 2147483647. Reading stops at the first non-digit: "12ab" gives 12, an empty text 0.
std::int32_t StorageGroupDocument::decimalInt(const std::string& text) {
    std::size_t i = 0;
    // The cast matters because isspace is undefined for negative char values other than EOF, which
    // bytes above 127 can be.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), kLimit);
    }
    value = negative ? -value : std::min<std::int64_t>(value, kLimit - 1);
    return static_cast<std::int32_t>(value);
}

bool StorageGroupDocument::isValid(const JsonValue& root) {
    return root.member("Magic").text() == "StorageGroupFile" && !root.member("Version").text().empty() &&
           !root.member("LastRecordingSectionID").text().empty() &&
           !root.member("RepositoryID").text().empty();
}

bool StorageGroupDocument::readWhole(std::string& content) {
    const std::uint64_t size = _file.size();
    // Checked before the buffer is allocated, so a huge file costs no memory; exactly 16777216
    // bytes still pass.
    if (size > kMaximumSize) {
        foundation::tracePrint("storage group document too large: %llu bytes\n",
                               static_cast<unsigned long long>(size));
        return false;
    }
    content.assign(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < content.size()) {
        const std::size_t got = _file.read(content.data() + done, content.size() - done);
        if (got == 0) {
            // The file shrank under us: what was read is the document.
            break;
        }
        done += got;
    }
    content.resize(done);
    return true;
}

bool StorageGroupDocument::read(const std::string& path) {
    // The list and the path are set before anything can fail, so a failed read leaves the new path
    // and no storage files, while the other fields change only once the document is valid.
    _storageFiles.clear();
    _path = path;
    try {
        if (!foundation::File::exists(path.c_str())) {
            return false;
        }
        _file.open(path.c_str(), foundation::File::kRead | foundation::File::kRegularOnly);
    } catch (const foundation::SystemException& error) {
        foundation::traceObject(&error);
        return false;
    }
    std::string content;
    bool whole = false;
    try {
        whole = readWhole(content);
    } catch (const foundation::SystemException&) {
        _file.close();
        throw;
    }
    if (!whole) {
        _file.close();
        return false;
    }
    const JsonValue root = JsonValue::parse(content);
    if (!isValid(root)) {
        _file.close();
        return false;
    }
    _version = root.member("Version").text();
    _repositoryId = foundation::UniqueID::parse(root.member("RepositoryID").text());
    _lastStorageId = foundation::UniqueID::parse(root.member("LastStorageID").text());
    _lastRecordingSectionId = decimalInt(root.member("LastRecordingSectionID").text());
    const JsonValue files = root.member("StorageFiles");
    for (std::size_t i = 0; i < files.size(); ++i) {
        _storageFiles.push_back(files.at(i).text());
    }
    return true;
}

}  // namespace storage
