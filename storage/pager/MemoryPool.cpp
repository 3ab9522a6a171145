/*
 * Hands out aligned page buffers and keeps returned ones for reuse, with one mutex over the lists
 * and counters. allocate turns the request into a block size and takes a waiting block of exactly
 * that size, or creates one. _sizes remembers the size of each created block, so release finds the
 * right list from the pointer alone.
 */
#include "storage/pager/MemoryPool.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/Exception.h"
#include "foundation/Trace.h"

namespace storage {

MemoryPool::~MemoryPool() {
    // Frees only the blocks waiting in the lists; one still held by a caller is not touched.
    for (auto& [size, blocks] : _free) {
        blocks.forEach([](std::uint8_t* block) { std::free(block); });
    }
}

std::size_t MemoryPool::blockSizeFor(std::size_t size) {
    return size < kMinimumBlockSize ? kMinimumBlockSize : size;
}

std::uint8_t* MemoryPool::create(std::size_t blockSize) {
    void* memory = nullptr;
    // posix_memalign returns its error code instead of setting errno, so the exception takes the
    // returned value.
    if (const int code = ::posix_memalign(&memory, kAlignment, blockSize); code != 0) {
        throw foundation::SystemException(code);
    }
    return static_cast<std::uint8_t*>(memory);
}

std::uint8_t* MemoryPool::allocate(std::size_t size) {
    const std::size_t blockSize = blockSizeFor(size);
    foundation::MutexLock lock(_mutex);
    auto list = _free.find(blockSize);
    if (list != _free.end() && !list->second.empty()) {
        return list->second.pop();
    }
    std::uint8_t* block = create(blockSize);
    // The entry stays when the block is released and reused, because its size never changes.
    _sizes.emplace(block, blockSize);
    ++_blockCount;
    foundation::tracePrintf("MemoryPool::allocate() create new block #%u, %u/%u KB)", _blockCount,
                            static_cast<unsigned>(blockSize / 1024),
                            static_cast<unsigned>(_blockCount * (blockSize / 1024)));
    return block;
}

void MemoryPool::release(std::uint8_t* block) {
    if (block == nullptr) {
        return;
    }
    foundation::MutexLock lock(_mutex);
    const auto size = _sizes.find(block);
    if (size == _sizes.end()) {
        return;
    }
    _free[size->second].push(block);
}

std::uint32_t MemoryPool::blockCount() const {
    foundation::MutexLock lock(_mutex);
    return _blockCount;
}

std::size_t MemoryPool::pooledCount() const {
    foundation::MutexLock lock(_mutex);
    std::size_t count = 0;
    for (const auto& [size, blocks] : _free) {
        count += blocks.size();
    }
    return count;
}

}  // namespace storage
