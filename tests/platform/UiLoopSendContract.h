#pragma once

// The contract of IUiLoop::send, written once for every implementation of the UI loop: a test
// program instantiates it with a factory of its loop. The test's own thread makes the loop and
// plays its UI thread (a Qt loop must be made, pumped and destroyed there); senders run on
// worker threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/UiLoop.h"
#include "tests/support/HangGuard.h"

namespace platform::testing {

using LoopFactory = std::function<std::unique_ptr<IUiLoop>()>;

// A record a sender keeps on its stack and passes by address, as the setup client does.
struct StackRecord {
    int value = 0;
    int seenByHandler = -1;
};

inline constexpr std::uint32_t kRecordMessage = 4006;

// Handles a message on the UI thread: reads and writes the sender's record, notes its thread;
// can hold one handler run until released from another thread.
class RecordTouchingHandler final : public IUiMessageHandler {
public:
    void handleMessage(UiMessage& message) override {
        std::unique_lock lock(_mutex);
        if (message.id == kRecordMessage && message.lParam != 0) {
            auto* record = reinterpret_cast<StackRecord*>(message.lParam);
            record->seenByHandler = record->value;
        }
        threads.push_back(std::this_thread::get_id());
        ++handled;
        if (blockNext) {
            blockNext = false;
            entered = true;
            _changed.notify_all();
            _changed.wait(lock, [&] { return released; });
            log.push_back("handler finished");
        }
        _changed.notify_all();
    }
    bool waitEntered() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, network::testing::hangGuard(std::chrono::seconds(30)),
                                 [&] { return entered; });
    }
    void release() {
        std::lock_guard lock(_mutex);
        released = true;
        _changed.notify_all();
    }
    void note(std::string text) {
        std::lock_guard lock(_mutex);
        log.push_back(std::move(text));
    }
    int handledCount() {
        std::lock_guard lock(_mutex);
        return handled;
    }

    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<std::thread::id> threads;
    std::vector<std::string> log;
    int handled = 0;
    bool blockNext = false;
    bool entered = false;
    bool released = false;
};

class UiLoopSendContract : public ::testing::TestWithParam<LoopFactory> {
protected:
    void SetUp() override {
        loop = GetParam()();
        loop->setHandler(&handler);
    }
    void TearDown() override {
        loop->setHandler(nullptr);
        loop.reset();
    }

    // Sends one message for a record on the calling worker's stack.
    static bool sendRecord(IUiLoop& target, int value, StackRecord* out = nullptr) {
        StackRecord record{value};
        const bool answered = target.send(kRecordMessage, 1, reinterpret_cast<std::intptr_t>(&record));
        if (out != nullptr) {
            *out = record;
        }
        return answered;
    }
    // This thread pumps until the condition holds (bounded); false when it never did.
    bool pumpUntil(const std::function<bool()>& condition) {
        const auto deadline =
            std::chrono::steady_clock::now() + network::testing::hangGuard(std::chrono::seconds(30));
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            loop->pumpOne(std::chrono::milliseconds(5));
        }
        return true;
    }
    template <class T>
    static bool ready(const std::future<T>& future) {
        return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }

    RecordTouchingHandler handler;
    std::unique_ptr<IUiLoop> loop;
};

TEST_P(UiLoopSendContract, PumpOneServesASentMessageAndTheSendReturnsAfterIt) {
    StackRecord seen;
    auto sent = std::async(std::launch::async, [&] { return sendRecord(*loop, 42, &seen); });
    ASSERT_TRUE(pumpUntil([&] { return ready(sent); }));
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(seen.seenByHandler, 42);
    ASSERT_EQ(handler.threads.size(), 1u);
    EXPECT_EQ(handler.threads[0], std::this_thread::get_id());
}

TEST_P(UiLoopSendContract, ClosingAnswersFalseAndWakesAWaitingSend) {
    std::promise<void> started;
    auto sent = std::async(std::launch::async, [&] {
        started.set_value();
        return sendRecord(*loop, 1);
    });
    started.get_future().wait();
    // Usually the send waits by now; whether it does or is not yet queued, it answers false.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop->closeSends();
    ASSERT_EQ(sent.wait_for(network::testing::hangGuard(std::chrono::seconds(30))), std::future_status::ready)
        << "send still waits";
    EXPECT_FALSE(sent.get());
    EXPECT_FALSE(sendRecord(*loop, 2)) << "a send after closing";
    // Posts still go through; the cancelled sends never reach the handler.
    loop->post(1, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return handler.handledCount() > 0; }));
    EXPECT_FALSE(loop->pumpOne(std::chrono::milliseconds(0)));
    EXPECT_EQ(handler.handledCount(), 1);

    loop->openSends();
    auto again = std::async(std::launch::async, [&] { return sendRecord(*loop, 3); });
    ASSERT_TRUE(pumpUntil([&] { return ready(again); }));
    EXPECT_TRUE(again.get());
}

TEST_P(UiLoopSendContract, ARunningHandlerFinishesBeforeItsSendReturns) {
    handler.blockNext = true;
    StackRecord seen;
    auto sent = std::async(std::launch::async, [&] {
        const bool answered = sendRecord(*loop, 9, &seen);
        handler.note(answered ? "send true" : "send false");
        return answered;
    });
    // Another thread closes the loop while this one is inside the handler.
    auto closer = std::async(std::launch::async, [&] {
        if (handler.waitEntered()) {
            loop->closeSends();
        }
        handler.release();
    });
    ASSERT_TRUE(pumpUntil([&] { return handler.handledCount() > 0; }));
    closer.get();
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(seen.seenByHandler, 9);
    EXPECT_EQ(handler.log, (std::vector<std::string>{"handler finished", "send true"}));
}

TEST_P(UiLoopSendContract, ManySendersAreAllAnswered) {
    constexpr int kSenders = 4;
    constexpr int kEach = 200;
    std::atomic<int> answered{0};
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) {
                StackRecord seen;
                if (sendRecord(*loop, s * kEach + i, &seen) && seen.seenByHandler == s * kEach + i) {
                    ++answered;
                }
                loop->post(2, s, i);
            }
            ++done;
        });
    }
    EXPECT_TRUE(pumpUntil([&] { return done.load() == kSenders; }));
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(answered.load(), kSenders * kEach);
}

// A window whose handler throws loses that message only: its sender is released and the loop
// delivers what comes next.
TEST_P(UiLoopSendContract, AThrowingHandlerReleasesItsSenderAndTheLoopGoesOn) {
    class ThrowingHandler final : public IUiMessageHandler {
    public:
        void handleMessage(UiMessage& message) override {
            if (message.wParam == 1) {
                throw std::runtime_error("the window failed");
            }
            delivered.fetch_add(1);
        }
        std::atomic<int> delivered{0};
    } throwing;
    loop->setHandler(&throwing);
    auto sent = std::async(std::launch::async, [&] { return loop->send(kRecordMessage, 1, 0); });
    ASSERT_TRUE(pumpUntil([&] { return ready(sent); }));
    EXPECT_TRUE(sent.get());
    loop->post(kRecordMessage, 2, 0);
    EXPECT_TRUE(pumpUntil([&] { return throwing.delivered.load() == 1; }));
    loop->setHandler(&handler);
}

TEST_P(UiLoopSendContract, CloseReleasesSendersOfAUiThreadThatNeverPumps) {
    constexpr int kSenders = 4;
    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&] {
            if (!sendRecord(*loop, 5)) {
                ++refused;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop->closeSends();
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(refused.load(), kSenders);
    EXPECT_EQ(handler.handledCount(), 0);
}

TEST_P(UiLoopSendContract, ACloseRacingASendNeverLeavesItWaiting) {
    // The UI thread never pumps here: a send that slipped past the close would wait for good.
    for (int round = 0; round < 300; ++round) {
        loop->openSends();
        auto sent = std::async(std::launch::async, [&] { return sendRecord(*loop, round); });
        loop->closeSends();
        if (sent.wait_for(network::testing::hangGuard(std::chrono::seconds(10))) !=
            std::future_status::ready) {
            ADD_FAILURE() << "round " << round << ": a send queued after the close still waits";
            pumpUntil([&] { return ready(sent); });
        }
        EXPECT_FALSE(sent.get()) << "round " << round;
    }
    EXPECT_EQ(handler.handledCount(), 0);
}

// What the nested-pump case needs of a loop beyond IUiLoop: the UI thread's own event loop, the
// way a handler pumps inside it, and how many messages wait.
struct NestedPumpHarness {
    std::function<std::unique_ptr<IUiLoop>()> make;
    // Runs the UI thread's own event loop (the one the program runs): first, from inside it,
    // then on until done holds; false when the hang guard ran out first.
    std::function<bool(IUiLoop&, const std::function<void()>& first, const std::function<bool()>& done)>
        runLoop;
    // Calls pumpOne on the UI thread with meanwhile run while the pump waits, before it
    // delivers anything; whatever meanwhile set off is handled inside the pump, as any nested
    // event handling does.
    std::function<void(IUiLoop&, const std::function<void()>& meanwhile)> pumpWhile;
    // Messages waiting, posted and sent.
    std::function<std::size_t(IUiLoop&)> waiting;
};

// gtest would print the harness's bytes.
inline void PrintTo(const NestedPumpHarness&, std::ostream* out) {
    *out << "a UI loop with its event loop";
}

class UiLoopNestedPumpContract : public ::testing::TestWithParam<NestedPumpHarness> {};

// The upgrade's sender and its wait for room pump inside the running loop; two workers make
// blocking sends meanwhile and nothing else happens. Both sends must return.
TEST_P(UiLoopNestedPumpContract, TwoSendsMadeDuringANestedPumpBothReturn) {
    const NestedPumpHarness& harness = GetParam();
    auto loop = harness.make();
    RecordTouchingHandler handler;
    loop->setHandler(&handler);
    std::vector<std::future<bool>> sends;
    const auto startSenders = [&] {
        for (int value : {1, 2}) {
            sends.push_back(std::async(std::launch::async, [&loop, value] {
                StackRecord record{value};
                return loop->send(kRecordMessage, 1, reinterpret_cast<std::intptr_t>(&record));
            }));
        }
        // Both sends wait before the pump goes on, so both arrive while it pumps.
        const auto guard =
            std::chrono::steady_clock::now() + network::testing::hangGuard(std::chrono::seconds(60));
        while (harness.waiting(*loop) < 2 && std::chrono::steady_clock::now() < guard) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    const bool returned = harness.runLoop(
        *loop, [&] { harness.pumpWhile(*loop, startSenders); },
        [&] {
            return sends.size() == 2 &&
                   std::all_of(sends.begin(), sends.end(), [](const std::future<bool>& f) {
                       return f.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
                   });
        });
    EXPECT_TRUE(returned) << "a send made during the pump was never delivered";
    loop->closeSends();
    for (auto& send : sends) {
        send.get();
    }
    EXPECT_EQ(handler.handledCount(), 2);
    loop->setHandler(nullptr);
}

}  // namespace platform::testing
