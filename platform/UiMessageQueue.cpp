#include "platform/UiMessageQueue.h"

#include <algorithm>
#include <utility>

namespace platform {

UiMessageQueue::UiMessageQueue(std::function<void()> wake) : _wake(std::move(wake)) {}

bool UiMessageQueue::enqueue(Entry entry) {
    {
        foundation::LeafLock lock(_mutex);
        if (entry.sent != nullptr) {
            if (_sendsClosed) {
                return false;
            }
            ++_sends;
        }
        _queue.push_back(std::move(entry));
        if (_wake) {
            _wake();
        }
    }
    _arrived.notify_one();
    return true;
}

void UiMessageQueue::post(UiMessage message) {
    enqueue(Entry{std::move(message), nullptr});
}

bool UiMessageQueue::send(UiMessage message) {
    SentMessage sent{std::move(message)};
    if (!enqueue(Entry{UiMessage{}, &sent})) {
        return false;
    }
    foundation::LeafLock lock(_mutex);
    lock.wait(_answered, [&] {
        return sent.state == SentMessage::State::handled || sent.state == SentMessage::State::cancelled;
    });
    return sent.state == SentMessage::State::handled;
}

void UiMessageQueue::closeSends() {
    {
        foundation::LeafLock lock(_mutex);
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

void UiMessageQueue::openSends() {
    foundation::LeafLock lock(_mutex);
    _sendsClosed = false;
}

bool UiMessageQueue::deliverOne(std::chrono::milliseconds wait) {
    foundation::LeafLock lock(_mutex);
    if (!lock.waitFor(_arrived, wait, [&]() REQUIRES(_mutex) { return !_queue.empty(); })) {
        return false;
    }
    Entry entry = std::move(_queue.front());
    _queue.pop_front();
    IUiMessageHandler* handler = _handler;
    if (entry.sent == nullptr) {
        lock.unlock();
        if (handler != nullptr) {
            handler->handleMessage(entry.message);
        }
        return true;
    }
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

void UiMessageQueue::setHandler(IUiMessageHandler* handler) {
    foundation::LeafLock lock(_mutex);
    _handler = handler;
}

std::size_t UiMessageQueue::pending() const {
    foundation::LeafLock lock(_mutex);
    return _queue.size() - _sends;
}

std::size_t UiMessageQueue::pendingSends() const {
    foundation::LeafLock lock(_mutex);
    return _sends;
}

}  // namespace platform
