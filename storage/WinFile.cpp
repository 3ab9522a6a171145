/*
 * Wraps one read-only descriptor in POSIX calls and turns their errno values into SystemException.
 * A successful open must come before size or read, which use the held descriptor without checking
 * it. Each read moves the file position on, so repeated calls walk through the file.
 */
#include "storage/WinFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "foundation/Exception.h"

namespace storage {

bool WinFile::exists(const std::string& path) {
    // O_NONBLOCK: a FIFO at the path must not hold the caller until a writer appears.
    const foundation::UniqueFd handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (handle.valid()) {
        return true;
    }
    // A missing parent folder or a dangling symbolic link also gives ENOENT and so counts as
    // absent.
    if (errno == ENOENT) {
        return false;
    }
    throw foundation::SystemException(errno);
}

void WinFile::open(const std::string& path, int access, int share) {
    static_cast<void>(access);
    static_cast<void>(share);
    // The old file is closed first, so a failed open leaves the object closed.
    close();
    foundation::UniqueFd handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!handle.valid()) {
        throw foundation::SystemException(errno);
    }
    struct stat status {};
    // Asking the descriptor, not the path, checks the very file that was opened, even if the path
    // is replaced meanwhile.
    if (::fstat(handle.get(), &status) != 0) {
        throw foundation::SystemException(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        throw foundation::SystemException(EINVAL);
    }
    _handle = std::move(handle);
}

std::uint64_t WinFile::size() const {
    struct stat status {};
    if (::fstat(_handle.get(), &status) != 0) {
        throw foundation::SystemException(errno);
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::size_t WinFile::read(void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(_handle.get(), buffer, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        // EINTR means a signal came before any byte was read, so repeating the call loses nothing.
        if (errno != EINTR) {
            throw foundation::SystemException(errno);
        }
    }
}

void WinFile::close() noexcept {
    _handle.reset();
}

}  // namespace storage
