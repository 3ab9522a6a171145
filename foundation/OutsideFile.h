#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/Exception.h"
#include "foundation/UniqueFd.h"

namespace foundation {

// Files the program reads from outside (storages and backups, imported settings, the
// look-and-feel and language files, app.ini, and the SQLite files of the application folder)
// may name anything: a FIFO whose open waits for a writer, a terminal, a socket, a folder,
// /dev/zero. Every such file is opened without waiting (O_NONBLOCK) and without becoming the
// process's terminal (O_NOCTTY), then checked with fstat to be what the caller reads, and
// refused at once otherwise. Every refusal and failure throws SystemException (as any failed
// file call does) with the errno of the failed call, or EINVAL for a file of another kind, and a
// message that names the path and what it is ("PATH: a FIFO, not a regular file"). Any thread.

// What an outside file may be.
enum class OutsideFileKind {
    regular,               // a regular file
    regularOrBlockDevice,  // a regular file, or a block device where a raw disk is asked for
};

// What the file type bits of a stat name, in words: "a regular file", "a FIFO", "a folder", ...
std::string_view fileTypeName(mode_t mode);

// The flags every open of an outside file carries beside its access mode.
int outsideOpenFlags();

// After an open with outsideOpenFlags: fstat, refuse anything but the kind, then clear
// O_NONBLOCK again so that the caller's reads and writes behave as on any file (a block device
// would otherwise answer EAGAIN where it should wait). Throws SystemException.
void acceptOutsideFile(int fd, std::string_view path, OutsideFileKind kind);

// After an open of path that failed with code: what the path names when that is what made it
// fail (a socket cannot be opened at all), else the system's reason; always with the path.
[[noreturn]] void refuseFailedOpen(int code, std::string_view path, OutsideFileKind kind);

// Opens path with the access flags (O_RDONLY, O_RDWR, O_CREAT, ...) and the outside flags, and
// accepts it as above; mode for a file O_CREAT makes. Throws SystemException.
UniqueFd openOutsideFile(const std::string& path, int flags, OutsideFileKind kind = OutsideFileKind::regular,
                         mode_t mode = 0644);

// For a file another library opens by its path (SQLite): lstat first, so that a special file is
// refused without being opened, then an outside open for reading and its fstat. A path that
// names nothing passes (the library makes the file). Throws SystemException.
void checkOutsideFile(const std::string& path, OutsideFileKind kind = OutsideFileKind::regular);

// The whole of a small outside file (a text or an image), opened as above; a file longer than
// limit bytes is refused rather than read in part. Throws SystemException.
std::string readOutsideFile(const std::string& path, std::size_t limit);

}  // namespace foundation
