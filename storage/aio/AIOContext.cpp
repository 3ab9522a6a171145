#include "storage/aio/AIOContext.h"

#include <cerrno>
#include <cstring>
#include <vector>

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

void performUntilNotInterrupted(const AIOControlBlock& block) {
    for (;;) {
        try {
            perform(block);
            return;
        } catch (const IOException& failure) {
            // An interrupted transfer is issued again; nothing of it counted.
            if (failure.getCode() != EINTR) {
                throw;
            }
        }
    }
}

// The companions this thread's next write carries.
thread_local AIOContext::Companions* pendingCompanions = nullptr;

void performTogether(std::span<const AIOControlBlock> blocks) {
    for (const AIOControlBlock& block : blocks) {
        if (block.handle == nullptr) {
            throw IOException(block.handle, block.offset, block.length, EBADF);
        }
        if (block.operation != AIOControlBlock::kWrite) {
            throw IOException(block.handle, block.offset, block.length, EINVAL);
        }
    }
    std::vector<IoTransfer> transfers(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        transfers[i].offset = blocks[i].offset;
        transfers[i].bytes = {static_cast<const std::uint8_t*>(blocks[i].buffer), blocks[i].length};
    }
    // One batch per handle; a transaction's writes nearly always share one.
    std::vector<bool> sent(blocks.size(), false);
    for (std::size_t first = 0; first < blocks.size(); ++first) {
        if (sent[first]) {
            continue;
        }
        IoBackend* handle = blocks[first].handle;
        std::vector<IoTransfer> batch;
        std::vector<std::size_t> places;
        for (std::size_t i = first; i < blocks.size(); ++i) {
            if (!sent[i] && blocks[i].handle == handle) {
                batch.push_back(transfers[i]);
                places.push_back(i);
                sent[i] = true;
            }
        }
        handle->writeTogether(batch);
        for (std::size_t i = 0; i < places.size(); ++i) {
            transfers[places[i]] = batch[i];
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const AIOControlBlock& block = blocks[i];
        if (transfers[i].error == EINTR) {
            performUntilNotInterrupted(block);
            continue;
        }
        if (transfers[i].error != 0) {
            throw IOException(block.handle, block.offset, block.length, transfers[i].error);
        }
        if (transfers[i].done != block.length) {
            // The medium reported success for part of the bytes: still a lost write.
            throw IOException(block.handle, block.offset, block.length, EIO);
        }
    }
}

}  // namespace

std::vector<AIOControlBlock> AIOContext::takePendingCompanions() {
    Companions* companions = pendingCompanions;
    if (companions == nullptr || companions->_issued) {
        return {};
    }
    companions->_issued = true;
    return std::move(companions->_blocks);
}

AIOContext::Companions::Companions(std::vector<AIOControlBlock> blocks) : _blocks(std::move(blocks)) {
    _issued = _blocks.empty();
    _previous = pendingCompanions;
    pendingCompanions = this;
}

AIOContext::Companions::~Companions() {
    pendingCompanions = _previous;
}

void AIOContext::Companions::issue() {
    if (_issued) {
        return;
    }
    _issued = true;
    const std::vector<AIOControlBlock> blocks = std::move(_blocks);
    performTogether(blocks);
}

void AIOContext::issuePendingCompanions() {
    const std::vector<AIOControlBlock> blocks = takePendingCompanions();
    if (!blocks.empty()) {
        performTogether(blocks);
    }
}

void AIOContext::requestTogether(std::span<const AIOControlBlock> blocks) {
    if (!blocks.empty()) {
        performTogether(blocks);
    }
}

void AIOContext::request(std::span<const AIOControlBlock> blocks, bool, foundation::Mutex*) {
    if (!blocks.empty() && blocks.front().operation == AIOControlBlock::kWrite) {
        std::vector<AIOControlBlock> carried = takePendingCompanions();
        if (!carried.empty()) {
            // The carrier first: a backend that writes a batch one by one keeps the order the
            // writes had before, with the companions after it.
            carried.insert(carried.begin(), blocks.front());
            performTogether(carried);
            blocks = blocks.subspan(1);
        }
    }
    for (const AIOControlBlock& block : blocks) {
        performUntilNotInterrupted(block);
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
