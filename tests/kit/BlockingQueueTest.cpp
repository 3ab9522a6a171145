#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "kit/BlockingQueue.h"

namespace netkit {
namespace {

std::vector<std::uint8_t> block(std::size_t length, std::uint8_t fill) {
    return std::vector<std::uint8_t>(length, fill);
}

// Waits until the queue holds count messages; the other thread's progress is watched by
// outcome, not by time.
void awaitCount(const BlockingQueue& queue, std::uint32_t count) {
    while (queue.count() != count) {
        std::this_thread::yield();
    }
}

void awaitWaitingProducers(const BlockingQueue& queue, std::uint32_t count) {
    while (queue.waitingProducers() != count) {
        std::this_thread::yield();
    }
}

TEST(BlockingQueue, TakeWaitsForAPutFromAnotherThread) {
    BlockingQueue queue(64, 100);
    std::vector<std::uint8_t> buffer(60);
    Taken taken{QueueStatus::closed, 0};
    std::thread consumer([&] { taken = queue.take(buffer); });
    EXPECT_EQ(queue.put(block(17, 0xAB)), QueueStatus::done);
    consumer.join();
    EXPECT_EQ(taken.status, QueueStatus::done);
    EXPECT_EQ(taken.length, 17u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 17), block(17, 0xAB));
}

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
    QueueStatus put = QueueStatus::closed;
    std::thread producer([&] { put = queue.put(block(20, 2)); });
    queue.clear();
    producer.join();
    EXPECT_EQ(put, QueueStatus::done);
    std::vector<std::uint8_t> buffer(28);
    const Taken taken = queue.take(buffer);
    EXPECT_EQ(taken.length, 20u);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(queue.count(), 0u);
}

// Closing discards what was not taken, and every later call sees the close, not only the
// one that was woken.
TEST(BlockingQueue, AfterCloseEveryPutAndTakeAnswersClosed) {
    BlockingQueue queue(256, 100);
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
        EXPECT_EQ(queue.putFor(std::vector<std::span<const std::uint8_t>>{block(10, 9)}, 1000),
                  QueueStatus::closed);
    }
}

TEST(BlockingQueue, TimeOutsAnswerTimedOutAndLeaveTheQueueAsItWas) {
    BlockingQueue queue(32, 100);
    std::vector<std::uint8_t> buffer(28);
    EXPECT_EQ(queue.takeFor(buffer, 0).status, QueueStatus::timedOut);
    EXPECT_EQ(queue.takeFor(buffer, 5).status, QueueStatus::timedOut);

    ASSERT_EQ(queue.put(block(20, 1)), QueueStatus::done);
    const std::vector<std::uint8_t> second = block(20, 2);
    const std::span<const std::uint8_t> parts[] = {second};
    EXPECT_EQ(queue.putFor(parts, 0), QueueStatus::timedOut);
    EXPECT_EQ(queue.putFor(parts, 5), QueueStatus::timedOut);
    EXPECT_EQ(queue.count(), 1u);
    EXPECT_EQ(queue.takeFor(buffer, 5).length, 20u);
    EXPECT_EQ(queue.putFor(parts, 5), QueueStatus::done);
}

TEST(BlockingQueue, MaxCountLimitsTheMessagesHeld) {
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
    EXPECT_EQ(queue.maxMessage(), 60u);
    EXPECT_EQ(queue.put(block(61, 0)), QueueStatus::tooLarge);
    // Also when the queue is full, where a block that could fit would wait.
    ASSERT_EQ(queue.put(block(60, 1)), QueueStatus::done);
    EXPECT_EQ(queue.put(block(0x100000, 0)), QueueStatus::tooLarge);
    const std::vector<std::uint8_t> half = block(31, 0);
    const std::span<const std::uint8_t> parts[] = {half, half};
    EXPECT_EQ(queue.put(parts), QueueStatus::tooLarge);
    EXPECT_EQ(queue.count(), 1u);
    std::vector<std::uint8_t> buffer(60);
    EXPECT_EQ(queue.take(buffer).length, 60u);
}

// The consumer's buffer is exactly as long as it says (so ASan sees any byte past it), and
// guard bytes in a second buffer behind it must survive too.
TEST(BlockingQueue, TakeNeverWritesPastTheBufferAndTheNextBlockStillArrives) {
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
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const std::uint8_t byte : data) {
        hash = (hash ^ byte) * 16777619u;
    }
    return hash;
}

TEST(BlockingQueue, ProducerAndConsumerMoveEveryBlockOnceInOrderAndIntact) {
    constexpr std::uint32_t capacity = 8192;
    constexpr std::uint32_t blockCount = 20000;
    BlockingQueue queue(capacity, 0x7FFFFFFF);
    const std::uint32_t maxPayload = queue.maxMessage() - sizeof(BlockHeader);

    std::thread producer([&] {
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
        BlockHeader header{};
        std::memcpy(&header, buffer.data(), sizeof header);
        ASSERT_EQ(header.sequence, expectedSequence);
        ASSERT_EQ(taken.length, sizeof header + header.length);
        ASSERT_EQ(checksumOf({buffer.data() + sizeof header, header.length}), header.checksum)
            << "block " << expectedSequence;
    }
    producer.join();
    EXPECT_EQ(queue.count(), 0u);
    EXPECT_EQ(queue.takeFor(buffer, 0).status, QueueStatus::timedOut);
}

// ---- several producers, copies outside the lock

// A block of the stress tests: producer, sequence number, payload length and checksum, then the
// payload.
struct TaggedHeader {
    std::uint32_t producer;
    std::uint32_t sequence;
    std::uint32_t length;
    std::uint32_t checksum;
};

// Puts blocks of random length from one producer, tagged so that a consumer can check them.
class TaggedProducer {
public:
    TaggedProducer(std::uint32_t producer, std::uint32_t maxPayload)
        : _producer(producer), _rng(producer * 7919 + 1), _payload(maxPayload) {}

    QueueStatus putNext(BlockingQueue& queue) {
        const auto length = static_cast<std::uint32_t>(_rng() % (_payload.size() + 1));
        for (std::uint32_t i = 0; i < length; ++i) {
            _payload[i] = static_cast<std::uint8_t>(_rng());
        }
        const std::span<const std::uint8_t> body(_payload.data(), length);
        const TaggedHeader header{_producer, _sequence, length, checksumOf(body)};
        const std::span<const std::uint8_t> parts[] = {
            {reinterpret_cast<const std::uint8_t*>(&header), sizeof header},
            body,
        };
        const QueueStatus status = queue.put(parts);
        if (status == QueueStatus::done) {
            ++_sequence;
        }
        return status;
    }

private:
    std::uint32_t _producer;
    std::uint32_t _sequence = 0;
    std::mt19937 _rng;
    std::vector<std::uint8_t> _payload;
};

// Checks taken blocks: each intact, and each producer's in the order it put them (with gaps
// when the queue may drop blocks).
class TaggedConsumer {
public:
    TaggedConsumer(std::uint32_t producers, bool gapsAllowed)
        : _next(producers, 0), _gapsAllowed(gapsAllowed) {}

    // Answers the producer of a sound block; fails the test otherwise.
    void check(std::span<const std::uint8_t> block) {
        ASSERT_GE(block.size(), sizeof(TaggedHeader));
        TaggedHeader header{};
        std::memcpy(&header, block.data(), sizeof header);
        ASSERT_LT(header.producer, _next.size());
        ASSERT_EQ(block.size(), sizeof header + header.length);
        ASSERT_EQ(checksumOf(block.subspan(sizeof header)), header.checksum)
            << "producer " << header.producer << " block " << header.sequence;
        std::uint32_t& next = _next[header.producer];
        if (_gapsAllowed) {
            ASSERT_GE(header.sequence, next) << "producer " << header.producer;
        } else {
            ASSERT_EQ(header.sequence, next) << "producer " << header.producer;
        }
        next = header.sequence + 1;
        ++_taken;
    }

    std::uint32_t taken() const { return _taken; }

private:
    std::vector<std::uint32_t> _next;
    bool _gapsAllowed;
    std::uint32_t _taken = 0;
};

// Several producers' blocks, up to a third of a small ring long so that the ring wraps with
// copies in and out under way: every block arrives once, intact, and in its producer's order
// (TSan reports a take that reads bytes a put is still copying).
TEST(BlockingQueue, PutsFromSeveralThreadsArriveIntactAndInEachProducersOrder) {
    constexpr std::uint32_t producers = 4;
    constexpr std::uint32_t blocksEach = 4000;
    BlockingQueue queue(6000, 0x7FFFFFFF);
    std::vector<std::thread> threads;
    for (std::uint32_t p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, p] {
            TaggedProducer producer(p, 2000 - sizeof(TaggedHeader));
            for (std::uint32_t i = 0; i < blocksEach; ++i) {
                ASSERT_EQ(producer.putNext(queue), QueueStatus::done);
            }
        });
    }
    TaggedConsumer consumer(producers, false);
    std::vector<std::uint8_t> buffer(queue.maxMessage());
    while (consumer.taken() < producers * blocksEach) {
        const Taken taken = queue.take(buffer);
        ASSERT_EQ(taken.status, QueueStatus::done);
        consumer.check({buffer.data(), taken.length});
        if (HasFatalFailure()) {
            break;
        }
    }
    queue.close();
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(queue.count(), 0u);
}

// Puts, takes and clears from five threads at once: a clear never leaves a block half there or
// lets a put land on bytes a take is reading.
TEST(BlockingQueue, ClearBesideCopiesInFlightDropsOnlyWholeBlocks) {
    constexpr std::uint32_t producers = 3;
    constexpr std::uint32_t blocksEach = 3000;
    BlockingQueue queue(8192, 0x7FFFFFFF);
    std::atomic<std::uint32_t> producing{producers};
    std::vector<std::thread> threads;
    for (std::uint32_t p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, &producing, p] {
            TaggedProducer producer(p, 2500);
            for (std::uint32_t i = 0; i < blocksEach; ++i) {
                ASSERT_EQ(producer.putNext(queue), QueueStatus::done);
            }
            producing.fetch_sub(1);
        });
    }
    std::atomic<std::uint32_t> clears{0};
    threads.emplace_back([&] {
        while (producing.load() != 0) {
            queue.clear();
            clears.fetch_add(1);
            std::this_thread::yield();
        }
    });
    // The end marker goes in after every producer and the clearing thread are done.
    std::thread closer([&] {
        for (std::thread& thread : threads) {
            thread.join();
        }
        ASSERT_EQ(queue.put(block(1, 0xEE)), QueueStatus::done);
    });
    TaggedConsumer consumer(producers, true);
    std::vector<std::uint8_t> buffer(queue.maxMessage());
    for (;;) {
        const Taken taken = queue.take(buffer);
        ASSERT_EQ(taken.status, QueueStatus::done);
        if (taken.length == 1) {
            break;
        }
        consumer.check({buffer.data(), taken.length});
        if (HasFatalFailure()) {
            queue.close();
            break;
        }
    }
    closer.join();
    EXPECT_GT(clears.load(), 0u);
    EXPECT_EQ(queue.count(), 0u);
}

// A close while producers and the consumer copy large blocks: every thread returns, each put
// answers done or closed, every block taken is intact, and nothing starts after the close.
TEST(BlockingQueue, CloseWhileCopiesAreUnderWayEndsEveryThread) {
    constexpr std::uint32_t producers = 3;
    BlockingQueue queue(0x80000, 0x7FFFFFFF);
    std::vector<std::thread> threads;
    std::atomic<std::uint32_t> puts{0};
    for (std::uint32_t p = 0; p < producers; ++p) {
        threads.emplace_back([&queue, &puts, p] {
            TaggedProducer producer(p, 100 * 1024);
            QueueStatus status = QueueStatus::done;
            while ((status = producer.putNext(queue)) == QueueStatus::done) {
                puts.fetch_add(1);
            }
            EXPECT_EQ(status, QueueStatus::closed);
        });
    }
    std::atomic<std::uint32_t> taken{0};
    std::thread consumerThread([&] {
        TaggedConsumer consumer(producers, false);
        std::vector<std::uint8_t> buffer(queue.maxMessage());
        for (;;) {
            const Taken got = queue.take(buffer);
            if (got.status != QueueStatus::done) {
                EXPECT_EQ(got.status, QueueStatus::closed);
                break;
            }
            consumer.check({buffer.data(), got.length});
            taken.fetch_add(1);
        }
    });
    while (taken.load() < 200) {
        std::this_thread::yield();
    }
    queue.close();
    consumerThread.join();
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_GE(puts.load(), taken.load());
    std::vector<std::uint8_t> buffer(16);
    EXPECT_EQ(queue.put(block(8, 1)), QueueStatus::closed);
    EXPECT_EQ(queue.takeFor(buffer, 0).status, QueueStatus::closed);
}

// Two producers wait for room: one with a block that needs the whole ring, one with a small
// block. A take frees room for the small block only; its producer must go on at once, not stay
// asleep because the wake-up went to the other.
TEST(BlockingQueue, ProducerWhoseBlockFitsIsWokenBesideOneWhoseBlockDoesNot) {
    BlockingQueue queue(1024, 0x7FFFFFFF);
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(queue.put(block(98, static_cast<std::uint8_t>(i))), QueueStatus::done);
    }
    QueueStatus bigPut = QueueStatus::timedOut;
    std::thread big([&] { bigPut = queue.put(block(1000, 0xB0)); });
    awaitWaitingProducers(queue, 1);
    std::thread small([&] { EXPECT_EQ(queue.put(block(90, 0x50)), QueueStatus::done); });
    awaitWaitingProducers(queue, 2);

    std::vector<std::uint8_t> buffer(queue.maxMessage());
    ASSERT_EQ(queue.take(buffer).length, 98u);
    small.join();
    EXPECT_EQ(queue.waitingProducers(), 1u);
    EXPECT_EQ(queue.count(), 10u);

    // The big block fits once the ring is empty; it comes after the small one.
    for (int i = 1; i < 10; ++i) {
        ASSERT_EQ(queue.take(buffer).length, 98u);
    }
    Taken taken = queue.take(buffer);
    EXPECT_EQ(taken.length, 90u);
    EXPECT_EQ(buffer[0], 0x50);
    big.join();
    EXPECT_EQ(bigPut, QueueStatus::done);
    taken = queue.take(buffer);
    EXPECT_EQ(taken.length, 1000u);
    EXPECT_EQ(buffer[0], 0xB0);
}

// A producer waiting for room in a full queue stays asleep through takes that free too little
// and wakes for the one that frees enough; also when the room is freed by clear.
TEST(BlockingQueue, ProducerWaitingForRoomPlacesItsBlockOnceItFits) {
    for (const bool byClear : {false, true}) {
        SCOPED_TRACE(byClear ? "clear" : "takes");
        BlockingQueue queue(400, 0x7FFFFFFF);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(queue.put(block(96, static_cast<std::uint8_t>(i))), QueueStatus::done);
        }
        std::atomic<bool> placed{false};
        std::thread producer([&] {
            EXPECT_EQ(queue.put(block(290, 0x77)), QueueStatus::done);
            placed = true;
        });
        awaitWaitingProducers(queue, 1);
        std::vector<std::uint8_t> buffer(queue.maxMessage());
        if (byClear) {
            queue.clear();
        } else {
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(queue.take(buffer).length, 96u);
            }
        }
        producer.join();
        EXPECT_TRUE(placed.load());
        if (!byClear) {
            EXPECT_EQ(queue.take(buffer).length, 96u);
        }
        const Taken taken = queue.take(buffer);
        EXPECT_EQ(taken.length, 290u);
        EXPECT_EQ(buffer[0], 0x77);
    }
}

// With a refill room, a producer waiting in a full queue is woken once that much room is free,
// not at the first take that lets its block fit: it then refills the queue in one go. Whatever
// the refill, nothing is lost or reordered, and a refill larger than the ring can ever offer
// still wakes the producer once the ring is empty.
TEST(BlockingQueue, RefillRoomDefersTheProducersWakeUpAndLosesNothing) {
    struct Case {
        std::uint32_t refillRoom;
        std::size_t takesBeforeWake;  // takes of the 96-byte blocks that free the refill
    };
    for (const Case& c : {Case{0, 1}, Case{290, 3}, Case{100000, 4}}) {
        SCOPED_TRACE(c.refillRoom);
        BlockingQueue queue(400, 0x7FFFFFFF, c.refillRoom);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(queue.put(block(96, static_cast<std::uint8_t>(i))), QueueStatus::done);
        }
        std::thread producer([&] { EXPECT_EQ(queue.put(block(40, 0x77)), QueueStatus::done); });
        awaitWaitingProducers(queue, 1);
        std::vector<std::uint8_t> buffer(queue.maxMessage());
        std::vector<std::uint8_t> order;
        while (order.size() < 5) {
            const Taken taken = queue.take(buffer);
            ASSERT_EQ(taken.status, QueueStatus::done);
            order.push_back(buffer[0]);
            if (order.size() < c.takesBeforeWake) {
                // Room for the block but not yet the refill: the producer sleeps on.
                EXPECT_EQ(queue.waitingProducers(), 1u);
            }
        }
        producer.join();
        EXPECT_EQ(order, (std::vector<std::uint8_t>{0, 1, 2, 3, 0x77}));
    }
}

// A producer that waits with a deadline places its block at the deadline if it fits, though
// the refill never came.
TEST(BlockingQueue, TimedPutPlacesAFittingBlockAtItsDeadlineWithoutTheRefill) {
    BlockingQueue queue(400, 0x7FFFFFFF, 300);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(queue.put(block(96, static_cast<std::uint8_t>(i))), QueueStatus::done);
    }
    const auto late = block(40, 0x77);
    const std::span<const std::uint8_t> part(late);
    QueueStatus placed = QueueStatus::closed;
    std::thread producer([&] { placed = queue.putFor(BlockingQueue::Parts(&part, 1), 1000); });
    awaitWaitingProducers(queue, 1);
    std::vector<std::uint8_t> buffer(queue.maxMessage());
    ASSERT_EQ(queue.take(buffer).length, 96u);
    producer.join();
    EXPECT_EQ(placed, QueueStatus::done);
    EXPECT_EQ(queue.count(), 4u);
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
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(queue.put(block(static_cast<std::size_t>(i), 1)), QueueStatus::done);
    }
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
