#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/UiLoop.h"

namespace platform {

// The UI loop of hosts without windows (tests, command-line programs): a queue and a condition
// variable; whoever plays the UI thread pumps it. Posted and sent messages share one queue and
// are pumped in the order they arrived, so a client's notices keep their order whichever way
// each one travels. Senders must be gone before the loop is destroyed.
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
    // One arrival: a posted message, or a sent one (sent is then set and message unused).
    struct Entry {
        UiMessage message;
        SentMessage* sent = nullptr;
    };

    std::deque<Entry> _queue;
    std::size_t _sends = 0;  // entries of _queue that are sent messages
    bool _sendsClosed = false;
    IUiMessageHandler* _handler = nullptr;
};

}  // namespace platform
