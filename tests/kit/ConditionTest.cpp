#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/thread/Mutex.h"
#include "kit/Condition.h"

namespace netkit {
namespace {

using foundation::Mutex;
using foundation::MutexLock;

// Waiters that announce themselves under the mutex right before they wait, so that a test
// holding the mutex and seeing them all announced knows they are all inside the wait.
class Waiters {
public:
    Waiters(int count, std::uint32_t patience) : _results(count) {
        for (int i = 0; i < count; ++i) {
            _threads.emplace_back([this, i, patience] {
                MutexLock lock(_mutex);
                ++_waiting;
                _results[i] = _condition.waitFor(patience) ? 1 : 0;
            });
        }
    }
    ~Waiters() { joinAll(); }

    // Holds the mutex once every waiter waits, and runs action under it.
    template <class Action>
    void whenAllWait(Action action) {
        for (;;) {
            MutexLock lock(_mutex);
            if (_waiting == static_cast<int>(_results.size())) {
                action(_condition);
                return;
            }
            std::this_thread::yield();
        }
    }
    void joinAll() {
        for (auto& thread : _threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
    }
    int notified() {
        joinAll();
        int count = 0;
        for (const int result : _results) {
            count += result;
        }
        return count;
    }

private:
    Mutex _mutex;
    Condition _condition{_mutex};
    int _waiting = 0;
    std::vector<int> _results;
    std::vector<std::thread> _threads;
};

// Long enough never to expire on a sound run; a lost wake-up shows as a false result.
constexpr std::uint32_t patience = 60'000;

TEST(Condition, NotificationWakesAWaiter) {
    Waiters waiters(1, patience);
    waiters.whenAllWait([](Condition& condition) { condition.notify(); });
    EXPECT_EQ(waiters.notified(), 1);
}

TEST(Condition, TwoNotificationsWakeTwoWaiters) {
    Waiters waiters(2, patience);
    waiters.whenAllWait([](Condition& condition) {
        condition.notify();
        condition.notify();
    });
    EXPECT_EQ(waiters.notified(), 2);
}

TEST(Condition, NotificationsBeyondTheWaitersAreLost) {
    Waiters waiters(3, 300);
    waiters.whenAllWait([](Condition& condition) {
        for (int i = 0; i < 5; ++i) {
            condition.notify();
        }
    });
    EXPECT_EQ(waiters.notified(), 3);

    Mutex mutex;
    Condition condition(mutex);
    MutexLock lock(mutex);
    condition.notify();
    condition.notify();
    EXPECT_FALSE(condition.waitFor(20));
}

// One notification, two waiters: one returns notified, the other only at its time-out.
TEST(Condition, OneNotificationWakesOneWaiterOnly) {
    Waiters waiters(2, 300);
    waiters.whenAllWait([](Condition& condition) { condition.notify(); });
    EXPECT_EQ(waiters.notified(), 1);
}

TEST(Condition, WaitForWithoutNotificationTimesOut) {
    Mutex mutex;
    Condition condition(mutex);
    MutexLock lock(mutex);
    EXPECT_FALSE(condition.waitFor(0));
    EXPECT_FALSE(condition.waitFor(10));
    EXPECT_EQ(mutex.heldDepth(), 1);
}

// A wait releases one level of the recursive mutex only: with two levels held it would sleep
// holding the mutex, and without it there is nothing to release.
TEST(Condition, WaitingWithTheMutexHeldOtherThanOnceIsRefused) {
    Mutex mutex;
    Condition condition(mutex);
    EXPECT_THROW(condition.wait(), foundation::AssertionFailException);
    MutexLock outer(mutex);
    MutexLock inner(mutex);
    EXPECT_THROW(condition.wait(), foundation::AssertionFailException);
    EXPECT_THROW(condition.waitFor(1), foundation::AssertionFailException);
    EXPECT_EQ(mutex.heldDepth(), 2);
}

TEST(Condition, WaitReleasesTheMutexForOtherThreads) {
    Mutex mutex;
    Condition condition(mutex);
    bool ready = false;
    std::thread notifier([&] {
        MutexLock lock(mutex);
        ready = true;
        condition.notify();
    });
    {
        MutexLock lock(mutex);
        while (!ready) {
            if (!condition.waitFor(patience)) {
                break;
            }
        }
        EXPECT_TRUE(ready);
        EXPECT_EQ(mutex.heldDepth(), 1);
    }
    notifier.join();
}

}  // namespace
}  // namespace netkit
