/*
 * Keeps written data in memory blocks laid over a borrowed medium. write() cuts its range at block
 * borders, gets each block from blockFor(), which first loads the medium's bytes around a partial
 * write, and copies the new bytes in. read() answers kept blocks from memory and asks the medium
 * for the runs between them. Sectors whose load failed are marked unknown, and fillUnknown() asks
 * for them again when a read touches them. One mutex guards the block map and the written end, and
 * is held across the medium's transfers too.
 */
#include "storage/aio/OverlayIo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/Exception.h"

namespace storage {

namespace {

constexpr std::size_t kSmallestBlock = 4096;

}  // namespace

void OverlayIo::FreeDeleter::operator()(std::uint8_t* block) const {
    std::free(block);
}

// One number serves as block size, transfer length and memory alignment: a medium alignment of 512
// gives 4096, one of 8192 gives 8192. posix_memalign needs it to be a power of two.
OverlayIo::OverlayIo(IoBackend& medium)
    : _medium(medium), _blockSize(std::max(kSmallestBlock, medium.alignment())) {}

OverlayIo::~OverlayIo() = default;

// The memory comes back uninitialised, so the callers must zero or fill all of it.
OverlayIo::Buffer OverlayIo::newBuffer() const {
    void* memory = nullptr;
    // Aligned as the medium's own transfers must be (direct I/O).
    if (const int code = ::posix_memalign(&memory, _blockSize, _blockSize); code != 0) {
        throw foundation::SystemException(code);
    }
    return Buffer(static_cast<std::uint8_t*>(memory));
}

// With 4096-byte blocks a sector is 512 bytes. The range [100, 1024) touches sectors 0 and 1, mask
// 0x03, but covers only sector 1 whole, mask 0x02.
std::uint8_t OverlayIo::sectorsOf(std::size_t from, std::size_t to, bool whollyOnly) const {
    const std::size_t sector = _blockSize / kSectors;
    std::uint8_t mask = 0;
    for (std::size_t i = 0; i < kSectors; ++i) {
        const std::size_t start = i * sector;
        const std::size_t end = start + sector;
        const bool touched = whollyOnly ? from <= start && end <= to : from < end && start < to;
        if (touched) {
            mask = static_cast<std::uint8_t>(mask | (1u << i));
        }
    }
    return mask;
}

OverlayIo::Block& OverlayIo::blockFor(std::uint64_t index, std::size_t from, std::size_t to) {
    if (const auto found = _blocks.find(index); found != _blocks.end()) {
        return found->second;
    }
    Block block{newBuffer(), 0};
    std::memset(block.bytes.get(), 0, _blockSize);
    // A block the write fills whole never asks the medium, which may fail to read it: a repair
    // rewrites the pages it cannot read.
    if (from != 0 || to != _blockSize) {
        try {
            const std::size_t got = _medium.read(index * _blockSize, {block.bytes.get(), _blockSize});
            // Past the medium's end the block starts as zeros, as a read there answers.
            std::memset(block.bytes.get() + got, 0, _blockSize - got);
        } catch (const foundation::SystemException&) {
            // The block was asked for in one read, so a failure does not tell which sector is bad:
            // all eight are marked. The write itself still goes on.
            block.unknown = static_cast<std::uint8_t>((1u << kSectors) - 1);
        }
    }
    // Inserted only once it is set up, so a failed allocation leaves no entry behind.
    return _blocks.emplace(index, std::move(block)).first->second;
}

void OverlayIo::fillUnknown(std::uint64_t index, Block& block, std::size_t from, std::size_t to) {
    const std::uint8_t wanted = static_cast<std::uint8_t>(block.unknown & sectorsOf(from, to, false));
    if (wanted == 0) {
        return;
    }
    Buffer again = newBuffer();
    // A failure here throws before the block or its mask has changed, so a later read can try
    // again.
    const std::size_t got = _medium.read(index * _blockSize, {again.get(), _blockSize});
    std::memset(again.get() + got, 0, _blockSize - got);
    const std::size_t sector = _blockSize / kSectors;
    for (std::size_t i = 0; i < kSectors; ++i) {
        if ((block.unknown & (1u << i)) != 0) {
            std::memcpy(block.bytes.get() + i * sector, again.get() + i * sector, sector);
        }
    }
    block.unknown = 0;
}

std::size_t OverlayIo::write(std::uint64_t offset, std::span<const std::uint8_t> from) {
    foundation::LeafLock lock(_mutex);
    std::size_t done = 0;
    while (done < from.size()) {
        const std::uint64_t at = offset + done;
        const std::uint64_t index = at / _blockSize;
        const std::size_t within = static_cast<std::size_t>(at % _blockSize);
        // For 200 bytes at offset 4000 with 4096-byte blocks, the first pass puts 96 bytes at 4000
        // in block 0 and the second 104 bytes at the start of block 1.
        const std::size_t length = std::min(_blockSize - within, from.size() - done);
        Block& block = blockFor(index, within, within + length);
        std::memcpy(block.bytes.get() + within, from.data() + done, length);
        block.unknown = static_cast<std::uint8_t>(block.unknown & ~sectorsOf(within, within + length, true));
        done += length;
    }
    _writtenEnd = std::max(_writtenEnd, offset + from.size());
    return done;
}

std::size_t OverlayIo::read(std::uint64_t offset, std::span<std::uint8_t> into) {
    foundation::LeafLock lock(_mutex);
    if (_blocks.empty()) {
        return _medium.read(offset, into);
    }
    const std::uint64_t end = offset + into.size();
    // Block by block: a written block answers from memory, and the medium is asked only for
    // the runs between them (a page the repair rewrote is read back even where the medium fails).
    std::uint64_t at = offset;
    while (at < end) {
        const std::uint64_t index = at / _blockSize;
        const std::uint64_t blockStart = index * _blockSize;
        if (const auto found = _blocks.find(index); found != _blocks.end()) {
            const std::uint64_t to = std::min(blockStart + _blockSize, end);
            const auto from = static_cast<std::size_t>(at - blockStart);
            fillUnknown(index, found->second, from, static_cast<std::size_t>(to - blockStart));
            std::memcpy(into.data() + (at - offset), found->second.bytes.get() + from,
                        static_cast<std::size_t>(to - at));
            at = to;
            continue;
        }
        // The block at index is not kept, so this finds the next kept one, where the run must
        // stop. With blocks 0 and 5 kept, a run from 4096 ends at 20480 at the latest.
        const auto next = _blocks.upper_bound(index);
        const std::uint64_t to = next == _blocks.end() ? end : std::min(end, next->first * _blockSize);
        const std::span<std::uint8_t> run =
            into.subspan(static_cast<std::size_t>(at - offset), static_cast<std::size_t>(to - at));
        const std::size_t got = _medium.read(at, run);
        // Past the medium's end, bytes no write reached read as zeros.
        std::memset(run.data() + got, 0, run.size() - got);
        at = to;
    }
    if (end <= _writtenEnd) {
        return into.size();
    }
    const std::uint64_t dataEnd = std::max(_medium.size(), _writtenEnd);
    // The count stops at the end of the data although the whole buffer was filled. With a medium
    // of 1000 bytes and a written end of 5000, reading 8192 bytes at 4096 answers 904.
    return dataEnd <= offset ? 0 : static_cast<std::size_t>(std::min(end, dataEnd) - offset);
}

std::uint64_t OverlayIo::size() {
    foundation::LeafLock lock(_mutex);
    return std::max(_medium.size(), _writtenEnd);
}

std::size_t OverlayIo::keptBytes() const {
    foundation::LeafLock lock(_mutex);
    // Counts memory, not bytes written: a single byte in a new block adds a whole block.
    return _blocks.size() * _blockSize;
}

}  // namespace storage
