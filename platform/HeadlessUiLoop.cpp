#include "platform/HeadlessUiLoop.h"

#include <algorithm>

namespace platform {

void HeadlessUiLoop::post(UiMessage message) {
    {
        std::lock_guard lock(_mutex);
        _queue.push_back(Entry{std::move(message), nullptr});
    }
    _arrived.notify_one();
}

bool HeadlessUiLoop::send(UiMessage message) {
    SentMessage sent{std::move(message)};
    std::unique_lock lock(_mutex);
    if (_sendsClosed) {
        return false;
    }
    _queue.push_back(Entry{UiMessage{}, &sent});
    ++_sends;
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
        for (Entry& entry : _queue) {
            if (entry.sent != nullptr) {
                entry.sent->state = SentMessage::State::cancelled;
            }
        }
        std::erase_if(_queue, [](const Entry& entry) { return entry.sent != nullptr; });
        _sends = 0;
    }
    _answered.notify_all();
}

void HeadlessUiLoop::openSends() {
    std::lock_guard lock(_mutex);
    _sendsClosed = false;
}

bool HeadlessUiLoop::pumpOne(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    if (!_arrived.wait_for(lock, timeout, [&] { return !_queue.empty(); })) {
        return false;
    }
    Entry entry = std::move(_queue.front());
    _queue.pop_front();
    IUiMessageHandler* handler = _handler;
    if (entry.sent != nullptr) {
        --_sends;
        // The sender waits until handled: its message and records stay valid meanwhile.
        SentMessage* sent = entry.sent;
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
    lock.unlock();
    if (handler != nullptr) {
        handler->handleMessage(entry.message);
    }
    return true;
}

void HeadlessUiLoop::setHandler(IUiMessageHandler* handler) {
    std::lock_guard lock(_mutex);
    _handler = handler;
}

std::size_t HeadlessUiLoop::pending() const {
    std::lock_guard lock(_mutex);
    return _queue.size() - _sends;
}

std::size_t HeadlessUiLoop::pendingSends() const {
    std::lock_guard lock(_mutex);
    return _sends;
}

}  // namespace platform
