// Linked into every test binary. CTest runs a binary's tests in one process (scripts/test.sh) with
// a time-out for the whole batch, the sum of its tests' own: a test that hangs would hold the run
// for that sum, and the report would name only the binary. With TORVO_TEST_TIMEOUT (seconds) in
// the environment, as CTest's entries set it, each test gets its own bound: a test that runs past
// it is named on stderr and the process aborts, so the sanitizer's report and the batch's failure
// follow at once. The end of the program (static destructors, threads joined at exit) gets the
// same bound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Named, not anonymous: a unity build puts this file beside a test file's own helpers.
namespace test_watchdog {

using Clock = std::chrono::steady_clock;

// The bound and its thread. Never destroyed: the thread is never joined, and it must still find
// its state while the process's static destructors run.
class Watch final {
public:
    explicit Watch(std::chrono::seconds bound) : _bound(bound) {
        std::thread([this] { watch(); }).detach();
    }

    void arm(std::string what) {
        const std::lock_guard lock(_mutex);
        _what = std::move(what);
        _deadline = Clock::now() + _bound;
        _armed = true;
        _changed.notify_one();
    }

    void disarm() {
        const std::lock_guard lock(_mutex);
        _armed = false;
        _changed.notify_one();
    }

private:
    [[noreturn]] void watch() {
        std::unique_lock lock(_mutex);
        for (;;) {
            if (!_armed) {
                _changed.wait(lock);
                continue;
            }
            if (_changed.wait_until(lock, _deadline) == std::cv_status::timeout && _armed &&
                Clock::now() >= _deadline) {
                const std::string line = "\n[  HANG    ] " + _what + " ran past its bound of " +
                                         std::to_string(_bound.count()) + " s\n";
                (void)::write(STDERR_FILENO, line.data(), line.size());
                std::abort();
            }
        }
    }

    const std::chrono::seconds _bound;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _what;
    Clock::time_point _deadline;
    bool _armed = false;
};

class TestWatchdog final : public testing::EmptyTestEventListener {
public:
    explicit TestWatchdog(Watch& watch) : _watch(watch) {}

    void OnTestStart(const testing::TestInfo& test) override {
        _watch.arm(std::string(test.test_suite_name()) + "." + test.name());
    }
    void OnTestEnd(const testing::TestInfo&) override { _watch.disarm(); }
    void OnTestProgramEnd(const testing::UnitTest&) override { _watch.arm("the program's end"); }

private:
    Watch& _watch;
};

const bool installed = [] {
    const char* text = std::getenv("TORVO_TEST_TIMEOUT");
    const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    if (seconds > 0) {
        static Watch& watch = *new Watch(std::chrono::seconds(seconds));
        // gtest owns its listeners.
        testing::UnitTest::GetInstance()->listeners().Append(std::make_unique<TestWatchdog>(watch).release());
    }
    return true;
}();

}  // namespace test_watchdog
