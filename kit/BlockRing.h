#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace netkit {

// A byte ring of blocks whose bytes are copied in and out by their owners while the ring goes on
// serving others: the blocking queue reserves a block under its lock, lets the producer fill it
// outside the lock, and commits it under the lock again; a consumer takes the oldest block, reads
// it outside the lock and releases it. The ring guarantees that
//   - a block's bytes belong to its owner from reserve() to commit() and from takeHead() to
//     releaseHead(): no other block is placed over them and no reader is shown them;
//   - blocks are taken in the order they were reserved, whatever the order of their commits: a
//     committed block behind a reserved one waits for it.
//
// As in RingBuffer, each block is a 32-bit prefix followed by its bytes and never straddles the
// end of the storage; one that does not fit behind the last block is placed at the start, and
// the unused tail is skipped. When the ring holds no block every position returns to 0. The
// prefix holds the block's length and its state (reserved, committed, dropped); only the ring
// reads and writes it, so it is never touched while an owner copies.
//
// The ring takes no lock: its keeper serialises every call. A call against the contract (a block
// that does not fit, a commit of a block that is not reserved, a take of a head that is not
// ready) throws AssertionFailException and changes nothing.
class BlockRing {
public:
    // Bytes of a block's prefix.
    static constexpr std::uint32_t prefixSize = 4;
    // The largest capacity: the prefix's two top bits hold the block's state.
    static constexpr std::uint32_t maxCapacity = std::uint32_t{1} << 30;

    explicit BlockRing(std::uint32_t capacity);
    BlockRing(const BlockRing&) = delete;
    BlockRing& operator=(const BlockRing&) = delete;

    std::uint32_t capacity() const { return _capacity; }
    // Whether reserve() can place a block of length bytes now.
    bool fits(std::uint64_t length) const;

    // Places a block of length bytes behind every other and answers its bytes, which the caller
    // fills before commit(). Readers do not see it until then.
    std::span<std::uint8_t> reserve(std::uint32_t length);
    // Marks a block reserve() answered as filled. Answers true when it is now the oldest block,
    // ready to take (the blocks reserved before it are all gone).
    bool commit(std::span<const std::uint8_t> block);

    // Whether the oldest block is committed and not taken.
    bool headReady() const;
    // The oldest block's bytes, valid until releaseHead(); the block keeps its room until then.
    // headReady() must hold.
    std::span<const std::uint8_t> takeHead();
    // Frees the taken block's room, and that of the dropped blocks behind it.
    void releaseHead();

    // Drops every committed block that is not taken. Reserved blocks stay and are taken once
    // committed; a dropped block keeps its room until the blocks before it are gone.
    void dropCommitted();

    // Blocks holding room: reserved, committed, taken or dropped.
    std::uint32_t blocks() const { return _blocks; }
    // Committed blocks neither taken nor dropped.
    std::uint32_t ready() const { return _ready; }
    bool headTaken() const { return _headTaken; }
    std::uint32_t readPosition() const { return _readPos; }
    std::uint32_t writePosition() const { return _writePos; }

private:
    // Bytes a block, prefix included, can occupy now.
    std::uint32_t room() const;
    std::uint32_t prefixAt(std::uint32_t at) const;
    void setPrefixAt(std::uint32_t at, std::uint32_t prefix);
    // Where the block after the one at `at` starts.
    std::uint32_t after(std::uint32_t at) const;
    // Frees the oldest block's room.
    void advance();
    void releaseDropped();

    const std::uint32_t _capacity;
    // Where readable data ends: the capacity, or where the block before a wrap ended.
    std::uint32_t _end;
    std::uint32_t _readPos = 0;
    std::uint32_t _writePos = 0;
    std::uint32_t _blocks = 0;
    std::uint32_t _ready = 0;
    bool _headTaken = false;
    std::unique_ptr<std::uint8_t[]> _data;
};

}  // namespace netkit
