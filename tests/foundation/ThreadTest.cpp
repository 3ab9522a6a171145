/*
 * Runs real threads through Thread and checks what they leave behind: trace lines, registry
 * entries, ids and the answers of join() and isRunning(). A test usually hands its body to
 * BodyThread as a lambda that writes to the test's own locals, and reads those after join(). Where
 * a body must still be alive during a check, a latch holds it until the test counts it down. The
 * tick tests install a FakeClock through ScopedClock, so a sleep moves a counter instead of taking
 * time.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/thread/Clock.h"
#include "foundation/thread/Thread.h"
#include "tests/support/TraceCapture.h"

namespace foundation {
namespace {

// A Thread whose body is a function given by the test.
class BodyThread final : public Thread {
public:
    BodyThread(std::string_view name, std::function<void()> body) : Thread(name), _body(std::move(body)) {}
    // Joins here, not only in the base: _body is destroyed and run() stops being overridden before
    // the base destructor starts, so a body still running then would use a dead function.
    ~BodyThread() override { join(); }
    void run() override { _body(); }

private:
    std::function<void()> _body;
};

// "\"<name>\"(ID=<id>)" as the thread's trace lines name a thread.
std::string named(const std::string& name, unsigned id) {
    return "\"" + name + "\"(ID=" + std::to_string(id) + ")";
}

// ---- the body's life

TEST(Thread, BodyRunsRegisteredUnderItsIdAndTracesStartAndFinish) {
    testing::TraceCapture trace;
    // Plain variables suffice: the body writes them and the test reads them only after join(),
    // which orders the two.
    unsigned idInside = 0;
    Thread* currentInside = nullptr;
    BodyThread thread("Worker", [&] {
        idInside = Thread::currentThreadId();
        currentInside = &Thread::currentThread();
    });
    // The id is 0 until the first start().
    EXPECT_EQ(thread.getId(), 0u);
    thread.start();
    thread.join();

    EXPECT_EQ(currentInside, &thread);
    // The finished thread keeps the id of its run, although the registry no longer finds it.
    EXPECT_EQ(thread.getId(), idInside);
    EXPECT_NE(idInside, Thread::currentThreadId());
    EXPECT_FALSE(thread.isRunning());
    // Gone from the registry before join() answered: the id may be reused at once.
    EXPECT_EQ(Thread::registered(idInside), nullptr);
    const std::vector<std::string> expected = {
        "Starting thread: " + named("Worker", idInside),
        "Finishing thread: " + named("Worker", idInside),
    };
    EXPECT_EQ(trace.lines(), expected);
}

TEST(Thread, ThreadsTheLibraryDidNotStartAreTheNullThread) {
    EXPECT_STREQ(Thread::currentThread().name(), "Null");
    EXPECT_EQ(&Thread::currentThread(), &NullThread::instance());
    const Thread* onOtherThread = nullptr;
    // A bare std::thread bypasses Thread::start(), so it is never registered and gets the same
    // shared instance as the main thread.
    std::thread([&] { onOtherThread = &Thread::currentThread(); }).join();
    EXPECT_EQ(onOtherThread, &NullThread::instance());
}

TEST(Thread, SystemNameIsCutTo15BytesAndTheRegistryKeepsTheWholeName) {
    const std::string name = "LiveClient::MediaDispatcher";
    // The first latch tells the test that the body is running; the second keeps the body there
    // while comm is read, since the /proc entry vanishes when the thread ends.
    std::latch named(1);
    std::latch read(1);
    const Thread* registeredInside = nullptr;
    BodyThread thread(name, [&] {
        registeredInside = Thread::registered(Thread::currentThreadId());
        named.count_down();
        read.wait();
    });
    thread.start();
    named.wait();
    std::ifstream comm("/proc/self/task/" + std::to_string(thread.getId()) + "/comm");
    std::string systemName;
    std::getline(comm, systemName);
    read.count_down();
    thread.join();

    // Linux keeps 16 bytes for a thread name, the closing zero included, so what remains here is
    // "LiveClient::Med".
    EXPECT_EQ(systemName, name.substr(0, 15));
    EXPECT_EQ(registeredInside, &thread);
    EXPECT_EQ(thread.name(), name);
}

TEST(Thread, RunnableConstructorRunsTheRunnableNotItsOwnBody) {
    struct Job final : IRunnable {
        std::atomic<int> runs{0};
        void run() override { runs.fetch_add(1); }
    } job;
    Thread thread(job, "Player", 1, 2);
    thread.start();
    thread.join();
    EXPECT_EQ(job.runs.load(), 1);
    EXPECT_STREQ(thread.name(), "Player");
}

// ---- uncaught exceptions

struct UncaughtCase {
    const char* label;
    std::function<void()> body;
    // The handler's line after "Exception in thread \"Thrower\"(ID=<id>) ".
    std::string reported;
    // The exception's own text, traced before the handler runs (only for an Exception).
    std::string tracedFirst;
};

// GoogleTest finds this by argument lookup and prints the label for a case instead of its raw
// bytes.
void PrintTo(const UncaughtCase& c, std::ostream* out) {
    *out << c.label;
}

class UncaughtException : public ::testing::TestWithParam<UncaughtCase> {};

TEST_P(UncaughtException, ReachesTheHandlerAndTheThreadEndsNormally) {
    const UncaughtCase& c = GetParam();
    testing::TraceCapture trace;
    BodyThread thread("Thrower", c.body);
    thread.start();
    thread.join();

    const unsigned id = thread.getId();
    const std::string handlerLine = "Exception in thread " + named("Thrower", id) + " " + c.reported + "\n";
    // No "Finishing thread" line is expected after a throw. An Exception gives three entries
    // (start, its own text, the handler's line); anything else gives two. The handler's entry is
    // the one that carries a newline.
    std::vector<std::string> expected = {"Starting thread: " + named("Thrower", id)};
    if (!c.tracedFirst.empty()) {
        expected.push_back(c.tracedFirst);
    }
    expected.push_back(handlerLine);
    EXPECT_EQ(trace.lines(), expected);
    EXPECT_FALSE(thread.isRunning());
    EXPECT_EQ(Thread::registered(id), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, UncaughtException,
    ::testing::Values(UncaughtCase{"Exception",
                                   [] {
                                       // The text is built from the name, message, function, file
                                       // and line; the 7 shows up in neither expected string.
                                       throw Exception("TestException", "..\\thread\\Body", 12,
                                                       "void Body::run()", 7, "bad");
                                   },
                                   "TestException: bad\tat void Body::run()(..\\thread\\Body:12)",
                                   "TestException: bad\tat void Body::run()(..\\thread\\Body:12)"},
                      UncaughtCase{"StandardException", [] { throw std::runtime_error("disk on fire"); },
                                   "UnknownException: disk on fire\tat unknown_function(unknown_file:0)", ""},
                      UncaughtCase{"Int", [] { throw 42; },
                                   "UnknownException: unknown_message\tat unknown_function(unknown_file:0)",
                                   ""}),
    [](const ::testing::TestParamInfo<UncaughtCase>& paramInfo) {
        // The label becomes part of the test's name, so it must be unique and hold only letters,
        // digits and underscores.
        return std::string(paramInfo.param.label);
    });

// ---- start and join

TEST(Thread, JoinOnANeverStartedThreadAnswersAtOnce) {
    Thread thread("Idle");
    thread.join();
    thread.join();
    EXPECT_FALSE(thread.isRunning());
}

TEST(Thread, AFinishedThreadStartsAgain) {
    std::atomic<int> runs{0};
    BodyThread thread("Again", [&] { runs.fetch_add(1); });
    for (int round = 1; round <= 3; ++round) {
        thread.start();
        thread.join();
        EXPECT_EQ(runs.load(), round);
    }
}

// The latch guarantees that the second start() meets a live body. Without it the body might
// already have ended, and start() would then succeed as in the test above.
TEST(Thread, StartWhileTheBodyRunsIsRefused) {
    std::latch release(1);
    std::atomic<int> runs{0};
    BodyThread thread("Busy", [&] {
        runs.fetch_add(1);
        release.wait();
    });
    thread.start();
    EXPECT_THROW(thread.start(), Exception);
    EXPECT_TRUE(thread.isRunning());
    release.count_down();
    thread.join();
    // Still 1 after the join: the refused start() was not kept for later.
    EXPECT_EQ(runs.load(), 1);
}

TEST(Thread, SeveralThreadsJoiningAtOnceAllReturn) {
    std::latch release(1);
    BodyThread thread("Joined", [&] { release.wait(); });
    thread.start();

    constexpr int joinerCount = 3;
    std::atomic<int> returned{0};
    std::latch joining(joinerCount);
    std::vector<std::thread> joiners;
    for (int i = 0; i < joinerCount; ++i) {
        joiners.emplace_back([&] {
            // Counted down before join(), so the latch shows only that each joiner is about to
            // call it. The check for 0 holds either way, because the body cannot end before
            // release.
            joining.count_down();
            thread.join();
            returned.fetch_add(1);
        });
    }
    joining.wait();
    EXPECT_EQ(returned.load(), 0);
    release.count_down();
    for (auto& joiner : joiners) {
        joiner.join();
    }
    EXPECT_EQ(returned.load(), joinerCount);
    EXPECT_FALSE(thread.isRunning());
}

TEST(Thread, DestroyingAFinishedButUnjoinedThreadReclaimsIt) {
    auto thread = std::make_unique<Thread>("Unjoined");
    thread->start();
    // Polls instead of joining, because join() would reclaim the thread and leave the destructor
    // nothing to do.
    while (thread->isRunning()) {
        Thread::yield();
    }
    thread.reset();  // a joinable std::thread left behind would terminate the process here
}

TEST(Thread, ShortBodiesStartedInARowAllFinish) {
    std::atomic<int> runs{0};
    std::vector<std::unique_ptr<BodyThread>> threads;
    for (int i = 0; i < 64; ++i) {
        threads.push_back(std::make_unique<BodyThread>("Short", [&] { runs.fetch_add(1); }));
        threads.back()->start();
    }
    for (auto& thread : threads) {
        thread->join();
        EXPECT_EQ(Thread::registered(thread->getId()), nullptr);
    }
    EXPECT_EQ(runs.load(), 64);
}

// ---- ticks and sleeping

TEST(Ticks, DifferencesAreUnsigned32BitAcrossTheWrap) {
    struct Case {
        std::uint32_t earlier, later, difference;
    };
    // The difference is later minus earlier modulo 2^32: from 4294967040 it is 256 ticks to the
    // wrap and 16 beyond, so 272. When later lies behind earlier, as in the last case, the answer
    // is a huge number and not a negative one.
    for (const Case& c : {Case{4294967040u, 16u, 272u}, Case{0u, 0u, 0u}, Case{100u, 350u, 250u},
                          Case{4294967295u, 0u, 1u}, Case{16u, 4294967040u, 4294967024u}}) {
        EXPECT_EQ(tickDifference(c.earlier, c.later), c.difference) << c.earlier << " -> " << c.later;
    }
}

TEST(Ticks, SleepingOnAFakeClockReturnsAtOnceAndAdvancesTheTick) {
    // Starts 96 ticks before the wrap, so sleeping 100 leaves the tick at 4; before + 100 wraps
    // the same way, which keeps the comparison valid.
    FakeClock clock(4294967200u);
    ScopedClock installed(clock);
    const std::uint32_t before = getTickCount();
    Thread::sleep(100);
    EXPECT_EQ(getTickCount(), before + 100);
    EXPECT_EQ(ticksSince(before), 100u);
    // Ten hours: with a real sleep this test would never end.
    Thread::sleep(36'000'000);
    EXPECT_EQ(ticksSince(before), 36'000'100u);
    EXPECT_EQ(clock.sleeps(), 2u);
}

TEST(Ticks, FakeClockServesEveryThread) {
    FakeClock clock(0);
    ScopedClock installed(clock);
    // Declared after the clock and its installer, so on every way out the sleepers are joined
    // before the fake clock is taken away.
    std::vector<std::unique_ptr<BodyThread>> sleepers;
    for (int i = 0; i < 4; ++i) {
        sleepers.push_back(std::make_unique<BodyThread>("Sleeper", [] {
            for (int n = 0; n < 250; ++n) {
                Thread::sleep(10);
            }
        }));
        sleepers.back()->start();
    }
    for (auto& sleeper : sleepers) {
        sleeper->join();
    }
    // Exactly 10000: the threads share one clock, and no advance may be lost when their sleeps
    // coincide.
    EXPECT_EQ(getTickCount(), 4u * 250u * 10u);
}

TEST(Ticks, RealClockIsInstalledAgainAfterAFakeOne) {
    {
        // The inner scope ends the installation before the checks below; installed is destroyed
        // before clock, so the fake is never current after its death.
        FakeClock clock(7);
        ScopedClock installed(clock);
        EXPECT_EQ(getTickCount(), 7u);
    }
    EXPECT_EQ(&processClock(), &processClock());
    EXPECT_EQ(dynamic_cast<SteadyClock*>(&processClock()) != nullptr, true);
}

}  // namespace
}  // namespace foundation
