/*
 * Keeps blocks of varying length in one fixed byte array by moving a read and a write position
 * around it, with each block's state packed above its length in the prefix. A block is reserved at
 * the write position, committed by its owner, then taken and released at the read position. Room
 * is freed only at the read position, so a block dropped further back is just marked until the
 * read position reaches it.
 */
#include "kit/BlockRing.h"

#include <algorithm>
#include <cstring>

#include "foundation/Exception.h"

namespace netkit {

namespace {

// The mask covers bits 0 to 29 and leaves two for the state: a reserved block of 5 bytes has the
// prefix 0x40000005.
constexpr std::uint32_t kLengthMask = BlockRing::maxCapacity - 1;
constexpr std::uint32_t kStateMask = ~kLengthMask;
constexpr std::uint32_t kCommitted = 0;
constexpr std::uint32_t kReserved = std::uint32_t{1} << 30;
constexpr std::uint32_t kDropped = std::uint32_t{2} << 30;

// Called from the first initialiser, so an excessive capacity throws before any storage is
// allocated.
std::uint32_t checkedCapacity(std::uint32_t capacity) {
    if (capacity > BlockRing::maxCapacity) {
        throw foundation::AssertionFailException("a block ring's capacity leaves the prefix its state bits");
    }
    return capacity;
}

}  // namespace

BlockRing::BlockRing(std::uint32_t capacity)
    : _capacity(checkedCapacity(capacity)),
      _end(capacity),
      _data(std::make_unique_for_overwrite<std::uint8_t[]>(capacity)) {}

std::uint32_t BlockRing::room() const {
    if (_blocks == 0) {
        return _capacity;
    }
    if (_readPos < _writePos) {
        // The larger free piece counts, not the sum, since a block is never split: with capacity
        // 100, read 20 and write 90, the pieces are 10 and 20.
        return std::max(_capacity - _writePos, _readPos);
    }
    // Equal positions while blocks exist mean a full ring, giving 0.
    return _readPos - _writePos;
}

bool BlockRing::fits(std::uint64_t length) const {
    const std::uint32_t bytes = room();
    // The first test keeps the unsigned subtraction from wrapping when under 4 bytes are free.
    return bytes >= prefixSize && length <= bytes - prefixSize;
}

std::uint32_t BlockRing::prefixAt(std::uint32_t at) const {
    // A prefix sits wherever the block before it ended, so it is copied, not read through a
    // pointer that may be unaligned.
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, _data.get() + at, prefixSize);
    return prefix;
}

void BlockRing::setPrefixAt(std::uint32_t at, std::uint32_t prefix) {
    std::memcpy(_data.get() + at, &prefix, prefixSize);
}

std::uint32_t BlockRing::after(std::uint32_t at) const {
    const std::uint32_t next = at + prefixSize + (prefixAt(at) & kLengthMask);
    // A block ending where readable data ends is followed by the one at the start (or, for the
    // newest block, by where the next will go, which is 0 as well then).
    return next == _end || next == _capacity ? 0 : next;
}

std::span<std::uint8_t> BlockRing::reserve(std::uint32_t length) {
    if (!fits(length)) {
        throw foundation::AssertionFailException("a block ring reservation fits its free room");
    }
    // After a wrap the free room is one gap, already measured by fits(), and _end must keep its
    // mark. Otherwise, with capacity 100, read 20 and write 90, a length of 10 needs 14 bytes:
    // _end becomes 90 and the block starts at 0.
    if (_blocks > 0 && _readPos < _writePos && _capacity - _writePos < std::uint64_t{length} + prefixSize) {
        // Not enough room behind the newest block: the readable data ends here.
        _end = _writePos;
        _writePos = 0;
    }
    const std::uint32_t at = _writePos;
    setPrefixAt(at, length | kReserved);
    _writePos += prefixSize + length;
    if (_writePos == _capacity) {
        _writePos = 0;
    }
    ++_blocks;
    return {_data.get() + at + prefixSize, length};
}

bool BlockRing::commit(std::span<const std::uint8_t> block) {
    const std::uint8_t* const base = _data.get();
    // The upper bound is included because an empty block may have its prefix in the last 4 bytes.
    if (block.data() < base + prefixSize || block.data() > base + _capacity) {
        throw foundation::AssertionFailException("a committed block lies in its ring");
    }
    const auto at = static_cast<std::uint32_t>(block.data() - base - prefixSize);
    const std::uint32_t prefix = prefixAt(at);
    if ((prefix & kStateMask) != kReserved || (prefix & kLengthMask) != block.size()) {
        throw foundation::AssertionFailException("a committed block is one the ring reserved");
    }
    setPrefixAt(at, (prefix & kLengthMask) | kCommitted);
    ++_ready;
    // A reserved block is never taken, so a reserved head is not taken either.
    return at == _readPos;
}

bool BlockRing::headReady() const {
    return _blocks > 0 && !_headTaken && (prefixAt(_readPos) & kStateMask) == kCommitted;
}

std::span<const std::uint8_t> BlockRing::takeHead() {
    if (!headReady()) {
        throw foundation::AssertionFailException("a block ring's taken head is committed and not taken");
    }
    // The prefix still says committed, so this flag alone tells a taken head from a ready one.
    _headTaken = true;
    --_ready;
    return {_data.get() + _readPos + prefixSize, prefixAt(_readPos) & kLengthMask};
}

void BlockRing::releaseHead() {
    if (!_headTaken) {
        throw foundation::AssertionFailException("a block ring's released head was taken");
    }
    _headTaken = false;
    advance();
    releaseDropped();
}

void BlockRing::advance() {
    _readPos += prefixSize + (prefixAt(_readPos) & kLengthMask);
    if (_readPos == _end) {
        _readPos = 0;
        _end = _capacity;
    }
    // room() offers an empty ring's whole capacity, which is true only if the next block starts at
    // 0.
    if (--_blocks == 0) {
        _readPos = 0;
        _writePos = 0;
        _end = _capacity;
    }
}

void BlockRing::releaseDropped() {
    while (_blocks > 0 && (prefixAt(_readPos) & kStateMask) == kDropped) {
        advance();
    }
}

void BlockRing::dropCommitted() {
    std::uint32_t at = _readPos;
    // Counted by blocks, as equal positions cannot tell a full ring from an empty one.
    for (std::uint32_t i = 0; i < _blocks; ++i, at = after(at)) {
        const std::uint32_t prefix = prefixAt(at);
        if ((prefix & kStateMask) == kCommitted && !(i == 0 && _headTaken)) {
            setPrefixAt(at, (prefix & kLengthMask) | kDropped);
            --_ready;
        }
    }
    // Behind a taken head the dropped blocks wait for releaseHead().
    if (!_headTaken) {
        releaseDropped();
    }
}

}  // namespace netkit
