/*
 * Tests how QtUiLoop carries messages from any thread to a handler on the UI thread, which here is
 * the test's own thread. Messages are delivered in two ways: pumpOne serves one directly, while
 * Qt's event processing delivers them through a wake-up event that the loop posts to itself.
 * Several tests mix the two, since a wake-up can outlive its message or be used up during a pump.
 * The rest cover the freeing of payloads and blocking sends, including their cancellation by
 * closeSends.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/qt/QtUiLoop.h"
#include "tests/support/QtApplicationEnvironment.h"

namespace platform {
namespace {

::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new testsupport::QtApplicationEnvironment<QCoreApplication>);

// Records what it handles and on which thread.
class RecordingHandler final : public IUiMessageHandler {
public:
    // Takes no lock, as it expects to run on the UI thread, where the tests also read the results.
    // Both vectors grow together, so one index describes one message.
    void handleMessage(UiMessage& message) override {
        ids.push_back(message.id);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::uint32_t> ids;
    std::vector<std::thread::id> threads;
};

// Counts its destructions: a payload freed exactly once.
struct Counted {
    explicit Counted(std::atomic<int>& freed) : _freed(freed) {}
    ~Counted() { _freed.fetch_add(1); }
    std::atomic<int>& _freed;
};

using namespace std::chrono_literals;

TEST(QtUiLoopTest, PostsFromAWorkerArriveInOrderOnTheUiThread) {
    QtUiLoop loop;
    RecordingHandler handler;
    loop.setHandler(&handler);
    std::thread worker([&] {
        for (std::uint32_t id = 1; id <= 200; ++id) {
            loop.post(id, 0, 0);
        }
    });
    worker.join();
    // The worker has finished, so all 200 messages are already waiting. A lost one makes pumpOne
    // return false after 100 ms, and the size check then fails instead of the loop spinning on.
    while (handler.ids.size() < 200 && loop.pumpOne(100ms)) {
    }
    ASSERT_EQ(handler.ids.size(), 200u);
    for (std::uint32_t i = 0; i < 200; ++i) {
        EXPECT_EQ(handler.ids[i], i + 1);
        EXPECT_EQ(handler.threads[i], std::this_thread::get_id());
    }
}

TEST(QtUiLoopTest, TheRunningEventLoopDeliversPostsInOrder) {
    QtUiLoop loop;
    RecordingHandler handler;
    loop.setHandler(&handler);
    std::thread worker([&] {
        for (std::uint32_t id = 1; id <= 50; ++id) {
            loop.post(id, 0, 0);
        }
        // Posted last, so in-order delivery means the 50 numbered messages are handled before this
        // one ends exec(); hence 51 ids in total.
        loop.post(999, 0, 0);
    });
    struct Quitter final : IUiMessageHandler {
        RecordingHandler& inner;
        explicit Quitter(RecordingHandler& h) : inner(h) {}
        void handleMessage(UiMessage& message) override {
            inner.handleMessage(message);
            if (message.id == 999) {
                QCoreApplication::quit();
            }
        }
    } quitter(handler);
    // The worker may already be posting, but this thread has not yet pumped or run Qt's loop, so
    // no message has gone to the earlier handler.
    loop.setHandler(&quitter);
    QCoreApplication::exec();
    worker.join();
    ASSERT_EQ(handler.ids.size(), 51u);
    for (std::uint32_t i = 0; i < 50; ++i) {
        EXPECT_EQ(handler.ids[i], i + 1);
    }
}

// A handler whose every message brings the next (a worker that never stops sending) must not
// keep Qt's own events away: a timer due meanwhile still fires and ends the loop.
TEST(QtUiLoopTest, AnEndlessStreamOfArrivalsLeavesRoomForQtsOwnEvents) {
    QtUiLoop loop;
    struct Reposter final : IUiMessageHandler {
        QtUiLoop& loop;
        std::uint64_t handled = 0;
        explicit Reposter(QtUiLoop& l) : loop(l) {}
        void handleMessage(UiMessage& message) override {
            ++handled;
            loop.post(message.id, 0, 0);
        }
    } reposter(loop);
    loop.setHandler(&reposter);
    loop.post(1, 0, 0);
    // The only way out of exec() here: if the arrivals starved Qt's timers, the test would hang
    // rather than fail.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_GT(reposter.handled, 0u);
    // Each handled message posts another, so one is still waiting at this point. reposter is
    // declared after loop and is destroyed first, so it is detached while it still exists.
    loop.setHandler(nullptr);
}

TEST(QtUiLoopTest, PumpOneServesExactlyOne) {
    QtUiLoop loop;
    RecordingHandler handler;
    loop.setHandler(&handler);
    loop.post(1, 0, 0);
    loop.post(2, 0, 0);
    loop.post(3, 0, 0);
    ASSERT_TRUE(loop.pumpOne(0ms));
    EXPECT_EQ(handler.ids, std::vector<std::uint32_t>{1});
    EXPECT_EQ(loop.pending(), 2u);
    ASSERT_TRUE(loop.pumpOne(0ms));
    ASSERT_TRUE(loop.pumpOne(0ms));
    EXPECT_EQ(handler.ids, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(loop.pumpOne(0ms));
    // An empty queue answers false both at once and after a real wait.
    EXPECT_FALSE(loop.pumpOne(20ms));
    // The wake-up events left behind deliver nothing twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(handler.ids.size(), 3u);
}

TEST(QtUiLoopTest, PumpOneWaitsForAPostFromAnotherThread) {
    QtUiLoop loop;
    RecordingHandler handler;
    loop.setHandler(&handler);
    std::atomic<bool> pumping{false};
    std::thread worker([&] {
        while (!pumping.load()) {
            std::this_thread::yield();
        }
        loop.post(7, 0, 0);
    });
    pumping.store(true);
    bool served = false;
    // The post may come before or during a pump. Each attempt waits at most 50 ms, so 1000
    // attempts bound the test to about 50 seconds.
    for (int attempt = 0; attempt < 1000 && !served; ++attempt) {
        served = loop.pumpOne(50ms);
    }
    worker.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(handler.ids, std::vector<std::uint32_t>{7});
}

// Counts the loop's wake-up events as Qt delivers them: the only events of a registered type
// in this program.
class WakeUpCounter final : public QObject {
public:
    // A filter on the application object sees events before their receivers do, whichever object
    // on the main thread they are meant for.
    WakeUpCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~WakeUpCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() >= QEvent::User) {
            ++count;
        }
        // The base class answers false, so the event is counted but still reaches the loop.
        return QObject::eventFilter(watched, event);
    }
    int count = 0;
};

TEST(QtUiLoopTest, ABurstOfArrivalsCostsOneWakeUpAndIsDeliveredInOrder) {
    QtUiLoop loop;
    RecordingHandler handler;
    loop.setHandler(&handler);
    WakeUpCounter wakeUps;
    std::thread worker([&] {
        for (std::uint32_t id = 1; id <= 100; ++id) {
            loop.post(id, 0, 0);
        }
    });
    worker.join();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(handler.ids.size(), 100u);
    for (std::uint32_t i = 0; i < 100; ++i) {
        EXPECT_EQ(handler.ids[i], i + 1);
    }
    // The first post queued a wake-up and the other 99 found it waiting. That single event
    // delivered all 100 messages, because the worker was joined before Qt could process anything.
    EXPECT_EQ(wakeUps.count, 1);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(wakeUps.count, 1) << "nothing left waiting, nothing posted";
}

// The arrival that finds a wake-up event waiting adds none; when a pump swallows that event,
// the pump's end posts the wake-up that the arrival did not.
TEST(QtUiLoopTest, AnArrivalBehindASwallowedWakeUpIsStillDelivered) {
    QtUiLoop loop;
    struct PostingHandler final : IUiMessageHandler {
        QtUiLoop& loop;
        std::vector<std::uint32_t> ids;
        explicit PostingHandler(QtUiLoop& l) : loop(l) {}
        void handleMessage(UiMessage& message) override {
            ids.push_back(message.id);
            if (message.id == 1) {
                // The wake-up of message 1 is still queued here, so this post adds none. The next
                // call uses that event up without delivering 2, which leaves 2 waiting with no
                // event until the pump ends.
                loop.post(2, 0, 0);
                // Takes the wake-up event of message 1 while the pump runs: it delivers nothing.
                QCoreApplication::sendPostedEvents();
            }
        }
    } handler(loop);
    loop.setHandler(&handler);
    loop.post(1, 0, 0);
    ASSERT_TRUE(loop.pumpOne(0ms));
    EXPECT_EQ(handler.ids, std::vector<std::uint32_t>{1});
    // No outside event comes: Qt's loop alone delivers message 2.
    for (int pass = 0; pass < 10 && handler.ids.size() < 2; ++pass) {
        // One pass should do; the limit of 10 makes a lost wake-up a failed check instead of an
        // endless loop.
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(handler.ids, (std::vector<std::uint32_t>{1, 2}));

    // A wake-up event still waits after a pump served its message: the next arrival rides on it.
    loop.post(3, 0, 0);
    ASSERT_TRUE(loop.pumpOne(0ms));
    loop.post(4, 0, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(handler.ids, (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

TEST(QtUiLoopTest, UndeliveredPayloadsAreFreedWithTheLoop) {
    std::atomic<int> freed{0};
    {
        QtUiLoop loop;
        RecordingHandler handler;
        loop.setHandler(&handler);
        for (int i = 0; i < 5; ++i) {
            loop.post(1, 0, 0, makePayload(std::make_unique<Counted>(freed)));
        }
        ASSERT_TRUE(loop.pumpOne(0ms));
        EXPECT_EQ(freed.load(), 1) << "a delivered payload is freed after its handler";
    }
    // One payload was freed by the pump and the other four when the loop left the block. The
    // counter is declared outside so that it outlives them.
    EXPECT_EQ(freed.load(), 5);
}

TEST(QtUiLoopTest, SendBlocksUntilHandledAndClosingCancelsIt) {
    QtUiLoop loop;
    RecordingHandler handler;
    loop.setHandler(&handler);
    std::atomic<int> answer{-1};
    std::thread sender([&] { answer.store(loop.send(42, 1, 2) ? 1 : 0); });
    // Waits until the send is queued; otherwise pumpOne(0ms) could find nothing to serve.
    while (loop.pending() == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(answer.load(), -1);
    ASSERT_TRUE(loop.pumpOne(0ms));
    sender.join();
    EXPECT_EQ(answer.load(), 1);
    EXPECT_EQ(handler.ids, std::vector<std::uint32_t>{42});

    std::thread waiting([&] { answer.store(loop.send(43, 0, 0) ? 1 : 0); });
    while (loop.pending() == 0) {
        std::this_thread::yield();
    }
    // No pump runs here, so closing is what releases the sender; answer goes from the earlier 1 to
    // 0.
    loop.closeSends();
    waiting.join();
    EXPECT_EQ(answer.load(), 0);
    // Called on the UI thread itself, where a send that waited would block the only thread able to
    // serve it; after closing it must refuse at once.
    EXPECT_FALSE(loop.send(44, 0, 0));
    loop.openSends();
    // Reopening must not bring back the cancelled 43 or the refused 44: nothing is left to pump.
    EXPECT_FALSE(loop.pumpOne(0ms));
    EXPECT_EQ(handler.ids, std::vector<std::uint32_t>{42});
}

}  // namespace
}  // namespace platform
