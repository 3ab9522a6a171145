#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <functional>
#include <latch>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "kit/LogHandler.h"
#include "kit/LoopingThread.h"
#include "tests/support/TestTier.h"
#include "tests/support/TraceCapture.h"

namespace netkit {
namespace {

using foundation::testing::TraceCapture;

// Counts its hooks. onStart can be held at a gate, so that a test acts while the thread has
// begun but not yet reached its loop; each step runs an optional action.
class CountingLoop final : public LoopingThread {
public:
    explicit CountingLoop(std::string_view name = "Counting") : LoopingThread(name) {}
    ~CountingLoop() override {
        stop();
        join();
    }

    std::atomic<int> starts{0};
    std::atomic<int> steps{0};
    std::atomic<int> stops{0};
    std::latch* startGate = nullptr;
    std::function<void(int step)> action;

protected:
    void onStart() override {
        starts.fetch_add(1);
        if (startGate != nullptr) {
            startGate->wait();
        }
    }
    void runOnce() override {
        const int step = steps.fetch_add(1) + 1;
        if (action) {
            action(step);
        } else {
            foundation::Thread::yield();
        }
    }
    void onStop() override { stops.fetch_add(1); }
};

template <class Predicate>
void await(Predicate done) {
    while (!done()) {
        std::this_thread::yield();
    }
}

bool traced(const TraceCapture& trace, const std::string& line) {
    const auto lines = trace.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// ---- the lifecycle cases, one script each

struct LifecycleCase {
    const char* label;
    std::function<void(CountingLoop&, TraceCapture&)> script;
    int starts, stops;
    bool stepped;  // whether runOnce ran at least once
    bool suspendTraced, resumeTraced;
};

void PrintTo(const LifecycleCase& c, std::ostream* out) {
    *out << c.label;
}

class LoopingThreadLifecycle : public ::testing::TestWithParam<LifecycleCase> {};

TEST_P(LoopingThreadLifecycle, EndsInTheExpectedWay) {
    const LifecycleCase& c = GetParam();
    TraceCapture trace;
    CountingLoop loop;
    c.script(loop, trace);
    loop.join();  // every case ends with a stop: this returns

    EXPECT_EQ(loop.state(), LoopingThread::idle);
    EXPECT_EQ(loop.starts.load(), c.starts);
    EXPECT_EQ(loop.stops.load(), c.stops);
    EXPECT_EQ(loop.steps.load() > 0, c.stepped);
    EXPECT_EQ(traced(trace, "Counting: Thread suspended."), c.suspendTraced);
    EXPECT_EQ(traced(trace, "Counting: Thread resumed."), c.resumeTraced);
}

void stopBeforeTheLoop(CountingLoop& loop, TraceCapture&) {
    std::latch gate(1);
    loop.startGate = &gate;
    loop.start();
    await([&] { return loop.starts.load() == 1; });
    loop.stop();
    gate.count_down();
    loop.join();  // before the gate goes out of scope
}

void suspendThenStop(CountingLoop& loop, TraceCapture& trace) {
    loop.start();
    await([&] { return loop.steps.load() > 0; });
    loop.suspend();
    EXPECT_EQ(loop.state(), LoopingThread::suspended);
    await([&] { return traced(trace, "Counting: Thread suspended."); });
    const int parkedAt = loop.steps.load();
    loop.stop();
    loop.join();
    EXPECT_EQ(loop.steps.load(), parkedAt);  // woken by the stop, it takes no further step
}

void suspendWhileStopIsRequested(CountingLoop& loop, TraceCapture&) {
    std::latch gate(1);
    loop.startGate = &gate;
    loop.start();
    await([&] { return loop.starts.load() == 1; });
    loop.stop();
    loop.suspend();
    EXPECT_EQ(loop.state(), LoopingThread::running);
    gate.count_down();
    loop.join();  // before the gate goes out of scope
}

void resumeWhileRunning(CountingLoop& loop, TraceCapture&) {
    loop.start();
    await([&] { return loop.steps.load() > 0; });
    loop.resume();
    EXPECT_EQ(loop.state(), LoopingThread::running);
    loop.stop();
}

void suspendThenResume(CountingLoop& loop, TraceCapture& trace) {
    loop.start();
    await([&] { return loop.steps.load() > 0; });
    loop.suspend();
    await([&] { return traced(trace, "Counting: Thread suspended."); });
    const int parkedAt = loop.steps.load();
    loop.resume();
    await([&] { return loop.steps.load() > parkedAt; });
    loop.stop();
}

void restartAfterJoin(CountingLoop& loop, TraceCapture&) {
    loop.start();
    await([&] { return loop.steps.load() > 0; });
    loop.stop();
    loop.join();
    EXPECT_EQ(loop.state(), LoopingThread::idle);
    const int firstRun = loop.steps.load();
    loop.start();
    await([&] { return loop.steps.load() > firstRun; });
    loop.stop();
}

void suspendBeforeStart(CountingLoop& loop, TraceCapture&) {
    loop.suspend();
    loop.resume();
    EXPECT_EQ(loop.state(), LoopingThread::idle);
    loop.start();
    await([&] { return loop.steps.load() > 0; });
    loop.stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoopingThreadLifecycle,
    ::testing::Values(
        // starts, stops, stepped, suspend traced, resume traced
        LifecycleCase{"StopBeforeTheLoop", stopBeforeTheLoop, 1, 1, false, false, false},
        LifecycleCase{"SuspendThenStop", suspendThenStop, 1, 1, true, true, true},
        LifecycleCase{"SuspendWhileStopIsRequested", suspendWhileStopIsRequested, 1, 1, false, false, false},
        LifecycleCase{"ResumeWhileRunning", resumeWhileRunning, 1, 1, true, false, false},
        LifecycleCase{"SuspendThenResume", suspendThenResume, 1, 1, true, true, true},
        LifecycleCase{"RestartAfterJoin", restartAfterJoin, 2, 2, true, false, false},
        LifecycleCase{"SuspendBeforeStart", suspendBeforeStart, 1, 1, true, false, false}),
    [](const ::testing::TestParamInfo<LifecycleCase>& paramInfo) {
        return std::string(paramInfo.param.label);
    });

// ---- races

// One controller ends with stop(), the other with suspend(), both after random suspends and
// resumes. A suspend that lands between the stop request and the loop's test would park the
// loop for good if stop() did not wake it under the mutex; then join() would never return.
// The window is narrow: a stop() that skips the mutex still passes some runs of 3000 rounds.
// So every round counts: the controllers live through all rounds, rather than costing two
// thread starts a round, and each round they race only once the loop is stepping. The address
// sanitizer's pass, which looks for memory faults the rounds share, runs the first 300 rounds.
TEST(LoopingThread, StopRacingSuspendAndResumeAlwaysLetsJoinReturn) {
    const int rounds = static_cast<int>(testing_tier::addressSanitizerCount(3000, 300));
    CountingLoop loop("Raced");
    std::barrier raceStart(3);
    std::barrier raceEnd(3);
    auto controller = [&](unsigned seed, bool stopper) {
        for (int round = 0; round < rounds; ++round) {
            std::mt19937 rng(seed + 2 * static_cast<unsigned>(round));
            raceStart.arrive_and_wait();
            for (int op = 0, count = static_cast<int>(rng() % 3); op < count; ++op) {
                if (rng() % 2 == 0) {
                    loop.suspend();
                } else {
                    loop.resume();
                }
            }
            if (stopper) {
                loop.stop();
            } else {
                loop.suspend();
            }
            raceEnd.arrive_and_wait();
        }
    };
    std::jthread first(controller, 0u, true);
    std::jthread second(controller, 1u, false);
    int notIdle = 0;
    for (int round = 0; round < rounds; ++round) {
        const int stepped = loop.steps.load();
        loop.start();
        await([&] { return loop.steps.load() > stepped; });
        raceStart.arrive_and_wait();
        raceEnd.arrive_and_wait();
        loop.join();
        // Counted rather than asserted, so that the controllers still meet every round.
        if (loop.state() != LoopingThread::idle && notIdle++ == 0) {
            ADD_FAILURE() << "not idle after the join of round " << round;
        }
    }
    EXPECT_EQ(notIdle, 0);
    EXPECT_EQ(loop.starts.load(), rounds);
    EXPECT_EQ(loop.stops.load(), rounds);
}

// ---- exceptions and the log handler on a looping thread

TEST(LoopingThread, StepThatThrowsEndsTheThreadThroughTheHandlerAndLeavesItIdle) {
    TraceCapture trace;
    CountingLoop loop("Thrower");
    loop.action = [](int step) {
        if (step == 3) {
            throw std::runtime_error("bad frame");
        }
    };
    loop.start();
    loop.join();
    EXPECT_EQ(loop.state(), LoopingThread::idle);
    EXPECT_EQ(loop.steps.load(), 3);
    EXPECT_EQ(loop.stops.load(), 0);
    EXPECT_TRUE(traced(trace, "Exception in thread \"Thrower\"(ID=" + std::to_string(loop.getId()) +
                                  ") UnknownException: bad frame\tat unknown_function(unknown_file:0)\n"));

    loop.action = nullptr;
    loop.start();
    await([&] { return loop.steps.load() > 3; });
    loop.stop();
    loop.join();
    EXPECT_EQ(loop.stops.load(), 1);
}

TEST(LoopingThread, StepCanStopItsOwnThread) {
    CountingLoop loop("SelfStopping");
    loop.action = [&loop](int step) {
        if (step == 5) {
            loop.stop();
        }
    };
    loop.start();
    loop.join();
    EXPECT_EQ(loop.steps.load(), 5);
    EXPECT_EQ(loop.stops.load(), 1);
}

TEST(LogHandler, NamesTheLibrarysThreadItIsCalledOn) {
    TraceCapture trace;
    CountingLoop loop("Logger");
    loop.action = [&loop](int) {
        logHandler().log(3, "hello", "Storage::open");
        loop.stop();
    };
    loop.start();
    loop.join();
    EXPECT_TRUE(traced(trace, "[INFO] Log in thread \"Logger\"(ID=" + std::to_string(loop.getId()) +
                                  "): hello\tat Storage::open\n"));
}

}  // namespace
}  // namespace netkit
