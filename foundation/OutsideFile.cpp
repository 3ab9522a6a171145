/*
 * Opens paths without waiting and turns anything but the wanted kind of file into a
 * SystemException. An opened descriptor goes through acceptOutsideFile, which judges it by fstat,
 * so the verdict holds for the very file that was opened and not for whatever the path names
 * later. A failed open goes through refuseFailedOpen, which looks for a clearer reason than errno
 * gives. checkOutsideFile takes the same steps but closes the file again.
 */
#include "foundation/OutsideFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace foundation {

namespace {

[[noreturn]] void failCall(int code, std::string_view path,
                           std::source_location where = std::source_location::current()) {
    char scratch[256];
    // The GNU form of strerror_r returns the text, which need not be in scratch; only the returned
    // pointer is used.
    const char* text = ::strerror_r(code, scratch, sizeof scratch);
    throw SystemException(code, std::string(path) + ": " + text, where);
}

bool acceptable(mode_t mode, OutsideFileKind kind) {
    return S_ISREG(mode) || (kind == OutsideFileKind::regularOrBlockDevice && S_ISBLK(mode));
}

[[noreturn]] void refuse(mode_t mode, std::string_view path, OutsideFileKind kind) {
    const std::string_view wanted =
        kind == OutsideFileKind::regular ? "not a regular file" : "neither a regular file nor a disk";
    throw SystemException(
        EINVAL, std::string(path) + ": " + std::string(fileTypeName(mode)) + ", " + std::string(wanted));
}

}  // namespace

// Follows links as the open did. When stat fails or finds an acceptable kind, the type explains
// nothing and code is reported: EACCES on a regular file stays EACCES, while ENXIO on a socket
// becomes EINVAL with the type named.
void refuseFailedOpen(int code, std::string_view path, OutsideFileKind kind) {
    struct stat status {};
    if (::stat(std::string(path).c_str(), &status) == 0 && !acceptable(status.st_mode, kind)) {
        refuse(status.st_mode, path, kind);
    }
    failCall(code, path);
}

std::string_view fileTypeName(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFREG:
            return "a regular file";
        case S_IFDIR:
            return "a folder";
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFLNK:
            return "a symbolic link";
        default:
            return "a file of unknown type";
    }
}

int outsideOpenFlags() {
    return O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
}

void acceptOutsideFile(int fd, std::string_view path, OutsideFileKind kind) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        failCall(errno, path);
    }
    if (!acceptable(status.st_mode, kind)) {
        refuse(status.st_mode, path, kind);
    }
    // The other status flags are read first and written back, since F_SETFL replaces the whole
    // set.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        failCall(errno, path);
    }
}

UniqueFd openOutsideFile(const std::string& path, int flags, OutsideFileKind kind, mode_t mode) {
    int handle;
    do {
        handle = ::open(path.c_str(), flags | outsideOpenFlags(), mode);
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        // errno is copied into the argument here, before the stat inside can overwrite it.
        refuseFailedOpen(errno, path, kind);
    }
    // Owned before the check, so a refusal closes it.
    UniqueFd fd(handle);
    acceptOutsideFile(fd.get(), path, kind);
    return fd;
}

void checkOutsideFile(const std::string& path, OutsideFileKind kind) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return;
        }
        failCall(errno, path);
    }
    // A link is judged by what it names, which only the open below reaches.
    if (!S_ISLNK(status.st_mode) && !acceptable(status.st_mode, kind)) {
        refuse(status.st_mode, path, kind);
    }
    int handle;
    do {
        handle = ::open(path.c_str(), O_RDONLY | outsideOpenFlags());
    } while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        // A dangling link: the library makes the file it names. A file we may not read is the
        // library's to report as it opens it for what it needs.
        const int code = errno;
        if (code == ENOENT || code == EACCES) {
            return;
        }
        refuseFailedOpen(code, path, kind);
    }
    const UniqueFd fd(handle);
    acceptOutsideFile(fd.get(), path, kind);
}

std::string readOutsideFile(const std::string& path, std::size_t limit) {
    const UniqueFd fd = openOutsideFile(path, O_RDONLY);
    std::string bytes;
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), block, sizeof block);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            failCall(errno, path);
        }
        if (got == 0) {
            return bytes;
        }
        // Tested before appending, so bytes never grows past limit: with a limit of 10, ten bytes
        // pass and an eleventh throws.
        if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            throw SystemException(EFBIG, path + ": longer than " + std::to_string(limit) + " bytes");
        }
        bytes.append(block, static_cast<std::size_t>(got));
    }
}

}  // namespace foundation
