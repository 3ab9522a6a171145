// Sinks installed and taken out while other threads trace: once the swap has returned, nobody
// is still inside the sink taken out, so its owner may destroy it.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "foundation/Trace.h"
#include "tests/support/TraceCapture.h"

namespace foundation {
namespace {

constexpr int kSwaps = 200;
constexpr int kWriters = 3;

// Threads tracing without pause until stopped.
class TracingThreads {
public:
    TracingThreads() {
        for (int i = 0; i < kWriters; ++i) {
            _threads.emplace_back([this, i] {
                for (unsigned n = 0; !_stop.load(); ++n) {
                    tracePrintf("writer %d line %u", i, n);
                }
            });
        }
    }
    ~TracingThreads() {
        _stop = true;
        for (std::thread& thread : _threads) {
            thread.join();
        }
    }
    TracingThreads(const TracingThreads&) = delete;
    TracingThreads& operator=(const TracingThreads&) = delete;

private:
    std::atomic<bool> _stop{false};
    std::vector<std::thread> _threads;
};

// Counts the writes that arrive after its owner was told the swap had returned.
class RetiringSink final : public ITraceSink {
public:
    explicit RetiringSink(std::atomic<int>& late) : _late(late) {}
    void write(std::string_view line) override {
        std::lock_guard lock(_mutex);
        _lines.emplace_back(line);
        _written = true;
        if (_retired.load()) {
            ++_late;
        }
    }
    bool written() const { return _written.load(); }
    void retire() { _retired = true; }

private:
    std::atomic<int>& _late;
    std::mutex _mutex;
    std::vector<std::string> _lines;
    std::atomic<bool> _written{false};
    std::atomic<bool> _retired{false};
};

void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) {
        std::this_thread::yield();
    }
}

TEST(TraceSinkThreads, NoWriteReachesASinkOnceItsRemovalHasReturned) {
    std::atomic<int> late{0};
    TracingThreads writers;
    for (int i = 0; i < kSwaps; ++i) {
        auto sink = std::make_unique<RetiringSink>(late);
        ITraceSink* previous = setTraceSink(sink.get());
        waitUntil([&sink] { return sink->written(); });
        setTraceSink(previous);
        sink->retire();
    }
    EXPECT_EQ(late.load(), 0);
}

// The capture of the tests, destroyed while threads trace: its lines and mutex go with it.
TEST(TraceSinkThreads, ATraceCaptureMayBeDestroyedWhileOtherThreadsTrace) {
    TracingThreads writers;
    for (int i = 0; i < kSwaps; ++i) {
        auto capture = std::make_unique<testing::TraceCapture>();
        waitUntil([&capture] { return !capture->lines().empty(); });
        capture.reset();
    }
}

}  // namespace
}  // namespace foundation
