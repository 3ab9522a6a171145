#include "storage/aio/AIOContext.h"

#include <cerrno>
#include <cstring>

#include "foundation/Trace.h"
#include "storage/aio/IOException.h"
#include "storage/aio/IoBackend.h"

namespace storage {

namespace {

void perform(const AIOControlBlock& block) {
    if (block.handle == nullptr) {
        throw IOException(block.handle, block.offset, block.length, EBADF);
    }
    auto* bytes = static_cast<std::uint8_t*>(block.buffer);
    try {
        if (block.operation == AIOControlBlock::kRead) {
            const std::size_t got = block.handle->read(block.offset, {bytes, block.length});
            if (got < block.length) {
                std::memset(bytes + got, 0, block.length - got);
            }
        } else if (block.operation == AIOControlBlock::kWrite) {
            const std::size_t put = block.handle->write(block.offset, {bytes, block.length});
            if (put != block.length) {
                // The medium reported success for part of the bytes: still a lost write.
                throw IOException(block.handle, block.offset, block.length, EIO);
            }
        } else {
            throw IOException(block.handle, block.offset, block.length, EINVAL);
        }
    } catch (const IOException&) {
        throw;
    } catch (const foundation::SystemException& failure) {
        throw IOException(block.handle, block.offset, block.length, failure.getCode());
    }
}

}  // namespace

void AIOContext::request(std::span<const AIOControlBlock> blocks, bool, foundation::Mutex*) {
    for (const AIOControlBlock& block : blocks) {
        for (;;) {
            try {
                perform(block);
                break;
            } catch (const IOException& failure) {
                // An interrupted transfer is issued again; nothing of it counted.
                if (failure.getCode() != EINTR) {
                    throw;
                }
            }
        }
    }
}

void AIOContext::read(IoBackend* handle, void* buffer, std::uint64_t offset, std::uint32_t length,
                      foundation::Mutex* mutex) {
    AIOControlBlock block;
    block.handle = handle;
    block.operation = AIOControlBlock::kRead;
    block.buffer = buffer;
    block.offset = offset;
    block.length = length;
    request({&block, 1}, true, mutex);
}

void AIOContext::write(IoBackend* handle, const void* buffer, std::uint64_t offset, std::uint32_t length,
                       foundation::Mutex* mutex) {
    AIOControlBlock block;
    block.handle = handle;
    block.operation = AIOControlBlock::kWrite;
    block.buffer = const_cast<void*>(buffer);
    block.offset = offset;
    block.length = length;
    request({&block, 1}, true, mutex);
}

bool AIOContext::isEndOfFile(IoBackend* handle, std::uint64_t offset, std::uint64_t length) {
    try {
        if (handle == nullptr) {
            throw foundation::SystemException(EBADF);
        }
        return handle->size() == offset + length;
    } catch (const foundation::SystemException& failure) {
        foundation::traceObject(&failure);
        return false;
    }
}

}  // namespace storage
