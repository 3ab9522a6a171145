#pragma once

// The contract of IUiLoop::send, written once for every implementation of the UI loop: a
// test program instantiates it with a factory of its loop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/UiLoop.h"

namespace platform::testing {

using LoopFactory = std::function<std::unique_ptr<IUiLoop>()>;

// A record a sender keeps on its stack and passes by address, as the setup client does.
struct StackRecord {
    int value = 0;
    int seenByHandler = -1;
};

// Handles a message on the UI thread: reads and writes the sender's record, notes its thread.
class RecordTouchingHandler final : public IUiMessageHandler {
public:
    void handleMessage(UiMessage& message) override {
        std::unique_lock lock(_mutex);
        if (message.id == 4006 && message.lParam != 0) {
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
    void waitEntered() {
        std::unique_lock lock(_mutex);
        ASSERT_TRUE(_changed.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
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

// A test's UI thread: pumps the loop while told to. One made not pumping never pumps until told
// to; one told to stop may still finish the pump it is in.
class TestUiThread {
public:
    explicit TestUiThread(IUiLoop& loop, bool pumping = true)
        : _loop(loop), _pumping(pumping), _thread([this] { run(); }) {}
    ~TestUiThread() {
        _quit = true;
        _thread.join();
    }
    void setPumping(bool pumping) { _pumping = pumping; }
    std::thread::id id() const { return _thread.get_id(); }

private:
    void run() {
        while (!_quit) {
            if (_pumping) {
                _loop.pumpOne(std::chrono::milliseconds(5));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
    }

    IUiLoop& _loop;
    std::atomic<bool> _pumping;
    std::atomic<bool> _quit{false};
    std::thread _thread;
};

class UiLoopSendContract : public ::testing::TestWithParam<LoopFactory> {
protected:
    void SetUp() override {
        loop = GetParam()();
        loop->setHandler(&handler);
    }
    void TearDown() override { loop->setHandler(nullptr); }

    // Sends one message for a record on this worker's stack.
    static bool sendRecord(IUiLoop& target, int value, StackRecord* out = nullptr) {
        StackRecord record{value};
        const bool answered = target.send(4006, 1, reinterpret_cast<std::intptr_t>(&record));
        if (out != nullptr) {
            *out = record;
        }
        return answered;
    }

    RecordTouchingHandler handler;
    std::unique_ptr<IUiLoop> loop;
};

TEST_P(UiLoopSendContract, SendReturnsAfterTheUiThreadHandledIt) {
    TestUiThread ui(*loop);
    StackRecord seen;
    ASSERT_TRUE(sendRecord(*loop, 42, &seen));
    EXPECT_EQ(seen.seenByHandler, 42);
    ASSERT_EQ(handler.threads.size(), 1u);
    EXPECT_EQ(handler.threads[0], ui.id());
}

TEST_P(UiLoopSendContract, PumpOneServesASentMessage) {
    // This thread plays the UI thread: its pumps alone can answer the worker's send.
    auto sent = std::async(std::launch::async, [&] { return sendRecord(*loop, 7); });
    while (sent.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
        loop->pumpOne(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(handler.handledCount(), 1);
}

TEST_P(UiLoopSendContract, ClosingAnswersFalseAndWakesAWaitingSend) {
    TestUiThread ui(*loop, false);
    std::promise<void> started;
    auto sent = std::async(std::launch::async, [&] {
        started.set_value();
        return sendRecord(*loop, 1);
    });
    started.get_future().wait();
    // Whether the send is already waiting or not yet queued, it must answer false.
    loop->closeSends();
    ASSERT_EQ(sent.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "send still waits";
    EXPECT_FALSE(sent.get());
    EXPECT_FALSE(sendRecord(*loop, 2));
    ui.setPumping(true);
    // Posts still go through; the cancelled sends never reach the handler.
    loop->post(1, 0, 0);
    for (int i = 0; i < 3000 && handler.handledCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(handler.handledCount(), 1);

    loop->openSends();
    EXPECT_TRUE(sendRecord(*loop, 3));
}

TEST_P(UiLoopSendContract, ARunningHandlerFinishesBeforeItsSendReturns) {
    TestUiThread ui(*loop);
    handler.blockNext = true;
    StackRecord seen;
    auto sent = std::async(std::launch::async, [&] {
        const bool answered = sendRecord(*loop, 9, &seen);
        handler.note(answered ? "send true" : "send false");
        return answered;
    });
    handler.waitEntered();
    loop->closeSends();
    handler.release();
    EXPECT_TRUE(sent.get());
    EXPECT_EQ(seen.seenByHandler, 9);
    EXPECT_EQ(handler.log, (std::vector<std::string>{"handler finished", "send true"}));
}

TEST_P(UiLoopSendContract, ManySendersAreAllAnswered) {
    TestUiThread ui(*loop);
    constexpr int kSenders = 4;
    constexpr int kEach = 200;
    std::atomic<int> answered{0};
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
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(answered.load(), kSenders * kEach);
}

TEST_P(UiLoopSendContract, CloseReleasesSendersOfAStalledUiThread) {
    TestUiThread ui(*loop, false);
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
    loop->closeSends();
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(refused.load(), kSenders);
    EXPECT_EQ(handler.handledCount(), 0);
}

}  // namespace platform::testing
