#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/UniqueFd.h"
#include "foundation/thread/Mutex.h"
#include "storage/aio/IoBackend.h"

namespace storage {

// A container file or block device through pread/pwrite. Transfers retry EINTR and continue
// partial transfers until done or the data ends; a write that makes no progress fails with EIO.
//
// It uses O_DIRECT when the target's direct-I/O alignment is no larger than the smallest
// transfer the engine will make (the transfer unit given to open): for files the alignment
// comes from statx(STATX_DIOALIGN), 512 when the file system reports none; for block devices
// from BLKSSZGET. Where the system refuses O_DIRECT with EINVAL (at open, or at a transfer
// because the reported alignment was wrong) the handle falls back to buffered I/O and the
// transfer is retried, so the bytes are the same either way.
class PosixIo final : public IoBackend {
public:
    // The one call that opens the descriptor, so that tests can refuse O_DIRECT on any file
    // system. Answers the descriptor, or -1 with errno set, as open(2) does.
    using OpenFunction = std::function<int(const char* path, int flags, mode_t mode)>;
    // The one call that writes, so that tests can have the medium take nothing. Answers what
    // pwrite(2) answers.
    using WriteFunction = std::function<ssize_t(int fd, const void* bytes, std::size_t count, off_t offset)>;

    enum class Mode { ReadOnly, ReadWrite, Create };

    // Throws foundation::SystemException when the path cannot be opened.
    static std::unique_ptr<PosixIo> open(const std::string& path, Mode mode, std::size_t transferUnit,
                                         const OpenFunction& openFunction = {},
                                         WriteFunction writeFunction = {});
    ~PosixIo() override;

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override;
    // Under O_DIRECT, on a block device or over blocks a file already holds, the transfers go
    // to the device in one submission of the kernel's asynchronous I/O, so that their device
    // round trips overlap. Otherwise they are written one by one: buffered; where the kernel
    // refuses that interface; and where a transfer extends the file or fills a hole, since the
    // file system then serialises direct writes and a batch only adds its own waits (ext4: a
    // container commit took 1.3x as long batched as in sequence).
    void writeTogether(std::span<IoTransfer> transfers) override;
    void sync() override;
    std::uint64_t size() override;
    std::size_t alignment() const override;
    const std::string& path() const override { return _path; }

    bool isDirect() const { return _direct.load(std::memory_order_acquire); }
    bool isBlockDevice() const { return _blockDevice; }

private:
    PosixIo(std::string path, foundation::UniqueFd fd, bool direct, std::size_t alignment, bool blockDevice,
            WriteFunction writeFunction);
    // Clears O_DIRECT on the descriptor after the system refused a direct transfer.
    void fallBackToBuffered();
    // The kernel AIO context of the batches, set up at the first; false when refused.
    bool haveAioContext() REQUIRES(_batchMutex);
    // Every transfer rewrites blocks the file or device already holds.
    bool rewritesOnly(std::span<const IoTransfer> transfers);
    // One submission of at most kAioDepth transfers; the ones it could not issue or that the
    // device refused as misaligned are left with done 0 and error 0 or EINVAL.
    void submitTogether(std::span<IoTransfer> transfers) REQUIRES(_batchMutex);

    std::string _path;
    foundation::UniqueFd _fd;
    WriteFunction _writeFunction;
    std::atomic<bool> _direct;
    std::size_t _directAlignment;
    bool _blockDevice;
    foundation::LeafMutex _batchMutex;
    std::uint64_t _aioContext GUARDED_BY(_batchMutex) = 0;
    bool _aioRefused GUARDED_BY(_batchMutex) = false;
};

}  // namespace storage
