// The inbox between the receiver's thread and the window's: order, the bound, and exactly one
// wake-up outstanding while events wait, also with a producer thread racing the drains.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "notifier/EventInbox.h"

namespace notifier {
namespace {

CallbackEventInfo numbered(int n) {
    CallbackEventInfo event;
    event.eventID = n;
    return event;
}

TEST(EventInbox, WakesOnceFromEmptyAndDrainsInOrderInTurns) {
    int wakes = 0;
    EventInbox inbox([&] { ++wakes; }, 100000);
    for (int i = 0; i < 2500; ++i) {
        ASSERT_TRUE(inbox.push(numbered(i)));
    }
    EXPECT_EQ(wakes, 1);

    int next = 0;
    for (std::size_t expected : {1000u, 1000u, 500u}) {
        const EventInbox::Batch batch = inbox.drain();
        ASSERT_EQ(batch.events.size(), expected);
        for (const CallbackEventInfo& event : batch.events) {
            EXPECT_EQ(event.eventID, next++);
        }
    }
    // The first two turns left events and asked for the next turn; the last did not.
    EXPECT_EQ(wakes, 3);
    inbox.push(numbered(9));
    EXPECT_EQ(wakes, 4);
}

TEST(EventInbox, PastTheBoundEventsAreCountedAsLost) {
    EventInbox inbox([] {}, 3);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(inbox.push(numbered(i)), i < 3);
    }
    EXPECT_EQ(inbox.lost(), 2u);
    const EventInbox::Batch all = inbox.drainAll();
    ASSERT_EQ(all.events.size(), 3u);
    EXPECT_EQ(all.events.back().eventID, 2);
    EXPECT_EQ(all.lost, 2u);
    EXPECT_TRUE(inbox.push(numbered(5)));
}

// A producer pushes while the consumer drains only when woken: every event arrives once, in
// order, and no wake-up is ever lost or doubled.
TEST(EventInbox, AProducerAndAWokenConsumerLoseNothing) {
    constexpr int kEvents = 20000;
    std::mutex mutex;
    std::condition_variable woken;
    int pendingWakes = 0;
    int maxPending = 0;
    EventInbox inbox(
        [&] {
            std::lock_guard lock(mutex);
            ++pendingWakes;
            maxPending = std::max(maxPending, pendingWakes);
            woken.notify_one();
        },
        5000);

    std::thread producer([&] {
        for (int i = 0; i < kEvents; ++i) {
            while (!inbox.push(numbered(i))) {
                std::this_thread::yield();
            }
        }
    });
    int next = 0;
    while (next < kEvents) {
        {
            std::unique_lock lock(mutex);
            woken.wait(lock, [&] { return pendingWakes > 0; });
            --pendingWakes;
        }
        for (const CallbackEventInfo& event : inbox.drain(700).events) {
            ASSERT_EQ(event.eventID, next);
            ++next;
        }
    }
    producer.join();
    EXPECT_EQ(maxPending, 1);
    EXPECT_EQ(inbox.size(), 0u);
}

}  // namespace
}  // namespace notifier
