#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/UiLoop.h"

namespace platform {

// The UI loop of hosts without windows (tests, command-line programs): a queue and a condition
// variable; whoever plays the UI thread pumps it. Sent messages wait in their own queue and are
// pumped before posted ones. Senders must be gone before the loop is destroyed.
class HeadlessUiLoop final : public IUiLoop {
public:
    HeadlessUiLoop() = default;
    HeadlessUiLoop(const HeadlessUiLoop&) = delete;
    HeadlessUiLoop& operator=(const HeadlessUiLoop&) = delete;

    using IUiLoop::post;
    void post(UiMessage message) override;
    using IUiLoop::send;
    bool send(UiMessage message) override;
    void closeSends() override;
    void openSends() override;
    bool pumpOne(std::chrono::milliseconds timeout) override;
    void setHandler(IUiMessageHandler* handler) override;

    // Posted messages waiting to be pumped.
    std::size_t pending() const;
    // Sent messages waiting to be pumped.
    std::size_t pendingSends() const;

private:
    // A sent message; it lives on the sender's stack until its send returns.
    struct SentMessage {
        enum class State { waiting, running, handled, cancelled };
        UiMessage message;
        State state = State::waiting;
    };

    mutable std::mutex _mutex;
    std::condition_variable _arrived;
    std::condition_variable _answered;
    std::deque<UiMessage> _queue;
    std::deque<SentMessage*> _sent;
    bool _sendsClosed = false;
    IUiMessageHandler* _handler = nullptr;
};

}  // namespace platform
