/*
 * Finds the reason by elimination: a failed stat is read from errno, the kind of file rules out
 * what can never be a storage, and an open for reading then separates a refused file from one that
 * opens but holds no storage.
 */
#include "network/protocol/playback/LocalOpenFailure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/OutsideFile.h"
#include "foundation/UniqueFd.h"

namespace network {

namespace {

LocalOpenFailure failureOfErrno(int code) {
    switch (code) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
            return LocalOpenFailure::missing;
        case EACCES:
        case EPERM:
            return LocalOpenFailure::denied;
        default:
            return LocalOpenFailure::unreadable;
    }
}

}  // namespace

LocalOpenFailure localOpenFailureOf(const std::string& path, bool rawDisk) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return failureOfErrno(errno);
    switch (status.st_mode & S_IFMT) {
        case S_IFREG:
            break;
        case S_IFBLK:
            // A raw disk goes on to the open, so that denied access to the drive is still told
            // apart from a drive with the wrong content.
            if (!rawDisk)
                return LocalOpenFailure::device;
            break;
        case S_IFDIR:
            return LocalOpenFailure::folder;
        case S_IFIFO:
            return LocalOpenFailure::fifo;
        case S_IFSOCK:
            return LocalOpenFailure::socket;
        default:
            return LocalOpenFailure::device;
    }
    const foundation::UniqueFd fd(::open(path.c_str(), O_RDONLY | foundation::outsideOpenFlags()));
    if (!fd.valid())
        return failureOfErrno(errno);
    // The open succeeded, so neither the path nor the permissions are to blame.
    return LocalOpenFailure::notStorage;
}

}  // namespace network
