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
// one first-in first-out list per block size, so a request is never served by a smaller block
// and blocks come back in the order they were returned. Blocks are never given back to the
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
    // The returned blocks of one size, oldest first, in a ring that only grows: taking and
    // returning blocks in steady state allocates nothing (a deque would, at each of its nodes).
    class BlockQueue {
    public:
        bool empty() const { return _count == 0; }
        std::size_t size() const { return _count; }
        void push(std::uint8_t* block);
        std::uint8_t* pop();
        template <typename Visit>
        void forEach(Visit visit) const {
            for (std::size_t i = 0; i < _count; ++i) {
                visit(_slots[(_head + i) % _slots.size()]);
            }
        }

    private:
        std::vector<std::uint8_t*> _slots;
        std::size_t _head = 0;
        std::size_t _count = 0;
    };

    friend MemoryPool& foundation::getInstance<MemoryPool>();
    MemoryPool() = default;
    static std::size_t blockSizeFor(std::size_t size);
    std::uint8_t* create(std::size_t blockSize);

    mutable foundation::Mutex _mutex;
    std::map<std::size_t, BlockQueue> _free;
    std::unordered_map<const std::uint8_t*, std::size_t> _sizes;
    std::uint32_t _blockCount = 0;
};

}  // namespace storage
