#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/UniqueFd.h"

namespace foundation {

// One open file (or block device) with synchronous reads and writes at a position the object
// keeps, 64-bit positioning, truncation and flushing, plus static queries on paths and
// pre-sized creation. Recordings, backups, raw recorder disks and exported files go through it.
//
// Every failure throws SystemException whose code is the errno of the failing call, taken
// before any clean-up; only close, closeHandle, remove, rename, openHandle and
// isPhysicalDrive answer instead of throwing. Paths are zero-terminated texts that need only
// live for the call. Linux has no share modes: every file is open to other openers for
// reading and writing, as the callers expect. Descriptors are never inherited by children.
//
// A File is used by one thread at a time; it owns its descriptor and closes it on destruction.
class File {
public:
    using Handle = int;
    static constexpr Handle kInvalidHandle = -1;

    // Open modes, combined as bits. Without kRead and kWrite a file opens for reading only;
    // without kCreateNew the file must exist.
    static constexpr int kRead = 1;
    static constexpr int kWrite = 2;
    static constexpr int kWriteThrough = 4;  // every write reaches the device before it returns
    static constexpr int kCreateNew = 8;     // creates the file; fails when the path exists
    // Opens only a regular file (EINVAL for anything else, with a message naming the path and
    // what it is), without waiting on a FIFO or taking a terminal: for files read from folders a
    // user chose, such as a storage-group document (foundation/OutsideFile.h).
    static constexpr int kRegularOnly = 16;
    // The same for a regular file or a block device: a raw disk, or its image.
    static constexpr int kRegularOrDisk = 32;

    // Closed.
    File() noexcept = default;
    // Opens path with the mode bits; throws SystemException.
    File(const char* path, int mode);
    ~File() { close(); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens path and starts at position 0. On an open File the new file replaces the old one
    // only once it is open, so a failure leaves the old one as it was.
    void open(const char* path, int mode);
    // Closes the descriptor if one is open; the File is closed afterwards in every case. True
    // when nothing was open or the close succeeded.
    bool close() noexcept;
    bool isOpen() const { return _handle.valid(); }
    Handle handle() const { return _handle.get(); }

    // Reads up to count bytes at the position and advances it by what was read; fewer bytes
    // than asked only at the end of the file.
    std::size_t read(void* buffer, std::size_t count);
    // Writes all count bytes at the position and advances it; answers count.
    std::size_t write(const void* data, std::size_t count);
    // Sets the absolute position, which may lie beyond the end of the file.
    void seek(std::uint64_t position);
    std::uint64_t tell() const { return _position; }
    // Ends the file at the position.
    void truncate();
    // Moves the position to length and ends the file there (files beyond 4 GiB included).
    void truncate(std::uint64_t length);
    // Forces written data to the device.
    void flush();
    // Size of the open file (of the device, for a block device).
    std::uint64_t size() const;
    static constexpr std::size_t blockSize() { return 1024; }

    // Makes a new file of exactly size bytes with its space reserved, so that a disk too small
    // fails here and not halfway through a backup, and leaves it closed. Fails when the path
    // exists. File systems that cannot reserve space (no fallocate) get a file of that length
    // whose space is allocated as it is written. A failure after the file was made removes it.
    static void create(const char* path, std::uint64_t size);
    // True when the path names something; false when it does not but its folder exists.
    // Throws for anything else: a missing folder, a file used as a folder, no permission.
    static bool exists(const char* path);
    // Deletes a file (never a folder); false when that fails.
    static bool remove(const char* path) noexcept;
    // Renames from to to unless to exists; false when that fails.
    static bool rename(const char* from, const char* to) noexcept;
    static std::uint64_t size(const char* path);
    static std::uint64_t size(Handle handle);
    // True when nobody may write the file by its mode bits (the read-only attribute of the
    // recorders' storages); the process's own privileges play no part. Throws for a path that
    // cannot be examined, a missing file included.
    static bool isReadOnly(const char* path);
    // Bytes free to an unprivileged user on the volume of directory.
    static std::uint64_t freeSize(const char* directory);
    // True for the Windows raw-drive form "\\.\PHYSICALDRIVE<n>" (case-sensitive prefix) and
    // for a path naming a block device. Never throws.
    static bool isPhysicalDrive(const char* path) noexcept;
    // Opens path with the mode bits; kInvalidHandle on failure (errno tells why). The caller
    // owns the descriptor and ends it with closeHandle.
    static Handle openHandle(const char* path, int mode) noexcept;
    // True when the handle is invalid or closes.
    static bool closeHandle(Handle handle) noexcept;

private:
    UniqueFd _handle;
    std::uint64_t _position = 0;
};

}  // namespace foundation
