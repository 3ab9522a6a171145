#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"

namespace storage {

// The process-wide pool of page buffers. Blocks are 4096-aligned (as direct I/O needs) and at
// least 0x80000 bytes; a larger request gets a block of its own size. Returned blocks wait in
// one list per block size, so a request is never served by a smaller block, and the block
// returned last is handed out first: its memory is the likeliest to be in the processor's
// caches and mapped for the device still (a reader cycling through every pooled block read
// pages up to a fifth slower than one reusing a few). Blocks are never given back to the
// system while the process runs; the pooled ones are freed with the singletons at exit.
class MemoryPool final : public foundation::ISingleton {
public:
    static constexpr std::size_t kMinimumBlockSize = 0x80000;
    static constexpr std::size_t kAlignment = 4096;

    static MemoryPool& instance() { return foundation::getInstance<MemoryPool>(); }
    ~MemoryPool() override;

    // A block of at least size bytes; its content is whatever it held. Throws
    // foundation::SystemException when no memory can be had.
    std::uint8_t* allocate(std::size_t size);
    // Takes back a block this pool handed out; other pointers are ignored.
    void release(std::uint8_t* block);

    // Blocks created so far, and blocks waiting in the pool.
    std::uint32_t blockCount() const;
    std::size_t pooledCount() const;

private:
    // The returned blocks of one size, newest last, in a stack that only grows: taking and
    // returning blocks in steady state allocates nothing.
    class BlockQueue {
    public:
        bool empty() const { return _blocks.empty(); }
        std::size_t size() const { return _blocks.size(); }
        void push(std::uint8_t* block) { _blocks.push_back(block); }
        std::uint8_t* pop() {
            std::uint8_t* block = _blocks.back();
            _blocks.pop_back();
            return block;
        }
        template <typename Visit>
        void forEach(Visit visit) const {
            for (std::uint8_t* block : _blocks) {
                visit(block);
            }
        }

    private:
        std::vector<std::uint8_t*> _blocks;
    };

    friend MemoryPool& foundation::getInstance<MemoryPool>();
    MemoryPool() = default;
    static std::size_t blockSizeFor(std::size_t size);
    std::uint8_t* create(std::size_t blockSize);

    mutable foundation::Mutex _mutex;
    std::map<std::size_t, BlockQueue> _free GUARDED_BY(_mutex);
    std::unordered_map<const std::uint8_t*, std::size_t> _sizes GUARDED_BY(_mutex);
    std::uint32_t _blockCount GUARDED_BY(_mutex) = 0;
};

}  // namespace storage
