#include "platform/HeadlessUiLoop.h"

namespace platform {

void HeadlessUiLoop::post(UiMessage message) {
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(std::move(message));
    }
    _arrived.notify_one();
}

bool HeadlessUiLoop::send(UiMessage message) {
    SentMessage sent{std::move(message)};
    std::unique_lock lock(_mutex);
    if (_sendsClosed) {
        return false;
    }
    _sent.push_back(&sent);
    _arrived.notify_one();
    _answered.wait(lock, [&] {
        return sent.state == SentMessage::State::handled || sent.state == SentMessage::State::cancelled;
    });
    return sent.state == SentMessage::State::handled;
}

void HeadlessUiLoop::closeSends() {
    {
        std::lock_guard lock(_mutex);
        _sendsClosed = true;
        for (SentMessage* sent : _sent) {
            sent->state = SentMessage::State::cancelled;
        }
        _sent.clear();
    }
    _answered.notify_all();
}

void HeadlessUiLoop::openSends() {
    std::lock_guard lock(_mutex);
    _sendsClosed = false;
}

bool HeadlessUiLoop::pumpOne(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    if (!_arrived.wait_for(lock, timeout, [&] { return !_sent.empty() || !_queue.empty(); })) {
        return false;
    }
    IUiMessageHandler* handler = _handler;
    if (!_sent.empty()) {
        SentMessage* sent = _sent.front();
        _sent.pop_front();
        sent->state = SentMessage::State::running;
        lock.unlock();
        if (handler != nullptr) {
            handler->handleMessage(sent->message);
        }
        lock.lock();
        sent->state = SentMessage::State::handled;
        lock.unlock();
        _answered.notify_all();
        return true;
    }
    UiMessage message = std::move(_queue.front());
    _queue.pop_front();
    lock.unlock();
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

std::size_t HeadlessUiLoop::pendingSends() const {
    std::lock_guard lock(_mutex);
    return _sent.size();
}

}  // namespace platform
