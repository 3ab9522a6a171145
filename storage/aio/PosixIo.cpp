/*
 * Moves bytes between memory and one open file or block device, with O_DIRECT where the system and
 * the alignment allow it. read() and write() loop over partial transfers, repeat interrupted
 * calls, and on EINVAL in direct mode switch the descriptor to buffered I/O and go on.
 * writeTogether() uses a kernel AIO context, made at the first batch that needs it, only for
 * direct writes over space the file already holds; other batches take the base class's loop. What
 * a batch leaves undone is finished through write(). Single calls report failure by throwing,
 * batches in each transfer's error.
 */
#include "storage/aio/PosixIo.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <utility>

#include "foundation/Exception.h"
#include "foundation/OutsideFile.h"

namespace storage {

namespace {

// Transfers in flight at once per handle: a batch is a transaction's few writes.
constexpr std::size_t kAioDepth = 32;

// errno stays the failed open's for the caller to read.
foundation::UniqueFd callOpen(const PosixIo::OpenFunction& openFunction, const std::string& path, int flags) {
    // Counts only when O_CREAT makes a new file, and the process's umask still applies.
    constexpr mode_t kMode = 0644;
    for (;;) {
        foundation::UniqueFd opened(openFunction ? openFunction(path.c_str(), flags, kMode)
                                                 : ::open(path.c_str(), flags, kMode));
        if (opened.valid() || errno != EINTR) {
            return opened;
        }
    }
}

// The alignment O_DIRECT needs on this descriptor; 0 when the system does not say.
std::size_t directAlignment(int fd, bool blockDevice) {
    // A drive reports its logical sector size, the smallest unit that direct transfers may use.
    if (blockDevice) {
        int sectorSize = 0;
        if (::ioctl(fd, BLKSSZGET, &sectorSize) == 0 && sectorSize > 0) {
            return static_cast<std::size_t>(sectorSize);
        }
        return 0;
    }
    struct statx info {};
    // The kernel sets the mask bit only when it filled the fields in; an offset alignment of 0
    // means that the file does not support direct I/O.
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_DIOALIGN, &info) == 0 && (info.stx_mask & STATX_DIOALIGN) != 0 &&
        info.stx_dio_offset_align != 0) {
        // Offset and memory share one figure, so the stricter wins: 4096 for offsets and 512 for
        // memory give 4096.
        return std::max<std::size_t>(info.stx_dio_offset_align, info.stx_dio_mem_align);
    }
    return 0;
}

}  // namespace

std::unique_ptr<PosixIo> PosixIo::open(const std::string& path, Mode mode, std::size_t transferUnit,
                                       const OpenFunction& openFunction, WriteFunction writeFunction) {
    // A storage's path comes from outside: a FIFO there must not hold the open, nor a terminal
    // become ours. What it names is checked below.
    int flags = foundation::outsideOpenFlags();
    flags |= mode == Mode::ReadOnly ? O_RDONLY : O_RDWR;
    if (mode == Mode::Create) {
        flags |= O_CREAT;
    }
    bool direct = true;
    foundation::UniqueFd fd = callOpen(openFunction, path, flags | O_DIRECT);
    // EINVAL is how open refuses O_DIRECT on a file system without it. Any other error would meet
    // the second attempt as well.
    if (!fd.valid() && errno == EINVAL) {
        direct = false;
        fd = callOpen(openFunction, path, flags);
    }
    if (!fd.valid()) {
        foundation::refuseFailedOpen(errno, path, foundation::OutsideFileKind::regularOrBlockDevice);
    }
    foundation::acceptOutsideFile(fd.get(), path, foundation::OutsideFileKind::regularOrBlockDevice);
    // Asks the open descriptor rather than the path, which could name another file by now.
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        throw foundation::SystemException(errno);
    }
    const bool blockDevice = S_ISBLK(status.st_mode);
    std::size_t alignment = 1;
    if (direct) {
        alignment = directAlignment(fd.get(), blockDevice);
        if (alignment == 0) {
            // An assumed figure. Should the device need more, the EINVAL of a transfer makes
            // read() or write() fall back to buffered I/O.
            alignment = 512;
        }
        // With a transfer unit of 512 and an alignment of 4096, O_DIRECT is taken off again. If
        // fcntl cannot do that, the file stays direct and reports 4096.
        if (alignment > transferUnit &&
            ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_DIRECT) == 0) {
            // The engine's smallest transfers could not keep this alignment.
            direct = false;
        }
    }
    return std::unique_ptr<PosixIo>(new PosixIo(path, std::move(fd), direct, direct ? alignment : 1,
                                                blockDevice, std::move(writeFunction)));
}

PosixIo::PosixIo(std::string path, foundation::UniqueFd fd, bool direct, std::size_t alignment,
                 bool blockDevice, WriteFunction writeFunction)
    : _path(std::move(path)),
      _fd(std::move(fd)),
      _writeFunction(std::move(writeFunction)),
      _direct(direct),
      _directAlignment(alignment),
      _blockDevice(blockDevice) {}

PosixIo::~PosixIo() {
    // 0 means that no context was made. submitTogether() waits for all it issued, so no transfer
    // is still in flight here.
    if (_aioContext != 0) {
        ::syscall(SYS_io_destroy, static_cast<aio_context_t>(_aioContext));
    }
}

// Acts on the descriptor that all threads share and is never undone. The other status flags are
// kept, and _direct changes only after the system has accepted the new flags.
void PosixIo::fallBackToBuffered() {
    const int flags = ::fcntl(_fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(_fd.get(), F_SETFL, flags & ~O_DIRECT) != 0) {
        throw foundation::SystemException(errno);
    }
    _direct.store(false, std::memory_order_release);
}

std::size_t PosixIo::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    std::size_t done = 0;
    while (done < into.size()) {
        // pread takes its own offset, so concurrent transfers do not disturb each other through
        // the descriptor's position.
        const ssize_t got =
            ::pread(_fd.get(), into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A partial transfer can leave an unaligned rest, which O_DIRECT may refuse. The same
            // rest is then asked for again buffered; a further EINVAL is thrown, so this cannot
            // loop forever.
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

// Returns only when every byte was taken, so the count equals from.size(). On a throw, some
// leading bytes may already be written.
std::size_t PosixIo::write(std::uint64_t offset, std::span<const std::uint8_t> from) {
    std::size_t done = 0;
    while (done < from.size()) {
        // A given function stands in for pwrite and must follow its convention: a count, or a
        // negative result with errno set.
        const ssize_t put = _writeFunction ? _writeFunction(_fd.get(), from.data() + done, from.size() - done,
                                                            static_cast<off_t>(offset + done))
                                           : ::pwrite(_fd.get(), from.data() + done, from.size() - done,
                                                      static_cast<off_t>(offset + done));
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
            // The medium took none of the bytes left and gave no reason: a lost write all the
            // same, which a short count would leave to every caller to notice.
            throw foundation::SystemException(EIO);
        }
        done += static_cast<std::size_t>(put);
    }
    return done;
}

// Needs _batchMutex held, as it changes the context. A refusal is remembered, so later batches do
// not ask the kernel again.
bool PosixIo::haveAioContext() {
    if (_aioContext == 0 && !_aioRefused) {
        // io_setup requires the variable to be zero beforehand.
        aio_context_t context = 0;
        if (::syscall(SYS_io_setup, static_cast<unsigned>(kAioDepth), &context) == 0) {
            _aioContext = context;
        } else {
            _aioRefused = true;
        }
    }
    return _aioContext != 0;
}

// Takes at most kAioDepth transfers, the size of its arrays, and needs a context and _batchMutex
// held. It returns once everything it issued has finished.
void PosixIo::submitTogether(std::span<IoTransfer> transfers) {
    std::array<iocb, kAioDepth> blocks{};
    std::array<iocb*, kAioDepth> pointers{};
    const std::size_t count = transfers.size();
    for (std::size_t i = 0; i < count; ++i) {
        iocb& block = blocks[i];
        // The kernel hands this index back with the completion, which may come in any order.
        block.aio_data = i;
        block.aio_lio_opcode = IOCB_CMD_PWRITE;
        block.aio_fildes = static_cast<std::uint32_t>(_fd.get());
        block.aio_buf = reinterpret_cast<std::uintptr_t>(transfers[i].bytes.data());
        block.aio_nbytes = transfers[i].bytes.size();
        block.aio_offset = static_cast<std::int64_t>(transfers[i].offset);
        pointers[i] = &block;
        // A transfer that is never submitted keeps these zeros, by which writeTogether() knows it
        // as unsent.
        transfers[i].done = 0;
        transfers[i].error = 0;
    }
    const auto context = static_cast<aio_context_t>(_aioContext);
    std::size_t submitted = 0;
    while (submitted < count) {
        // The kernel may take fewer than offered: if it takes 3 of 5, the next call offers the
        // last 2.
        const long issued = ::syscall(SYS_io_submit, context, static_cast<long>(count - submitted),
                                      pointers.data() + submitted);
        if (issued < 0 && errno == EINTR) {
            continue;
        }
        if (issued <= 0) {
            // The rest go one by one after these have finished.
            break;
        }
        submitted += static_cast<std::size_t>(issued);
    }
    std::array<io_event, kAioDepth> events{};
    std::size_t finished = 0;
    while (finished < submitted) {
        // Asks for all the outstanding completions and has no timeout, yet a signal can cut the
        // wait short, hence the loop.
        const long got = ::syscall(SYS_io_getevents, context, static_cast<long>(submitted - finished),
                                   static_cast<long>(kAioDepth), events.data(), nullptr);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Issued transfers cannot be abandoned while the device may still read their
            // memory; this context is broken beyond use.
            std::terminate();
        }
        for (long i = 0; i < got; ++i) {
            IoTransfer& transfer = transfers[static_cast<std::size_t>(events[i].data)];
            // A negative result is the errno with its sign turned: -EIO is stored as EIO.
            if (events[i].res < 0) {
                transfer.error = static_cast<int>(-events[i].res);
            } else {
                transfer.done = static_cast<std::size_t>(events[i].res);
            }
        }
        finished += static_cast<std::size_t>(got);
    }
}

// Tells whether all transfers land on space the file already has. Growing a file or filling a hole
// needs allocation, which can make the submission itself wait. When in doubt the answer is false,
// which only costs the batch.
bool PosixIo::rewritesOnly(std::span<const IoTransfer> transfers) {
    if (_blockDevice) {
        return true;
    }
    struct stat status {};
    if (::fstat(_fd.get(), &status) != 0) {
        return false;
    }
    const auto fileSize = static_cast<std::uint64_t>(status.st_size);
    for (const IoTransfer& transfer : transfers) {
        const std::uint64_t end = transfer.offset + transfer.bytes.size();
        if (end > fileSize) {
            return false;
        }
        // The first hole at or after the offset must lie beyond the transfer. The descriptor's
        // position moves, which no transfer uses.
        const off_t hole = ::lseek(_fd.get(), static_cast<off_t>(transfer.offset), SEEK_HOLE);
        // The end of a file counts as a hole. In a full file of 8192 bytes, 4096 bytes at 4096
        // find the hole at 8192, equal to their end, and pass.
        if (hole < 0 || static_cast<std::uint64_t>(hole) < end) {
            return false;
        }
    }
    return true;
}

void PosixIo::writeTogether(std::span<IoTransfer> transfers) {
    // A single transfer gains nothing from a batch, and Linux AIO on a buffered file generally
    // does its work during the submission.
    if (transfers.size() < 2 || !isDirect() || !rewritesOnly(transfers)) {
        IoBackend::writeTogether(transfers);
        return;
    }
    {
        // Two batches sharing the context could collect each other's completions, whose indexes
        // would then point into the wrong transfers.
        foundation::LeafLock lock(_batchMutex);
        if (!haveAioContext()) {
            IoBackend::writeTogether(transfers);
            return;
        }
        // Each group finishes before the next starts: 70 transfers go as 32, 32 and 6.
        for (std::size_t first = 0; first < transfers.size(); first += kAioDepth) {
            submitTogether(transfers.subspan(first, std::min(kAioDepth, transfers.size() - first)));
        }
    }
    // What the batch left undone goes through write(), which falls back to buffered I/O on a
    // refused alignment and continues partial transfers.
    for (IoTransfer& transfer : transfers) {
        const bool unsent = transfer.error == 0 && transfer.done == 0 && !transfer.bytes.empty();
        const bool refused = transfer.error == EINVAL;
        const bool partial =
            transfer.error == 0 && transfer.done > 0 && transfer.done < transfer.bytes.size();
        if (!unsent && !refused && !partial) {
            continue;
        }
        // If 4096 of 8192 bytes were taken, write() gets the other 4096 at offset + 4096 and done
        // becomes 8192. Unsent and refused transfers start from 0.
        const std::size_t from = partial ? transfer.done : 0;
        try {
            transfer.done = from + write(transfer.offset + from, transfer.bytes.subspan(from));
            transfer.error = 0;
        } catch (const foundation::SystemException& failure) {
            // done keeps its earlier count here, so error must be looked at first.
            transfer.error = failure.getCode();
        }
    }
}

void PosixIo::sync() {
    int result;
    do {
        result = ::fdatasync(_fd.get());
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        throw foundation::SystemException(errno);
    }
}

std::uint64_t PosixIo::size() {
    // For a block device fstat gives no usable size, so the driver is asked.
    if (_blockDevice) {
        std::uint64_t bytes = 0;
        if (::ioctl(_fd.get(), BLKGETSIZE64, &bytes) != 0) {
            throw foundation::SystemException(errno);
        }
        return bytes;
    }
    struct stat status {};
    if (::fstat(_fd.get(), &status) != 0) {
        throw foundation::SystemException(errno);
    }
    return static_cast<std::uint64_t>(status.st_size);
}

// Can drop to 1 during use, once a transfer has fallen back to buffered I/O.
std::size_t PosixIo::alignment() const {
    return isDirect() ? _directAlignment : 1;
}

}  // namespace storage
