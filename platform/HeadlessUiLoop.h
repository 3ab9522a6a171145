#pragma once

#include "platform/UiLoop.h"
#include "platform/UiMessageQueue.h"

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
    UiMessageQueue _queue;
};

}  // namespace platform
