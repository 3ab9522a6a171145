/*
 * Drives a bounded, thread-safe byte queue through its waiting, timed, closing and size-limit
 * paths, first with single blocks and then with one producer thread against one consumer thread.
 * Most two-thread tests hold in whichever order the threads run: a close or clear that comes
 * before the other thread blocks gives the same answer as one that wakes it. Results written by
 * the helper thread are read only after its join, which makes that access ordered. The long
 * transfer test numbers and checksums its blocks, so loss, duplication, reordering and corruption
 * each show up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "network/kit/BlockingQueue.h"

namespace netkit {
namespace {

// Parentheses pick the count-and-value constructor; braces would ask for a two-element list
// instead.
std::vector<std::uint8_t> block(std::size_t length, std::uint8_t fill) {
    return std::vector<std::uint8_t>(length, fill);
}

// Waits until the queue holds count messages; the other thread's progress is watched by
// outcome, not by time.
void awaitCount(const BlockingQueue& queue, std::uint32_t count) {
    // Tests for equality, so the count must come to rest at the wanted value: one that only passes
    // through it between two polls can be missed.
    while (queue.count() != count) {
        std::this_thread::yield();
    }
}

TEST(BlockingQueue, TakeWaitsForAPutFromAnotherThread) {
    BlockingQueue queue(64, 100);
    std::vector<std::uint8_t> buffer(60);
    // Starts as the opposite of the expected answer, so the checks below pass only if take really
    // delivered a result.
    Taken taken{QueueStatus::closed, 0};
    std::thread consumer([&] { taken = queue.take(buffer); });
    EXPECT_EQ(queue.put(block(17, 0xAB)), QueueStatus::done);
    consumer.join();
    EXPECT_EQ(taken.status, QueueStatus::done);
    EXPECT_EQ(taken.length, 17u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 17), block(17, 0xAB));
}

// The flag shows only that the consumer is about to call take, not that it already sleeps there. A
// close that gets in first must give the same answer: closed with length 0, replacing the preset
// done and 99.
TEST(BlockingQueue, CloseWakesAWaitingConsumer) {
    BlockingQueue queue(64, 100);
    std::vector<std::uint8_t> buffer(60);
    std::atomic<bool> taking{false};
    Taken taken{QueueStatus::done, 99};
    std::thread consumer([&] {
        taking = true;
        taken = queue.take(buffer);
    });
    while (!taking) {
        std::this_thread::yield();
    }
    queue.close();
    consumer.join();
    EXPECT_EQ(taken.status, QueueStatus::closed);
    EXPECT_EQ(taken.length, 0u);
}

TEST(BlockingQueue, CloseWakesAProducerWaitingForRoom) {
    // Two blocks of 20 bytes need at least 40 of the 32 bytes, so the second put can end only
    // through the close.
    BlockingQueue queue(32, 100);
    ASSERT_EQ(queue.put(block(20, 1)), QueueStatus::done);
    QueueStatus put = QueueStatus::done;
    std::thread producer([&] { put = queue.put(block(20, 2)); });
    // The producer cannot finish before the close: the ring has no room for a second block.
    queue.close();
    producer.join();
    EXPECT_EQ(put, QueueStatus::closed);
}

TEST(BlockingQueue, ClearLetsAWaitingProducerPlaceItsBlock) {
    BlockingQueue queue(32, 100);
    ASSERT_EQ(queue.put(block(20, 1)), QueueStatus::done);
    // Preset to closed so that done can only come from the put itself.
    QueueStatus put = QueueStatus::closed;
    std::thread producer([&] { put = queue.put(block(20, 2)); });
    queue.clear();
    producer.join();
    EXPECT_EQ(put, QueueStatus::done);
    std::vector<std::uint8_t> buffer(28);
    const Taken taken = queue.take(buffer);
    EXPECT_EQ(taken.length, 20u);
    // The fill byte tells the blocks apart: 2 means the first block was discarded by the clear and
    // the second one placed, and the zero count after it that nothing else remained.
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(queue.count(), 0u);
}

// Closing discards what was not taken, and every later call sees the close, not only the
// one that was woken.
TEST(BlockingQueue, AfterCloseEveryPutAndTakeAnswersClosed) {
    BlockingQueue queue(256, 100);
    // Three blocks are left in the queue on purpose: if close kept them, the first take below
    // would answer done.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(queue.put(block(10, static_cast<std::uint8_t>(i))), QueueStatus::done);
    }
    queue.close();
    EXPECT_TRUE(queue.isClosed());
    std::vector<std::uint8_t> buffer(64);
    for (int call = 0; call < 4; ++call) {
        const Taken taken = queue.take(buffer);
        EXPECT_EQ(taken.status, QueueStatus::closed) << "call " << call;
        EXPECT_EQ(queue.takeFor(buffer, 1000).status, QueueStatus::closed);
        EXPECT_EQ(queue.put(block(10, 9)), QueueStatus::closed);
        // The temporary block lives until the end of the full expression, so the span to it stays
        // valid for the whole call.
        EXPECT_EQ(queue.putFor(std::vector<std::span<const std::uint8_t>>{block(10, 9)}, 1000),
                  QueueStatus::closed);
    }
}

TEST(BlockingQueue, TimeOutsAnswerTimedOutAndLeaveTheQueueAsItWas) {
    BlockingQueue queue(32, 100);
    std::vector<std::uint8_t> buffer(28);
    // A limit of 0 asks without waiting, 5 takes the waiting path; both must answer timedOut
    // rather than closed.
    EXPECT_EQ(queue.takeFor(buffer, 0).status, QueueStatus::timedOut);
    EXPECT_EQ(queue.takeFor(buffer, 5).status, QueueStatus::timedOut);

    ASSERT_EQ(queue.put(block(20, 1)), QueueStatus::done);
    const std::vector<std::uint8_t> second = block(20, 2);
    const std::span<const std::uint8_t> parts[] = {second};
    EXPECT_EQ(queue.putFor(parts, 0), QueueStatus::timedOut);
    EXPECT_EQ(queue.putFor(parts, 5), QueueStatus::timedOut);
    // Still one message: neither timed-out put left a part of its block behind. Once the first
    // block is taken, the same parts go in.
    EXPECT_EQ(queue.count(), 1u);
    EXPECT_EQ(queue.takeFor(buffer, 5).length, 20u);
    EXPECT_EQ(queue.putFor(parts, 5), QueueStatus::done);
}

TEST(BlockingQueue, MaxCountLimitsTheMessagesHeld) {
    // One-byte messages leave the 1024-byte ring nearly empty, so only the limit of 2 messages can
    // hold back the third put. One take frees a place.
    BlockingQueue queue(1024, 2);
    const std::vector<std::uint8_t> data = block(1, 7);
    const std::span<const std::uint8_t> parts[] = {data};
    EXPECT_EQ(queue.put(data), QueueStatus::done);
    EXPECT_EQ(queue.put(data), QueueStatus::done);
    EXPECT_EQ(queue.putFor(parts, 1), QueueStatus::timedOut);
    std::vector<std::uint8_t> buffer(8);
    EXPECT_EQ(queue.take(buffer).status, QueueStatus::done);
    EXPECT_EQ(queue.putFor(parts, 1), QueueStatus::done);
}

// An empty block and a closed queue both give length 0, so a consumer must tell them apart by the
// status.
TEST(BlockingQueue, EmptyBlockIsTakenAsDoneNotAsClosed) {
    BlockingQueue queue(16, 100);
    EXPECT_EQ(queue.put(std::span<const std::uint8_t>{}), QueueStatus::done);
    std::vector<std::uint8_t> buffer(4);
    const Taken taken = queue.take(buffer);
    EXPECT_EQ(taken.status, QueueStatus::done);
    EXPECT_EQ(taken.length, 0u);
}

// ---- blocks that can never fit

TEST(BlockingQueue, BlockLongerThanTheCapacityIsRefusedAtOnce) {
    BlockingQueue queue(64, 100);
    // Of 64 bytes, 60 can carry a message; 61 is therefore the smallest length that has to be
    // refused.
    EXPECT_EQ(queue.maxMessage(), 60u);
    EXPECT_EQ(queue.put(block(61, 0)), QueueStatus::tooLarge);
    // Also when the queue is full, where a block that could fit would wait.
    ASSERT_EQ(queue.put(block(60, 1)), QueueStatus::done);
    EXPECT_EQ(queue.put(block(0x100000, 0)), QueueStatus::tooLarge);
    const std::vector<std::uint8_t> half = block(31, 0);
    // The limit holds for the sum of the parts: 31 fits alone, but 31 + 31 = 62 is over 60.
    const std::span<const std::uint8_t> parts[] = {half, half};
    EXPECT_EQ(queue.put(parts), QueueStatus::tooLarge);
    EXPECT_EQ(queue.count(), 1u);
    std::vector<std::uint8_t> buffer(60);
    EXPECT_EQ(queue.take(buffer).length, 60u);
}

// The consumer's buffer is exactly as long as it says (so ASan sees any byte past it), and
// guard bytes in a second buffer behind it must survive too.
TEST(BlockingQueue, TakeNeverWritesPastTheBufferAndTheNextBlockStillArrives) {
    // A block too long for the caller's buffer is reported with its full length and removed all
    // the same. The 101-byte and 3000-byte blocks each cost one take, then the 100-byte block fits
    // exactly. Were a refused block kept, every later take would meet it again.
    constexpr std::size_t bufferSize = 100;
    BlockingQueue queue(4096, 100);
    ASSERT_EQ(queue.put(block(bufferSize + 1, 0x11)), QueueStatus::done);
    ASSERT_EQ(queue.put(block(3000, 0x22)), QueueStatus::done);
    ASSERT_EQ(queue.put(block(bufferSize, 0x33)), QueueStatus::done);

    auto exact = std::make_unique<std::uint8_t[]>(bufferSize);
    std::memset(exact.get(), 0xEE, bufferSize);
    std::vector<std::uint8_t> guarded(bufferSize + 64, 0xEE);
    const std::span<std::uint8_t> window(guarded.data(), bufferSize);

    Taken taken = queue.take({exact.get(), bufferSize});
    EXPECT_EQ(taken.status, QueueStatus::tooLarge);
    EXPECT_EQ(taken.length, bufferSize + 1);
    taken = queue.take(window);
    EXPECT_EQ(taken.status, QueueStatus::tooLarge);
    EXPECT_EQ(taken.length, 3000u);
    for (std::size_t i = bufferSize; i < guarded.size(); ++i) {
        ASSERT_EQ(guarded[i], 0xEE) << "guard byte " << i - bufferSize;
    }

    taken = queue.take(window);
    EXPECT_EQ(taken.status, QueueStatus::done);
    EXPECT_EQ(taken.length, bufferSize);
    EXPECT_EQ(std::vector<std::uint8_t>(window.begin(), window.end()), block(bufferSize, 0x33));
    EXPECT_EQ(guarded[bufferSize], 0xEE);
    EXPECT_EQ(queue.count(), 0u);
}

// ---- one producer, one consumer

// A block: sequence number, payload length, a checksum of the payload, then the payload,
// sent in up to three parts so that the parts are joined in the ring.
struct BlockHeader {
    std::uint32_t sequence;
    std::uint32_t length;
    std::uint32_t checksum;
};

std::uint32_t checksumOf(std::span<const std::uint8_t> data) {
    // The unsigned arithmetic wraps modulo 2^32, as the hash requires. An empty payload yields the
    // start value, so blocks of length 0 can be checked too.
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const std::uint8_t byte : data) {
        hash = (hash ^ byte) * 16777619u;
    }
    return hash;
}

TEST(BlockingQueue, ProducerAndConsumerMoveEveryBlockOnceInOrderAndIntact) {
    constexpr std::uint32_t capacity = 8192;
    constexpr std::uint32_t blockCount = 20000;
    // The message limit is out of reach, which leaves the bytes in the ring as the only thing that
    // makes the producer wait.
    BlockingQueue queue(capacity, 0x7FFFFFFF);
    const std::uint32_t maxPayload = queue.maxMessage() - sizeof(BlockHeader);

    std::thread producer([&] {
        // The fixed seed repeats the same lengths, bytes and splits on every run; only the thread
        // timing varies.
        std::mt19937 rng(1234);
        std::vector<std::uint8_t> payload(maxPayload);
        for (std::uint32_t sequence = 0; sequence < blockCount; ++sequence) {
            // Mostly small blocks, now and then one near the whole ring.
            const std::uint32_t length = rng() % 8 == 0 ? maxPayload - rng() % 64 : rng() % 600;
            for (std::uint32_t i = 0; i < length; ++i) {
                payload[i] = static_cast<std::uint8_t>(rng());
            }
            const std::span<const std::uint8_t> body(payload.data(), length);
            const BlockHeader header{sequence, length, checksumOf(body)};
            // The remainder by a length of 0 is undefined, hence the special case. The split is
            // less than the length, so the first body part may be empty, and for an empty payload
            // both are.
            const std::uint32_t split = length == 0 ? 0 : rng() % length;
            const std::span<const std::uint8_t> parts[] = {
                {reinterpret_cast<const std::uint8_t*>(&header), sizeof header},
                body.first(split),
                body.subspan(split),
            };
            ASSERT_EQ(queue.put(parts), QueueStatus::done);
        }
    });

    std::vector<std::uint8_t> buffer(queue.maxMessage());
    std::uint32_t expectedSequence = 0;
    for (; expectedSequence < blockCount; ++expectedSequence) {
        const Taken taken = queue.take(buffer);
        ASSERT_EQ(taken.status, QueueStatus::done);
        ASSERT_GE(taken.length, sizeof(BlockHeader));
        // The header is copied out with memcpy because the byte buffer need not be aligned for a
        // BlockHeader. The length is checked before the checksum, so the hash runs only over bytes
        // that were really taken.
        BlockHeader header{};
        std::memcpy(&header, buffer.data(), sizeof header);
        ASSERT_EQ(header.sequence, expectedSequence);
        ASSERT_EQ(taken.length, sizeof header + header.length);
        ASSERT_EQ(checksumOf({buffer.data() + sizeof header, header.length}), header.checksum)
            << "block " << expectedSequence;
    }
    producer.join();
    EXPECT_EQ(queue.count(), 0u);
    // timedOut, not closed: the queue is empty but still open.
    EXPECT_EQ(queue.takeFor(buffer, 0).status, QueueStatus::timedOut);
}

// The owner's stop order for a consumer blocked in take: close the queue, then join.
TEST(BlockingQueue, ConsumerLoopEndsWhenItsQueueIsClosed) {
    BlockingQueue queue(1024, 100);
    std::atomic<int> received{0};
    std::thread consumer([&] {
        std::vector<std::uint8_t> buffer(1020);
        while (queue.take(buffer).status == QueueStatus::done) {
            received.fetch_add(1);
        }
    });
    // The lengths run from 0 to 99, so the first block is empty and must not end the consumer's
    // loop. Together they hold 4950 bytes, more than the ring, so the puts depend on the consumer
    // making room.
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(queue.put(block(static_cast<std::size_t>(i), 1)), QueueStatus::done);
    }
    // Closing discards blocks not yet taken, so the queue must be drained first. A count of 0 says
    // only that the last block was taken, perhaps not yet added to received; the second wait
    // covers that gap.
    awaitCount(queue, 0);
    while (received.load() != 100) {
        std::this_thread::yield();
    }
    queue.close();
    consumer.join();
    EXPECT_EQ(received.load(), 100);
}

}  // namespace
}  // namespace netkit
