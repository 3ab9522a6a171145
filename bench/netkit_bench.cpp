// Speed of the network kit's queues: the blocking queue that carries every live and played
// frame beside a pipe between the same two threads, the condition's hand-off latency beside
// std::condition_variable, and the ring buffer alone.
//
// A counting operator new shows the allocations per block moved.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/support/ThreadAllocations.h"
#include "foundation/thread/Mutex.h"
#include "kit/BlockingQueue.h"
#include "kit/Condition.h"
#include "kit/RingBuffer.h"

namespace {

using netkit::BlockingQueue;
using netkit::QueueStatus;

// Both transfer benchmarks move the same blocks through buffers of equal capacity, 0x80000 =
// 524288 = 512 * 1024 bytes, so that their rates compare the mechanism and not the room. If one
// constant changes, the other must follow. A 200 KiB block fits in either buffer about two and a
// half times, so producer and consumer block on each other often.
constexpr std::uint32_t queueBytes = 0x80000;  // the live and playback clients' media queue
constexpr int pipeBytes = 512 * 1024;

// Turns one finished run into rates. The kIsRate counters are divided by the run's measured time
// when the report is made, so the raw totals go in here: 1000 blocks of 20480 bytes enter as
// 20.48, in units of a million bytes and not MiB. The allocations are a plain average over the
// blocks.
void reportTransfer(benchmark::State& state, std::size_t blockSize, std::uint64_t allocations) {
    const auto blocks = static_cast<double>(state.iterations());
    state.counters["MB/s"] =
        benchmark::Counter(blocks * static_cast<double>(blockSize) / 1e6, benchmark::Counter::kIsRate);
    state.counters["blocks/s"] = benchmark::Counter(blocks, benchmark::Counter::kIsRate);
    state.counters["allocs/block"] = static_cast<double>(allocations) / blocks;
}

// ---- one producer thread, one consumer thread (the benchmark's own)

void BM_BlockingQueue_Transfer(benchmark::State& state) {
    const auto blockSize = static_cast<std::size_t>(state.range(0));
    BlockingQueue queue(queueBytes, 0x7FFFFFFF);
    const std::vector<std::uint8_t> source(blockSize, 0x5A);
    std::vector<std::uint8_t> sink(blockSize);
    // max_iterations is the number of rounds the loop below will make, so the producer puts
    // exactly one block for each take, and neither side is left waiting for the other at the end.
    const auto blocks = static_cast<std::int64_t>(state.max_iterations);
    std::thread producer([&] {
        for (std::int64_t i = 0; i < blocks; ++i) {
            if (queue.put(source) != QueueStatus::done) {
                return;
            }
        }
    });
    const std::uint64_t allocationsBefore = bench::allocationCount();
    for (auto _ : state) {
        const netkit::Taken taken = queue.take(sink);
        if (taken.status != QueueStatus::done || taken.length != blockSize) {
            // SkipWithError only marks the run as failed; the break is needed to leave the loop.
            state.SkipWithError("a block went missing");
            break;
        }
        benchmark::DoNotOptimize(sink.data());
    }
    const std::uint64_t allocations = bench::allocationCount() - allocationsBefore;
    // Closed before the join: after an early break the producer may still have blocks to put, and
    // it leaves its loop on a status other than done.
    queue.close();
    producer.join();
    reportTransfer(state, blockSize, allocations);
}
// Rates use wall-clock time, because the measured thread sleeps while it waits for the producer
// and its CPU time alone would make the rate look too high.
BENCHMARK(BM_BlockingQueue_Transfer)->Arg(20 * 1024)->Arg(200 * 1024)->UseRealTime();

// Loops because write may take fewer bytes than asked; data and length move on by what was taken.
// A signal that interrupts the call before a byte is moved only repeats it.
bool writeAll(int fd, const std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// A read returns what the pipe holds at that moment, so one block may need several. Zero means
// that the write end is closed and counts as failure; errno is looked at only for a negative
// result, since end of file does not set it.
bool readAll(int fd, std::uint8_t* data, std::size_t length) {
    while (length > 0) {
        const ssize_t got = read(fd, data, length);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        data += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

void BM_Pipe_Transfer(benchmark::State& state) {
    const auto blockSize = static_cast<std::size_t>(state.range(0));
    int fds[2];
    // F_SETPIPE_SZ returns the capacity really set, which the kernel may round up, or -1. The one
    // comparison catches both an error and a pipe that is too small.
    if (pipe2(fds, O_CLOEXEC) != 0 || fcntl(fds[1], F_SETPIPE_SZ, pipeBytes) < pipeBytes) {
        state.SkipWithError("cannot make a 512 KiB pipe");
        return;
    }
    const std::vector<std::uint8_t> source(blockSize, 0x5A);
    std::vector<std::uint8_t> sink(blockSize);
    const auto blocks = static_cast<std::int64_t>(state.max_iterations);
    std::thread producer([&] {
        for (std::int64_t i = 0; i < blocks; ++i) {
            if (!writeAll(fds[1], source.data(), blockSize)) {
                return;
            }
        }
    });
    const std::uint64_t allocationsBefore = bench::allocationCount();
    for (auto _ : state) {
        if (!readAll(fds[0], sink.data(), blockSize)) {
            state.SkipWithError("the pipe broke");
            break;
        }
        benchmark::DoNotOptimize(sink.data());
    }
    const std::uint64_t allocations = bench::allocationCount() - allocationsBefore;
    close(fds[0]);  // a producer still writing fails with EPIPE and ends
    producer.join();
    // The write end stays open until the producer has ended, so its descriptor is not closed under
    // a running write.
    close(fds[1]);
    reportTransfer(state, blockSize, allocations);
}
BENCHMARK(BM_Pipe_Transfer)->Arg(20 * 1024)->Arg(200 * 1024)->UseRealTime();

// ---- hand-off latency: the time from a notify to the waiter's return

using Clock = std::chrono::steady_clock;

// Sorts the caller's samples in place and picks by truncated index: with 10 samples p99 is index
// 9, the largest. The min keeps a fraction of 1 inside the vector.
void reportLatencies(benchmark::State& state, std::vector<double>& latencies) {
    if (latencies.empty()) {
        return;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double fraction) {
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(fraction * latencies.size()))];
    };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.SetItemsProcessed(state.iterations());
}

// Each round: the benchmark thread stamps the time and notifies the responder, which is
// always waiting by then; the responder records how long its wake-up took and hands back.
void BM_Condition_HandOff(benchmark::State& state) {
    // The mutex guards turn, stamp and latencies. Because turn is tested before each wait, a
    // notify sent before the other side waits is not lost.
    foundation::Mutex mutex;
    netkit::Condition toResponder(mutex);
    netkit::Condition toCaller(mutex);
    int turn = 0;  // 1: the responder's, 0: the caller's, -1: the end
    Clock::time_point stamp;
    std::vector<double> latencies;
    // One sample is stored per round, so this room is enough and push_back does not allocate
    // inside a measured hand-off.
    latencies.reserve(static_cast<std::size_t>(state.max_iterations));
    std::thread responder([&] {
        foundation::MutexLock lock(mutex);
        for (;;) {
            while (turn == 0) {
                toResponder.wait();
            }
            if (turn < 0) {
                return;
            }
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - stamp).count());
            turn = 0;
            toCaller.notify();
        }
    });
    for (auto _ : state) {
        foundation::MutexLock lock(mutex);
        stamp = Clock::now();
        turn = 1;
        // The notify is sent with the mutex held, so the responder can go on only once the
        // caller's wait lets the mutex go. That release is part of the recorded latency.
        toResponder.notify();
        while (turn != 0) {
            toCaller.wait();
        }
    }
    {
        foundation::MutexLock lock(mutex);
        // Only after the last round, when turn is 0 again, so the end mark does not overwrite a
        // pending turn.
        turn = -1;
        toResponder.notify();
    }
    responder.join();
    reportLatencies(state, latencies);
}
BENCHMARK(BM_Condition_HandOff)->UseRealTime();

// The same protocol as the benchmark above, with predicates in place of the while loops, so that
// the difference between the results comes from the condition and its mutex.
void BM_StdConditionVariable_HandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable toResponder;
    std::condition_variable toCaller;
    int turn = 0;
    Clock::time_point stamp;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(state.max_iterations));
    std::thread responder([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            toResponder.wait(lock, [&] { return turn != 0; });
            if (turn < 0) {
                return;
            }
            latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - stamp).count());
            turn = 0;
            toCaller.notify_one();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        stamp = Clock::now();
        turn = 1;
        toResponder.notify_one();
        toCaller.wait(lock, [&] { return turn == 0; });
    }
    {
        std::lock_guard lock(mutex);
        turn = -1;
        toResponder.notify_one();
    }
    responder.join();
    reportLatencies(state, latencies);
}
BENCHMARK(BM_StdConditionVariable_HandOff)->UseRealTime();

// ---- the ring alone, kept half full so that messages wrap around its end

void BM_RingBuffer_WriteConsume(benchmark::State& state) {
    const auto messageSize = static_cast<std::size_t>(state.range(0));
    netkit::RingBuffer ring(queueBytes);
    const std::vector<std::uint8_t> message(messageSize, 0xA5);
    // Fills until the messages, counted at messageSize + 4 bytes each, reach half of the capacity:
    // 175 messages of 1500 bytes, since 174 * 1504 = 261696 is still below 262144. The test of the
    // free room ends the loop earlier if the ring is full.
    while (ring.freeRoom() >= messageSize && ring.count() * (messageSize + 4) < queueBytes / 2) {
        ring.writeOne(message);
    }
    for (auto _ : state) {
        // One write and one consume per round keep the count level, so the write position travels
        // round the ring without filling it.
        ring.writeOne(message);
        benchmark::DoNotOptimize(ring.peek().data());
        ring.consume();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(messageSize));
}
BENCHMARK(BM_RingBuffer_WriteConsume)->Arg(64)->Arg(1500)->Arg(20 * 1024);

}  // namespace

BENCHMARK_MAIN();
