#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace storage {

// One write of a batch (IoBackend::writeTogether): the bytes and their offset going in; the
// bytes the medium took, or the errno of the failure, coming out.
struct IoTransfer {
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> bytes;
    std::size_t done = 0;
    int error = 0;
};

// One open container file or drive: positional transfers, a data sync, its size and the
// alignment that its transfers need. Every byte the engine moves to or from a storage passes
// one of these, so that tests can serve images from memory, log writes or inject failures.
//
// A failing system call throws foundation::SystemException with its errno; the asynchronous
// I/O context turns it into an IOException that names the transfer.
class IoBackend {
public:
    virtual ~IoBackend() = default;
    IoBackend(const IoBackend&) = delete;
    IoBackend& operator=(const IoBackend&) = delete;

    // Reads up to into.size() bytes at offset and answers how many arrived; fewer only at
    // the end of the data.
    virtual std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) = 0;
    // Writes the bytes at offset and answers how many the medium took; the caller treats
    // fewer than asked as a failure.
    virtual std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) = 0;
    // Writes every transfer, all of them in flight at once where the medium allows: they may
    // reach it in any order, and all have finished when this returns. Each transfer reports
    // its own result, so one that fails does not keep the others from being written; nothing
    // throws for a single transfer. This one writes them one by one in array order, which is
    // one of the orders a batch may take.
    virtual void writeTogether(std::span<IoTransfer> transfers);
    // Forces written data to the medium (fdatasync).
    virtual void sync() = 0;
    // Bytes of the file or device.
    virtual std::uint64_t size() = 0;
    // The offset, length and memory alignment every transfer must keep; 1 when any will do.
    virtual std::size_t alignment() const = 0;
    // The name the backend was opened with, for messages.
    virtual const std::string& path() const = 0;

protected:
    IoBackend() = default;
};

}  // namespace storage
