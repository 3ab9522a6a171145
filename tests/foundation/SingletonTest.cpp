#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/thread/Mutex.h"
#include "foundation/thread/Singleton.h"

namespace foundation {
namespace {

// Counts its constructions; its constructor spins a while to widen the window in which a
// second thread could slip past the first test of getInstance. It spins rather than yields: on a
// loaded machine each yield hands the core to another process, and a thousand of them took half
// a minute.
class Counted final : public ISingleton {
public:
    static inline std::atomic<int> constructions{0};

private:
    friend Counted& foundation::getInstance<Counted>();
    Counted() {
        constructions.fetch_add(1);
        std::atomic<int> spins{0};
        while (spins.fetch_add(1, std::memory_order_relaxed) < 200000) {
        }
    }
};

TEST(Singleton, ThreadsAskingAtOnceGetOneObjectListedOnce) {
    constexpr int threadCount = 16;
    std::latch go(threadCount);
    std::vector<const Counted*> seen(threadCount, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            seen[i] = &getInstance<Counted>();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(std::set<const Counted*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(Counted::constructions.load(), 1);
    EXPECT_EQ(ISingleton::timesListed(getInstance<Counted>()), 1u);
}

// Eight unrelated services whose first uses coincide: their appends to the one list race.
template <int N>
class Kind final : public ISingleton {
    friend Kind& foundation::getInstance<Kind>();
    Kind() = default;
};

template <int... N>
std::vector<const ISingleton*> createKindsAtOnce(std::integer_sequence<int, N...>) {
    constexpr int kinds = sizeof...(N);
    std::latch go(kinds);
    std::vector<const ISingleton*> created(kinds, nullptr);
    std::vector<std::thread> threads;
    (threads.emplace_back([&] {
        go.arrive_and_wait();
        created[N] = &getInstance<Kind<N>>();
    }),
     ...);
    for (auto& thread : threads) {
        thread.join();
    }
    return created;
}

TEST(Singleton, DifferentServicesCreatedAtOnceAreEachListedOnce) {
    for (const ISingleton* created : createKindsAtOnce(std::make_integer_sequence<int, 8>())) {
        ASSERT_NE(created, nullptr);
        EXPECT_EQ(ISingleton::timesListed(*created), 1u);
    }
}

class Throwing final : public ISingleton {
public:
    static inline int attempts = 0;

private:
    friend Throwing& foundation::getInstance<Throwing>();
    Throwing() {
        ++attempts;
        throw std::runtime_error("no service today");
    }
};

// The object that threw left the list again: were it still listed, the walk at exit would
// delete freed memory, which the ASan pass reports as this binary's failure.
TEST(Singleton, ThrowingConstructorLeavesNothingListedAndIsTriedAgain) {
    const int before = Throwing::attempts;
    EXPECT_THROW(getInstance<Throwing>(), std::runtime_error);
    EXPECT_THROW(getInstance<Throwing>(), std::runtime_error);
    EXPECT_EQ(Throwing::attempts, before + 2);
    // Later services are listed and created as usual.
    EXPECT_EQ(ISingleton::timesListed(getInstance<Kind<100>>()), 1u);
}

TEST(Mutex, HolderLocksAgainWithoutBlockingAndOthersWaitForTheLastUnlock) {
    Mutex mutex;
    MutexLock outer(mutex);
    {
        MutexLock inner(mutex);
        EXPECT_EQ(mutex.heldDepth(), 2);
    }
    EXPECT_EQ(mutex.heldDepth(), 1);

    bool otherGotIt = true;
    std::thread([&] { otherGotIt = mutex.tryLock(); }).join();
    EXPECT_FALSE(otherGotIt);

    mutex.lock();
    mutex.unlock();
    EXPECT_EQ(mutex.heldDepth(), 1);
}

TEST(Mutex, ReleasedByItsScopedLockWhenAnExceptionPasses) {
    Mutex mutex;
    try {
        MutexLock lock(mutex);
        throw std::runtime_error("leaving");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(mutex.heldDepth(), 0);
    int otherDepth = -1;
    std::thread([&] {
        if (mutex.tryLock()) {
            otherDepth = mutex.heldDepth();
            mutex.unlock();
        }
    }).join();
    EXPECT_EQ(otherDepth, 1);
}

}  // namespace
}  // namespace foundation
