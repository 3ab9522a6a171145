#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "foundation/thread/Mutex.h"
#include "foundation/thread/ThreadAnnotations.h"
#include "storage/aio/IoBackend.h"

namespace storage {

// A view of a medium that takes writes and never passes one on: each write lands in blocks
// kept in memory, and a read answers those blocks over the medium's own bytes. A repair run
// through it computes what a real repair would keep, and the medium stays as it was.
//
// The medium is borrowed and must outlive the view. Transfers to the medium keep its
// alignment; the view itself takes any. Any thread may call it at once with any other.
class OverlayIo final : public IoBackend {
public:
    explicit OverlayIo(IoBackend& medium);
    ~OverlayIo() override;

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override;
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override;
    // Nothing reaches the medium, so there is nothing to force.
    void sync() override {}
    // The medium's size, or the end of the last block written past it.
    std::uint64_t size() override;
    std::size_t alignment() const override { return _medium.alignment(); }
    const std::string& path() const override { return _medium.path(); }

    // The bytes the writes have taken so far (whole blocks).
    std::size_t keptBytes() const;

private:
    struct FreeDeleter {
        void operator()(std::uint8_t* block) const;
    };
    using Buffer = std::unique_ptr<std::uint8_t, FreeDeleter>;
    // A written block: its bytes, and the sectors the medium could not supply and no write
    // has filled since (bit i: sector i), which read as the medium's failure does.
    struct Block {
        Buffer bytes;
        std::uint8_t unknown = 0;
    };
    static constexpr std::size_t kSectors = 8;

    Buffer newBuffer() const;
    // The block at index for a write of [from, to) within it, read from the medium the first
    // time unless the write fills it whole; a failed read leaves its sectors unknown.
    Block& blockFor(std::uint64_t index, std::size_t from, std::size_t to) REQUIRES(_mutex);
    // The block's sectors in [from, to) that are unknown read again from the medium; throws
    // as the medium does when they still cannot be read.
    void fillUnknown(std::uint64_t index, Block& block, std::size_t from, std::size_t to) REQUIRES(_mutex);
    std::uint8_t sectorsOf(std::size_t from, std::size_t to, bool whollyOnly) const;

    IoBackend& _medium;
    const std::size_t _blockSize;
    mutable foundation::LeafMutex _mutex;
    std::map<std::uint64_t, Block> _blocks GUARDED_BY(_mutex);
    // One past the last byte written, 0 before the first write.
    std::uint64_t _writtenEnd GUARDED_BY(_mutex) = 0;
};

}  // namespace storage
