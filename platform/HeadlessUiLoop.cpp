#include "platform/HeadlessUiLoop.h"

namespace platform {

void HeadlessUiLoop::post(UiMessage message) {
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(message));
    }
    _arrived.notify_one();
}

bool HeadlessUiLoop::pumpOne(std::chrono::milliseconds timeout) {
    UiMessage message;
    IUiMessageHandler* handler = nullptr;
    {
        std::unique_lock lock(_mutex);
        if (!_arrived.wait_for(lock, timeout, [&] { return !_queue.empty(); })) {
            return false;
        }
        message = std::move(_queue.front());
        _queue.pop_front();
        handler = _handler;
    }
    if (handler != nullptr) {
        handler->handleMessage(message);
    }
    return true;
}

void HeadlessUiLoop::setHandler(IUiMessageHandler* handler) {
    std::lock_guard lock(_mutex);
    _handler = handler;
}

std::size_t HeadlessUiLoop::pending() const {
    std::lock_guard lock(_mutex);
    return _queue.size();
}

}  // namespace platform
