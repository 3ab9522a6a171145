/*
 * Exercises a ring of byte messages through its public calls and checks both the bytes a reader
 * gets and the ring's position numbers. Each message takes its own bytes plus four for its length
 * in one unbroken run, so the expected positions count four extra bytes per message. The
 * hand-worked cases fix exact positions for wrapping, refusal and reset, while the last test
 * compares long random traffic with a plain queue.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <span>
#include <vector>

#include "foundation/Exception.h"
#include "kit/RingBuffer.h"

namespace netkit {
namespace {

std::vector<std::uint8_t> bytes(std::size_t length, std::uint8_t first) {
    std::vector<std::uint8_t> data(length);
    for (std::size_t i = 0; i < length; ++i) {
        data[i] = static_cast<std::uint8_t>(first + i);
    }
    return data;
}

std::vector<std::uint8_t> peeked(const RingBuffer& ring) {
    const auto message = ring.peek();
    return {message.begin(), message.end()};
}

// A copy of the ring's state, so a test can keep the numbers from before a refused call and
// compare them afterwards. The tests initialise it by member order, so reordering the members
// changes what their numbers mean.
struct Positions {
    std::uint32_t readPos, writePos, end, count, freeRoom;
    bool operator==(const Positions&) const = default;
};

Positions positionsOf(const RingBuffer& ring) {
    return {ring.readPosition(), ring.writePosition(), ring.end(), ring.count(), ring.freeRoom()};
}

void PrintTo(const Positions& p, std::ostream* out) {
    *out << "{read " << p.readPos << ", write " << p.writePos << ", end " << p.end << ", count " << p.count
         << ", free " << p.freeRoom << "}";
}

TEST(RingBuffer, SixteenBytesHoldOneTwelveByteMessage) {
    RingBuffer ring(16);
    EXPECT_EQ(ring.freeRoom(), 12u);
    EXPECT_TRUE(ring.isEmpty());
    ring.writeOne(bytes(12, 1));
    EXPECT_EQ(ring.freeRoom(), 0u);
    EXPECT_FALSE(ring.fits(0));
    EXPECT_EQ(peeked(ring), bytes(12, 1));
    ring.consume();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(positionsOf(ring), (Positions{0, 0, 16, 0, 12}));
}

// The walk-through of a 64-byte ring: a third message that does not fit behind the second is
// placed at the start, and the reader skips the unused tail.
TEST(RingBuffer, MessageThatDoesNotFitTheTailWrapsToTheStart) {
    RingBuffer ring(64);
    ring.writeOne(bytes(20, 0));
    ring.writeOne(bytes(20, 100));
    ring.consume();
    // Each message takes 4 + 20 bytes, so the two end at 24 and 48. Free room is the larger of the
    // tail, 64 - 48 - 4 = 12, and the gap before the reader, 24 - 4 = 20.
    EXPECT_EQ(positionsOf(ring), (Positions{24, 48, 64, 1, 20}));

    ring.writeOne(bytes(20, 200));
    // The 16 bytes of tail cannot hold 24, so the message fills 0 to 24 and end drops to 48, where
    // the reader must turn back. Read and write positions are equal although the ring is full, so
    // their equality alone does not mean empty.
    EXPECT_EQ(positionsOf(ring), (Positions{24, 24, 48, 2, 0}));

    EXPECT_EQ(peeked(ring), bytes(20, 100));
    ring.consume();
    // The reader reached end at 48 and returned to 0, and end went back to 64. The room is now 64
    // - 24 - 4 = 36.
    EXPECT_EQ(positionsOf(ring), (Positions{0, 24, 64, 1, 36}));
    EXPECT_EQ(peeked(ring), bytes(20, 200));
    ring.consume();
    EXPECT_EQ(positionsOf(ring), (Positions{0, 0, 64, 0, 60}));
}

TEST(RingBuffer, PartsAreJoinedIntoOneMessage) {
    RingBuffer ring(64);
    const std::uint32_t handle = 0x01020304;
    const std::vector<std::uint8_t> header = bytes(5, 10);
    const std::vector<std::uint8_t> payload = bytes(3, 50);
    const std::span<const std::uint8_t> parts[] = {
        {reinterpret_cast<const std::uint8_t*>(&handle), sizeof handle}, header, {}, payload};
    ring.write(parts);
    std::vector<std::uint8_t> expected = {0x04, 0x03, 0x02, 0x01};
    expected.insert(expected.end(), header.begin(), header.end());
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(peeked(ring), expected);
    EXPECT_EQ(ring.count(), 1u);
}

TEST(RingBuffer, EmptyMessagesTakeOnlyTheirLength) {
    RingBuffer ring(8);
    ring.writeOne({});
    ring.writeOne({});
    EXPECT_EQ(ring.count(), 2u);
    EXPECT_FALSE(ring.fits(0));
    EXPECT_TRUE(ring.peek().empty());
    ring.consume();
    ring.consume();
    EXPECT_TRUE(ring.isEmpty());
    // An empty ring and an empty message both peek as no bytes; isEmpty or count tells them apart.
    EXPECT_TRUE(ring.peek().empty());
    ring.consume();  // nothing to drop
    EXPECT_EQ(positionsOf(ring), (Positions{0, 0, 8, 0, 4}));
}

TEST(RingBuffer, WriteBeyondTheRoomIsRefusedAndChangesNothing) {
    RingBuffer ring(32);
    ring.writeOne(bytes(10, 0));
    const Positions before = positionsOf(ring);
    // The first message used 14 of 32 bytes, which leaves 18 and so room for 14; 15 is one too
    // many.
    EXPECT_THROW(ring.writeOne(bytes(15, 0)), foundation::AssertionFailException);
    EXPECT_EQ(positionsOf(ring), before);
    EXPECT_EQ(peeked(ring), bytes(10, 0));

    RingBuffer tiny(3);
    EXPECT_EQ(tiny.freeRoom(), 0u);
    EXPECT_THROW(tiny.writeOne({}), foundation::AssertionFailException);
}

TEST(RingBuffer, ResetEmptiesTheRing) {
    RingBuffer ring(32);
    ring.writeOne(bytes(10, 0));
    ring.writeOne(bytes(6, 0));
    ring.reset();
    EXPECT_EQ(positionsOf(ring), (Positions{0, 0, 32, 0, 28}));
}

// Random writes (whenever they fit) and consumes against a queue of the expected messages;
// odd capacities put the length prefixes at unaligned places.
TEST(RingBuffer, RandomTrafficKeepsEveryMessageIntactAndInOrder) {
    for (const std::uint32_t capacity : {61u, 64u, 257u, 4096u}) {
        std::mt19937 rng(capacity);
        RingBuffer ring(capacity);
        std::deque<std::vector<std::uint8_t>> expected;
        std::uint8_t next = 0;
        for (int step = 0; step < 20000; ++step) {
            if (rng() % 2 == 0) {
                const std::uint32_t length = rng() % (capacity / 3);
                if (ring.fits(length)) {
                    ASSERT_LE(length, ring.freeRoom());
                    // The first value advances with each accepted message, so neighbours of equal,
                    // non-zero length still differ and a swap or repeat is noticed.
                    expected.push_back(bytes(length, next++));
                    ring.writeOne(expected.back());
                } else {
                    ASSERT_THROW(ring.writeOne(bytes(length, 0)), foundation::AssertionFailException);
                }
            } else if (!expected.empty()) {
                ASSERT_EQ(peeked(ring), expected.front()) << "step " << step;
                ring.consume();
                expected.pop_front();
            }
            ASSERT_EQ(ring.count(), expected.size());
            ASSERT_LE(ring.end(), capacity);
        }
    }
}

}  // namespace
}  // namespace netkit
