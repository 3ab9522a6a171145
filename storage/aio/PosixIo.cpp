#include "storage/aio/PosixIo.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "foundation/Exception.h"

namespace storage {

namespace {

int callOpen(const PosixIo::OpenFunction& openFunction, const std::string& path, int flags) {
    constexpr mode_t kMode = 0644;
    int fd;
    do {
        fd = openFunction ? openFunction(path.c_str(), flags, kMode) : ::open(path.c_str(), flags, kMode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The alignment O_DIRECT needs on this descriptor; 0 when the system does not say.
std::size_t directAlignment(int fd, bool blockDevice) {
    if (blockDevice) {
        int sectorSize = 0;
        if (::ioctl(fd, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0) {
            return static_cast<std::size_t>(sectorSize);
        }
        return 0;
    }
    struct statx info {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 && (info.stx_mask & STATX_DIOALIGN) != 0 &&
        info.stx_dio_offset_align != 0) {
        return std::max<std::size_t>(info.stx_dio_offset_align, info.stx_dio_mem_align);
    }
    return 0;
}

}  // namespace

std::unique_ptr<PosixIo> PosixIo::open(const std::string& path, Mode mode, std::size_t transferUnit,
                                       const OpenFunction& openFunction) {
    int flags = O_CLOEXEC;
    flags |= mode == Mode::ReadOnly ? O_RDONLY : O_RDWR;
    if (mode == Mode::Create) {
        flags |= O_CREAT;
    }
    bool direct = true;
    int fd = callOpen(openFunction, path, flags | O_DIRECT);
    if (fd < 0 && errno == EINVAL) {
        direct = false;
        fd = callOpen(openFunction, path, flags);
    }
    if (fd < 0) {
        throw foundation::SystemException(errno);
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int code = errno;
        ::close(fd);
        throw foundation::SystemException(code);
    }
    const bool blockDevice = S_ISBLK(status.st_mode);
    std::size_t alignment = 1;
    if (direct) {
        alignment = directAlignment(fd, blockDevice);
        if (alignment == 0) {
            alignment = 512;
        }
        if (alignment > transferUnit && ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_DIRECT) == 0) {
            // The engine's smallest transfers could not keep this alignment.
            direct = false;
        }
    }
    return std::unique_ptr<PosixIo>(new PosixIo(path, fd, direct, direct ? alignment : 1, blockDevice));
}

PosixIo::PosixIo(std::string path, int fd, bool direct, std::size_t alignment, bool blockDevice)
    : _path(std::move(path)),
      _fd(fd),
      _direct(direct),
      _directAlignment(alignment),
      _blockDevice(blockDevice) {}

PosixIo::~PosixIo() {
    ::close(_fd);
}

void PosixIo::fallBackToBuffered() {
    const int flags = ::fcntl(_fd, F_GETFL);
    if (flags < 0 || ::fcntl(_fd, F_SETFL, flags & ~O_DIRECT) != 0) {
        throw foundation::SystemException(errno);
    }
    _direct.store(false, std::memory_order_release);
}

std::size_t PosixIo::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got =
            ::pread(_fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EINVAL && isDirect()) {
                fallBackToBuffered();
                continue;
            }
            throw foundation::SystemException(errno);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t PosixIo::write(std::uint64_t offset, std::span<const std::uint8_t> from) {
    std::size_t done = 0;
    while (done < from.size()) {
        const ssize_t put =
            ::pwrite(_fd, from.data() + done, from.size() - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EINVAL && isDirect()) {
                fallBackToBuffered();
                continue;
            }
            throw foundation::SystemException(errno);
        }
        if (put == 0) {
            break;
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

void PosixIo::sync() {
    int result;
    do {
        result = ::fdatasync(_fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        throw foundation::SystemException(errno);
    }
}

std::uint64_t PosixIo::size() {
    if (_blockDevice) {
        std::uint64_t bytes = 0;
        if (::ioctl(_fd, BLKGETSIZE64, &bytes) != 0) {
            throw foundation::SystemException(errno);
        }
        return bytes;
    }
    struct stat status {};
    if (::fstat(_fd, &status) != 0) {
        throw foundation::SystemException(errno);
    }
    return static_cast<std::uint64_t>(status.st_size);
}

std::size_t PosixIo::alignment() const {
    return isDirect() ? _directAlignment : 1;
}

}  // namespace storage
