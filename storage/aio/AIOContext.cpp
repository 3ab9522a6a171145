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
                // Short of the end of the data the medium lost bytes it holds. Past the end there
                // is nothing to lose: a new or growing container reads as zeros there.
                if (block.offset + got < block.handle->size()) {
                    throw IOException(block.handle, block.offset, block.length, EIO);
                }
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

// What performTogether works in, kept per thread so that a batch in steady state allocates
// nothing; nothing it calls comes back into it.
struct TogetherScratch {
    std::vector<IoTransfer> transfers;
    std::vector<IoTransfer> batch;
    std::vector<std::size_t> places;
    std::vector<std::uint8_t> sent;
};

thread_local TogetherScratch together;

// The carrier, when there is one, comes first and the blocks after it.
void performTogether(const AIOControlBlock* carrier, std::span<const AIOControlBlock> rest) {
    const std::size_t count = rest.size() + (carrier != nullptr ? 1 : 0);
    const auto blockAt = [&](std::size_t i) -> const AIOControlBlock& {
        if (carrier == nullptr) {
            return rest[i];
        }
        return i == 0 ? *carrier : rest[i - 1];
    };
    for (std::size_t i = 0; i < count; ++i) {
        const AIOControlBlock& block = blockAt(i);
        if (block.handle == nullptr) {
            throw IOException(block.handle, block.offset, block.length, EBADF);
        }
        if (block.operation != AIOControlBlock::kWrite) {
            throw IOException(block.handle, block.offset, block.length, EINVAL);
        }
    }
    std::vector<IoTransfer>& transfers = together.transfers;
    transfers.assign(count, IoTransfer{});
    for (std::size_t i = 0; i < count; ++i) {
        const AIOControlBlock& block = blockAt(i);
        transfers[i].offset = block.offset;
        transfers[i].bytes = {static_cast<const std::uint8_t*>(block.buffer), block.length};
    }
    // One batch per handle; a transaction's writes nearly always share one.
    std::vector<std::uint8_t>& sent = together.sent;
    sent.assign(count, 0);
    for (std::size_t first = 0; first < count; ++first) {
        if (sent[first] != 0) {
            continue;
        }
        IoBackend* handle = blockAt(first).handle;
        std::vector<IoTransfer>& batch = together.batch;
        std::vector<std::size_t>& places = together.places;
        batch.clear();
        places.clear();
        for (std::size_t i = first; i < count; ++i) {
            if (sent[i] == 0 && blockAt(i).handle == handle) {
                batch.push_back(transfers[i]);
                places.push_back(i);
                sent[i] = 1;
            }
        }
        handle->writeTogether(batch);
        for (std::size_t i = 0; i < places.size(); ++i) {
            transfers[places[i]] = batch[i];
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const AIOControlBlock& block = blockAt(i);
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

std::span<const AIOControlBlock> AIOContext::takePendingCompanions() {
    Companions* companions = pendingCompanions;
    if (companions == nullptr || companions->_issued) {
        return {};
    }
    companions->_issued = true;
    return companions->_blocks;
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
    performTogether(nullptr, _blocks);
}

std::vector<AIOControlBlock> AIOContext::Companions::takeBlocks() {
    _issued = true;
    _blocks.clear();
    return std::move(_blocks);
}

void AIOContext::issuePendingCompanions() {
    const std::span<const AIOControlBlock> blocks = takePendingCompanions();
    if (!blocks.empty()) {
        performTogether(nullptr, blocks);
    }
}

void AIOContext::requestTogether(std::span<const AIOControlBlock> blocks) {
    if (!blocks.empty()) {
        performTogether(nullptr, blocks);
    }
}

void AIOContext::request(std::span<const AIOControlBlock> blocks, bool, foundation::Mutex*) {
    if (!blocks.empty() && blocks.front().operation == AIOControlBlock::kWrite) {
        const std::span<const AIOControlBlock> carried = takePendingCompanions();
        if (!carried.empty()) {
            // The carrier first: a backend that writes a batch one by one keeps the order the
            // writes had before, with the companions after it.
            performTogether(&blocks.front(), carried);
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
