#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/UiLoop.h"

namespace platform {

// The UI loop of hosts without windows (tests, command-line programs): a queue and a condition
// variable; whoever plays the UI thread pumps it.
class HeadlessUiLoop final : public IUiLoop {
public:
    HeadlessUiLoop() = default;
    HeadlessUiLoop(const HeadlessUiLoop&) = delete;
    HeadlessUiLoop& operator=(const HeadlessUiLoop&) = delete;

    using IUiLoop::post;
    void post(UiMessage message) override;
    bool pumpOne(std::chrono::milliseconds timeout) override;
    void setHandler(IUiMessageHandler* handler) override;

    // Messages waiting to be pumped.
    std::size_t pending() const;

private:
    mutable std::mutex _mutex;
    std::condition_variable _arrived;
    std::deque<UiMessage> _queue;
    IUiMessageHandler* _handler = nullptr;
};

}  // namespace platform
