#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <vector>

#include "foundation/Exception.h"
#include "kit/BlockRing.h"

namespace netkit {
namespace {

void fill(std::span<std::uint8_t> block, std::uint8_t first) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<std::uint8_t>(first + i);
    }
}

bool holds(std::span<const std::uint8_t> block, std::uint8_t first) {
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] != static_cast<std::uint8_t>(first + i)) {
            return false;
        }
    }
    return true;
}

TEST(BlockRing, CommittedBlockBehindAReservedOneWaitsForIt) {
    BlockRing ring(256);
    const std::span<std::uint8_t> first = ring.reserve(10);
    const std::span<std::uint8_t> second = ring.reserve(20);
    fill(second, 2);
    EXPECT_FALSE(ring.commit(second));
    EXPECT_FALSE(ring.headReady()) << "the older block is still being copied";
    EXPECT_EQ(ring.ready(), 1u);
    fill(first, 1);
    EXPECT_TRUE(ring.commit(first)) << "the oldest block became ready";
    ASSERT_TRUE(ring.headReady());
    std::span<const std::uint8_t> taken = ring.takeHead();
    EXPECT_EQ(taken.size(), 10u);
    EXPECT_TRUE(holds(taken, 1));
    EXPECT_FALSE(ring.headReady()) << "one take at a time";
    ring.releaseHead();
    taken = ring.takeHead();
    EXPECT_EQ(taken.size(), 20u);
    EXPECT_TRUE(holds(taken, 2));
    ring.releaseHead();
    EXPECT_EQ(ring.blocks(), 0u);
    EXPECT_EQ(ring.writePosition(), 0u);
}

// A 64-byte ring: the third block does not fit behind the second and goes to the start, but
// only once the first block's reader has released it.
TEST(BlockRing, BlockWrapsToTheStartOnlyOverReleasedRoom) {
    BlockRing ring(64);
    const std::span<std::uint8_t> a = ring.reserve(20);
    fill(a, 10);
    ring.commit(a);
    const std::span<std::uint8_t> b = ring.reserve(20);
    const std::span<const std::uint8_t> taken = ring.takeHead();
    EXPECT_FALSE(ring.fits(20)) << "16 bytes behind b, and a is being read";
    ring.releaseHead();
    EXPECT_EQ(ring.readPosition(), 24u);
    ASSERT_TRUE(ring.fits(20));
    const std::span<std::uint8_t> c = ring.reserve(20);
    EXPECT_EQ(c.data(), taken.data()) << "placed over the released block at the start";
    EXPECT_EQ(ring.writePosition(), 24u);
    EXPECT_FALSE(ring.fits(0)) << "full up to the block still being copied";
    fill(c, 30);
    EXPECT_FALSE(ring.commit(c));
    fill(b, 20);
    EXPECT_TRUE(ring.commit(b));
    EXPECT_TRUE(holds(ring.takeHead(), 20));
    ring.releaseHead();
    EXPECT_EQ(ring.readPosition(), 0u) << "the unused tail is skipped";
    EXPECT_TRUE(holds(ring.takeHead(), 30));
    ring.releaseHead();
    EXPECT_EQ(ring.blocks(), 0u);
}

TEST(BlockRing, DropKeepsTheBlocksBeingCopiedAndFreesWhatItCan) {
    BlockRing ring(256);
    const std::span<std::uint8_t> a = ring.reserve(10);
    ring.commit(a);
    const std::span<std::uint8_t> b = ring.reserve(10);
    const std::span<std::uint8_t> c = ring.reserve(10);
    ring.commit(c);
    const std::span<std::uint8_t> d = ring.reserve(10);
    fill(d, 4);
    ring.commit(d);
    ring.takeHead();  // a

    ring.dropCommitted();
    EXPECT_EQ(ring.ready(), 0u);
    EXPECT_EQ(ring.blocks(), 4u) << "a is being read, b copied; c and d wait behind them";
    ring.releaseHead();
    EXPECT_EQ(ring.blocks(), 3u) << "b is still being copied";
    fill(b, 2);
    EXPECT_TRUE(ring.commit(b));
    EXPECT_TRUE(holds(ring.takeHead(), 2));
    ring.releaseHead();
    EXPECT_EQ(ring.blocks(), 0u) << "the dropped c and d went with b";

    // Nothing being copied: a drop empties the ring at once.
    const std::span<std::uint8_t> e = ring.reserve(10);
    ring.commit(e);
    ring.dropCommitted();
    EXPECT_EQ(ring.blocks(), 0u);
    EXPECT_EQ(ring.writePosition(), 0u);
}

TEST(BlockRing, CallsAgainstTheContractThrowAndChangeNothing) {
    EXPECT_THROW(BlockRing(BlockRing::maxCapacity + 1), foundation::AssertionFailException);
    BlockRing ring(64);
    EXPECT_THROW(ring.reserve(61), foundation::AssertionFailException);
    EXPECT_THROW(ring.takeHead(), foundation::AssertionFailException);
    EXPECT_THROW(ring.releaseHead(), foundation::AssertionFailException);
    const std::span<std::uint8_t> a = ring.reserve(8);
    std::uint8_t elsewhere[8] = {};
    EXPECT_THROW(ring.commit(elsewhere), foundation::AssertionFailException);
    EXPECT_THROW(ring.commit(a.first(4)), foundation::AssertionFailException);
    ring.commit(a);
    EXPECT_THROW(ring.commit(a), foundation::AssertionFailException) << "committed twice";
    EXPECT_EQ(ring.blocks(), 1u);
    EXPECT_EQ(ring.ready(), 1u);
}

// Random reserves, commits in any order, takes, releases and drops against a model: every live
// block keeps its bytes (no block is placed over another, across every wrap), blocks are taken
// in the order they were reserved, and the ring's counts follow the model's.
TEST(BlockRing, RandomUseAgainstAModelKeepsEveryBlockIntactAndInOrder) {
    enum class State { reserved, committed, dropped };
    struct Block {
        std::uint32_t id;
        std::span<std::uint8_t> bytes;
        State state;
    };
    for (const std::uint32_t capacity : {64u, 100u, 257u, 4096u}) {
        SCOPED_TRACE(capacity);
        BlockRing ring(capacity);
        std::deque<Block> model;  // in reservation order; the front is the ring's head
        bool headTaken = false;
        std::uint32_t nextId = 0;
        std::mt19937 rng(capacity);
        std::uint64_t wraps = 0;
        std::uint32_t lastWrite = 0;
        for (int step = 0; step < 50000; ++step) {
            switch (rng() % 6) {
                case 0:
                case 1: {
                    const std::uint32_t length = rng() % (capacity / 3);
                    if (!ring.fits(length)) {
                        ASSERT_FALSE(model.empty()) << "an empty ring fits a third of itself";
                        break;
                    }
                    const std::span<std::uint8_t> bytes = ring.reserve(length);
                    fill(bytes, static_cast<std::uint8_t>(nextId * 7));
                    model.push_back({nextId++, bytes, State::reserved});
                    wraps += ring.writePosition() < lastWrite;
                    lastWrite = ring.writePosition();
                    break;
                }
                case 2: {
                    std::vector<std::size_t> reserved;
                    for (std::size_t i = 0; i < model.size(); ++i) {
                        if (model[i].state == State::reserved) {
                            reserved.push_back(i);
                        }
                    }
                    if (reserved.empty()) {
                        break;
                    }
                    const std::size_t i = reserved[rng() % reserved.size()];
                    ASSERT_EQ(ring.commit(model[i].bytes), i == 0);
                    model[i].state = State::committed;
                    break;
                }
                case 3: {
                    const bool ready =
                        !model.empty() && !headTaken && model.front().state == State::committed;
                    ASSERT_EQ(ring.headReady(), ready);
                    if (ready) {
                        const std::span<const std::uint8_t> taken = ring.takeHead();
                        ASSERT_EQ(taken.data(), model.front().bytes.data()) << "block " << model.front().id;
                        ASSERT_EQ(taken.size(), model.front().bytes.size());
                        headTaken = true;
                    }
                    break;
                }
                case 4:
                    if (headTaken) {
                        ring.releaseHead();
                        headTaken = false;
                        model.pop_front();
                        while (!model.empty() && model.front().state == State::dropped) {
                            model.pop_front();
                        }
                    }
                    break;
                default:
                    if (rng() % 20 == 0) {
                        ring.dropCommitted();
                        for (std::size_t i = headTaken ? 1 : 0; i < model.size(); ++i) {
                            if (model[i].state == State::committed) {
                                model[i].state = State::dropped;
                            }
                        }
                        while (!headTaken && !model.empty() && model.front().state == State::dropped) {
                            model.pop_front();
                        }
                    }
                    break;
            }
            ASSERT_EQ(ring.blocks(), model.size()) << "step " << step;
            const auto ready = static_cast<std::uint32_t>(std::count_if(
                model.begin(), model.end(), [](const Block& b) { return b.state == State::committed; }));
            ASSERT_EQ(ring.ready(), ready - (headTaken ? 1 : 0)) << "step " << step;
            for (const Block& block : model) {
                ASSERT_TRUE(holds(block.bytes, static_cast<std::uint8_t>(block.id * 7)))
                    << "block " << block.id << " overwritten at step " << step;
            }
        }
        EXPECT_GT(wraps, 100u) << "the walk wraps the ring often";
    }
}

}  // namespace
}  // namespace netkit
