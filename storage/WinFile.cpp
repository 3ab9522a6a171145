#include "storage/WinFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Exception.h"

namespace storage {

bool WinFile::exists(const std::string& path) {
    // O_NONBLOCK: a FIFO at the path must not hold the caller until a writer appears.
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (handle >= 0) {
        ::close(handle);
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throw foundation::SystemException(errno);
}

void WinFile::open(const std::string& path, int access, int share) {
    static_cast<void>(access);
    static_cast<void>(share);
    close();
    const int handle = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (handle < 0) {
        throw foundation::SystemException(errno);
    }
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        const int error = errno;
        ::close(handle);
        throw foundation::SystemException(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(handle);
        throw foundation::SystemException(EINVAL);
    }
    _handle = handle;
}

std::uint64_t WinFile::size() const {
    struct stat status {};
    if (::fstat(_handle, &status) != 0) {
        throw foundation::SystemException(errno);
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::size_t WinFile::read(void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = ::read(_handle, buffer, count);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw foundation::SystemException(errno);
        }
    }
}

void WinFile::close() noexcept {
    if (_handle >= 0) {
        ::close(_handle);
        _handle = -1;
    }
}

}  // namespace storage
