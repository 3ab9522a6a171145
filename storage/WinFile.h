#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/UniqueFd.h"

namespace storage {

// The file through which a storage-group document is read: an existing regular file opened
// for reading only. Paths are bytes as written; no character-set conversion happens.
//
// Only regular files open: a FIFO would block the opener and a device node has no place in a
// document's folder. The descriptor is the WinFile's own and is closed by close() or by the
// destructor, so a document dropped without closing leaks nothing.
class WinFile {
public:
    WinFile() = default;
    WinFile(const WinFile&) = delete;
    WinFile& operator=(const WinFile&) = delete;

    // True when something exists at path; false when nothing does (ENOENT). Throws
    // SystemException for any other failure (no permission, a file used as a folder).
    static bool exists(const std::string& path);
    // Opens an existing regular file for reading; throws SystemException on failure (EINVAL
    // for something that is not a regular file). The two settings are kept for the callers
    // that pass them and play no part here.
    void open(const std::string& path, int access = 0, int share = 0);
    // The open file's size; throws SystemException.
    std::uint64_t size() const;
    // One read of at most count bytes at the file's position; answers the bytes read, which
    // may be fewer than asked (0 at the end). Throws SystemException.
    std::size_t read(void* buffer, std::size_t count);
    void close() noexcept;
    bool isOpen() const { return _handle.valid(); }

private:
    foundation::UniqueFd _handle;
};

}  // namespace storage
