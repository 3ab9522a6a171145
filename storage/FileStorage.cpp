/*
 * Opens a container file as the storage's I/O backend and works out the block size that I/O uses.
 * openHandle hands PosixIo the size from ioMinBlockSize, which asks ioBlockSizeOf and keeps the
 * answer for the current path. Separately, a recorded storage size becomes a page limit in the
 * allocator.
 */
#include "storage/FileStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>

#include "foundation/File.h"
#include "foundation/OutsideFile.h"
#include "foundation/Trace.h"
#include "storage/aio/PosixIo.h"
#include "storage/transaction/IOverwritePreparer.h"

namespace storage {

namespace {

constexpr std::uint32_t kDefaultBlock = 512;
constexpr std::uint32_t kNetworkBlock = 1024;
// statfs f_type of the network file systems.
constexpr long kNfsMagic = 0x6969;
constexpr long kCifsMagic = 0xFF534D42;
constexpr long kSmb2Magic = 0xFE534D42;
constexpr long kSmbMagic = 0x517B;

}  // namespace

FileStorage::FileStorage() {
    setLogToTrack(false);
}

FileStorage::~FileStorage() = default;

void FileStorage::setStorageSize(std::uint64_t size) {
    _storageSize = size;
    // The guard keeps the subtraction from wrapping; smaller sizes leave the earlier limit in
    // place. A size of 1048576 gives (1048576 - 4096) / 524288 = 1 page, as the division drops the
    // remainder.
    if (size > 4096) {
        _allocator.setLimit(static_cast<std::uint32_t>((size - 4096) / kContainerPageSize));
    }
}

std::unique_ptr<IoBackend> FileStorage::openHandle(const std::string& path, bool readOnly) {
    // An installed opener replaces everything below, including the mode-bit and block-device
    // checks.
    if (handleOpener()) {
        return handleOpener()(path, readOnly);
    }
    // A file whose mode bits forbid writing is never opened for writing, whoever runs us.
    if (!readOnly && foundation::File::isReadOnly(path.c_str())) {
        return nullptr;
    }
    try {
        std::unique_ptr<PosixIo> io = PosixIo::open(
            path, readOnly ? PosixIo::Mode::ReadOnly : PosixIo::Mode::ReadWrite, ioMinBlockSize());
        // A container is a file; a disk is opened as a disk (DiskStorage), never as a container.
        if (io->isBlockDevice()) {
            // Caught just below, so the caller gets null as for a failed open, and io is released
            // on the way out.
            throw foundation::SystemException(EINVAL, path + ": a block device, not a storage file");
        }
        return io;
    } catch (const foundation::SystemException& refused) {
        foundation::traceObject(&refused);
        return nullptr;
    }
}

std::uint32_t FileStorage::ioBlockSizeOf(const std::string& path) {
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) == 0) {
        const long type = static_cast<long>(fs.f_type);
        // Tested before statx, so a network file system gets 1024 whatever alignment is reported.
        // A failed statfs just falls through.
        if (type == kNfsMagic || type == kCifsMagic || type == kSmb2Magic || type == kSmbMagic) {
            return kNetworkBlock;
        }
    }
#ifdef STATX_DIOALIGN
    struct statx info {};
    // The mask bit tells whether the field was filled in at all; an alignment of zero means no
    // direct I/O on this file, so the default applies.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_DIOALIGN, &info) == 0 &&
        (info.stx_mask & STATX_DIOALIGN) != 0 && info.stx_dio_offset_align != 0) {
        return info.stx_dio_offset_align;
    }
#endif
    return kDefaultBlock;
}

std::uint32_t FileStorage::ioMinBlockSize() {
    // Zero means not asked yet. Comparing the path drops a stale answer, including the default
    // kept while the path was empty.
    if (_ioBlockSize == 0 || _ioBlockPath != path()) {
        _ioBlockPath = path();
        _ioBlockSize = path().empty() ? kDefaultBlock : ioBlockSizeOf(path());
    }
    return _ioBlockSize;
}

std::unique_ptr<IOverwritePreparer> FileStorage::createOverwritePreparer() {
    return std::make_unique<NullOverwritePreparer>();
}

}  // namespace storage
