/*
 * Reads, writes, sizes, creates and renames files and block devices through direct Linux calls.
 * Opening turns the mode bits into open flags, checks the kind of file when asked, and only then
 * replaces the descriptor held. Reads and writes pass the object's own position to pread and
 * pwrite, so seek makes no system call and the descriptor's kernel offset plays no part. Failing
 * calls have their errno copied to a local at once, since closing, unlinking or examining another
 * path may overwrite it before the throw.
 */
#include "foundation/File.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/Exception.h"
#include "foundation/OutsideFile.h"
#include "foundation/UniqueFd.h"

namespace foundation {

namespace {

// The largest value off_t can hold. Offsets are kept unsigned but passed to the system signed, so
// anything larger would turn negative in the cast.
constexpr std::uint64_t kMaxOffset = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());

// Builds the open flags from the mode bits: kWrite | kCreateNew, 2 + 8 = 10, gives O_WRONLY,
// O_CREAT, O_EXCL and O_CLOEXEC. O_TRUNC is not among them, so opening an existing file for
// writing keeps its contents.
int openFlags(int mode) {
    int flags = O_CLOEXEC;
    const bool reading = (mode & File::kRead) != 0;
    const bool writing = (mode & File::kWrite) != 0;
    flags |= writing ? (reading ? O_RDWR : O_WRONLY) : O_RDONLY;
    if ((mode & File::kWriteThrough) != 0) {
        flags |= O_DSYNC;
    }
    if ((mode & File::kCreateNew) != 0) {
        flags |= O_CREAT | O_EXCL;
    }
    if ((mode & (File::kRegularOnly | File::kRegularOrDisk)) != 0) {
        // A FIFO must not hold the opener until a writer comes; the fstat that follows refuses it.
        flags |= outsideOpenFlags();
    }
    return flags;
}

int openRetrying(const char* path, int flags) {
    int handle;
    do {
        // The permission bits count only when O_CREAT is set, and the process's umask is taken off
        // them.
        handle = ::open(path, flags, 0666);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

// The folder a path lies in, as the path names it: "." for a bare name, "/" for the root.
std::string folderOf(std::string_view path) {
    // Trailing slashes go first, so that "/data/rec/" answers "/data" and not "/data/rec"; the
    // size test keeps "/" itself from becoming empty.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return std::string(path.substr(0, slash));
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A block device reports its size only through the device itself; fstat answers 0 for it.
std::uint64_t sizeOf(int handle, const struct stat& status) {
    if (!S_ISBLK(status.st_mode)) {
        return static_cast<std::uint64_t>(status.st_size);
    }
    std::uint64_t bytes = 0;
    if (::ioctl(handle, BLKGETSIZE64, &bytes) != 0) {
        const int error = errno;
        throw SystemException(error);
    }
    return bytes;
}

// Reserves the file's first size bytes. EOPNOTSUPP: the file system cannot reserve, and the
// file gets its length without the space.
int reserve(int handle, std::uint64_t size) {
    int result;
    do {
        result = ::fallocate(handle, 0, 0, static_cast<off_t>(size));
    } while (result != 0 && errno == EINTR);
    // Other errors, such as ENOSPC for a full disk, skip the fallback and reach create through
    // errno.
    if (result != 0 && errno == EOPNOTSUPP) {
        do {
            result = ::ftruncate(handle, static_cast<off_t>(size));
        } while (result != 0 && errno == EINTR);
    }
    return result;
}

}  // namespace

File::File(const char* path, int mode) {
    open(path, mode);
}

void File::open(const char* path, int mode) {
    UniqueFd handle(openHandle(path, mode));
    if (!handle.valid()) {
        const int error = errno;
        if ((mode & kRegularOnly) != 0) {
            refuseFailedOpen(error, path, OutsideFileKind::regular);
        }
        if ((mode & kRegularOrDisk) != 0) {
            refuseFailedOpen(error, path, OutsideFileKind::regularOrBlockDevice);
        }
        throw SystemException(error);
    }
    // With both kind bits set, the stricter kRegularOnly decides.
    if ((mode & kRegularOnly) != 0) {
        acceptOutsideFile(handle.get(), path, OutsideFileKind::regular);
    } else if ((mode & kRegularOrDisk) != 0) {
        acceptOutsideFile(handle.get(), path, OutsideFileKind::regularOrBlockDevice);
    }
    // The old file is given up only here, after the new one has been opened and accepted, so a
    // refused path leaves the old descriptor and position alone. The result of this close is not
    // reported.
    close();
    _handle = std::move(handle);
    _position = 0;
}

bool File::close() noexcept {
    if (!_handle.valid()) {
        return true;
    }
    _position = 0;
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    return ::close(_handle.release()) == 0;
}

std::size_t File::read(void* buffer, std::size_t count) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // A short read is continued until count is met or pread answers 0. With 100 bytes in the
        // file, position 90 and count 64, the first call gets 10, the second gets 0, and the
        // answer is 10 with the position at 100.
        const ssize_t got = ::pread(_handle.get(), bytes + done, count - done, static_cast<off_t>(_position));
        if (got < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            throw SystemException(error);
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
        _position += static_cast<std::uint64_t>(got);
    }
    return done;
}

std::size_t File::write(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t done = 0;
    while (done < count) {
        // A write may be taken in pieces, and the position advances with each one. When a later
        // piece fails, the exception leaves the position after the bytes already written.
        const ssize_t put =
            ::pwrite(_handle.get(), bytes + done, count - done, static_cast<off_t>(_position));
        if (put < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            throw SystemException(error);
        }
        if (put == 0) {  // no progress and no error: retrying would spin for ever
            throw SystemException(EIO);
        }
        done += static_cast<std::size_t>(put);
        _position += static_cast<std::uint64_t>(put);
    }
    return done;
}

void File::seek(std::uint64_t position) {
    if (position > kMaxOffset) {
        throw SystemException(EINVAL);
    }
    _position = position;
}

void File::truncate() {
    int result;
    do {
        result = ::ftruncate(_handle.get(), static_cast<off_t>(_position));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        throw SystemException(error);
    }
}

void File::truncate(std::uint64_t length) {
    // A length beyond kMaxOffset throws in seek before the file is touched. If ftruncate fails
    // afterwards, the position has already moved to length.
    seek(length);
    truncate();
}

void File::flush() {
    // fdatasync also writes the metadata needed to read the data back, such as a changed length,
    // but may leave timestamps for later.
    if (::fdatasync(_handle.get()) != 0) {
        const int error = errno;
        throw SystemException(error);
    }
}

std::uint64_t File::size() const {
    return size(_handle.get());
}

void File::create(const char* path, std::uint64_t size) {
    if (size > kMaxOffset) {
        throw SystemException(EFBIG);
    }
    // O_EXCL makes an existing path fail here, before either unlink below can be reached, so a
    // file that was there already is not deleted.
    UniqueFd handle(openRetrying(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_DSYNC));
    if (!handle.valid()) {
        const int error = errno;
        throw SystemException(error);
    }
    // fallocate refuses a zero length; an empty file needs no reservation.
    if (size > 0 && reserve(handle.get(), size) != 0) {
        const int error = errno;
        handle.reset();
        ::unlink(path);
        throw SystemException(error);
    }
    // A close that fails fails the create.
    if (::close(handle.release()) != 0) {
        const int error = errno;
        ::unlink(path);
        throw SystemException(error);
    }
}

bool File::exists(const char* path) {
    struct stat status {};
    if (::stat(path, &status) == 0) {
        return true;
    }
    // Saved first because the stat in isFolder overwrites errno.
    const int error = errno;
    // Linux answers ENOENT for a missing file and a missing folder alike; only the first is
    // an answer, the second a fault of the caller's path.
    if (error == ENOENT && path != nullptr && isFolder(folderOf(path))) {
        return false;
    }
    throw SystemException(error);
}

bool File::remove(const char* path) noexcept {
    return path != nullptr && ::unlink(path) == 0;
}

bool File::rename(const char* from, const char* to) noexcept {
    if (from == nullptr || to == nullptr) {
        return false;
    }
    // RENAME_NOREPLACE lets the kernel check and rename in one step, so a file appearing at to in
    // between is not overwritten. A file system without support for the flag makes the call fail,
    // which answers false.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

std::uint64_t File::size(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        const int error = errno;
        throw SystemException(error);
    }
    // Only a block device has to be opened for its size; other paths need no read permission on
    // the file itself.
    if (!S_ISBLK(status.st_mode)) {
        return static_cast<std::uint64_t>(status.st_size);
    }
    const UniqueFd handle(openHandle(path, kRead));
    if (!handle.valid()) {
        const int error = errno;
        throw SystemException(error);
    }
    return sizeOf(handle.get(), status);
}

std::uint64_t File::size(Handle handle) {
    struct stat status {};
    if (::fstat(handle, &status) != 0) {
        const int error = errno;
        throw SystemException(error);
    }
    return sizeOf(handle, status);
}

bool File::isReadOnly(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0) {
        const int error = errno;
        throw SystemException(error);
    }
    // One write bit for owner, group or others is enough to answer false: mode 0444 is read-only,
    // 0644 is not.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::uint64_t File::freeSize(const char* directory) {
    struct statvfs volume {};
    if (::statvfs(directory, &volume) != 0) {
        const int error = errno;
        throw SystemException(error);
    }
    // f_bavail counts units of f_frsize bytes and leaves out blocks reserved for privileged users:
    // 1000 units of 4096 give 4096000 bytes.
    return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

bool File::isPhysicalDrive(const char* path) noexcept {
    if (path == nullptr) {
        return false;
    }
    static constexpr std::string_view kDrivePrefix = "\\\\.\\PHYSICALDRIVE";
    // The prefix is compared as text and nothing is looked up, so such a name answers true whether
    // or not a drive exists.
    if (std::string_view(path).starts_with(kDrivePrefix)) {
        return true;
    }
    struct stat status {};
    return ::stat(path, &status) == 0 && S_ISBLK(status.st_mode);
}

File::Handle File::openHandle(const char* path, int mode) noexcept {
    return openRetrying(path, openFlags(mode));
}

bool File::closeHandle(Handle handle) noexcept {
    return handle == kInvalidHandle || ::close(handle) == 0;
}

}  // namespace foundation
