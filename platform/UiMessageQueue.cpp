#include "platform/UiMessageQueue.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <utility>

#include "foundation/Exception.h"
#include "foundation/Trace.h"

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
    }
    // Out of the lock: posting a wake-up costs the sender a write to the UI thread's wake-up
    // descriptor, several microseconds in a virtual machine, and a UI thread that takes the
    // wake-up meanwhile would block on the lock and sleep until the sender let it go.
    if (_wake) {
        _wake();
    }
    _arrived.notify_one();
    return true;
}

void UiMessageQueue::post(UiMessage message) {
    enqueue(Entry{std::move(message), nullptr});
}

namespace {

// Watching only pays where the UI thread can run beside the sender.
bool watchesBeforeSleeping() {
    static const bool several = std::thread::hardware_concurrency() > 1;
    return several;
}

// Tells the processor that this is a wait loop, so that a watching sender leaves more of a
// shared core to the thread beside it.
void relaxWhileWatching() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

bool UiMessageQueue::send(UiMessage message) {
    SentMessage sent{std::move(message)};
    if (!enqueue(Entry{UiMessage{}, &sent})) {
        return false;
    }
    if (watchesBeforeSleeping()) {
        // The steady clock, not the process's: a test's clock that stands still would hold the
        // sender here for good.
        const auto until = std::chrono::steady_clock::now() + sendWatch;
        while (!sent.settled.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until) {
            relaxWhileWatching();
        }
    }
    foundation::LeafLock lock(_mutex);
    sent.sleeping = true;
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
                entry.sent->settled.store(true, std::memory_order_release);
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

namespace {

// A window's fault ends that message, never the loop: the pump (a Qt event handler, which must
// not throw) goes on, and a sender waiting for the message is released.
void handleSafely(IUiMessageHandler* handler, UiMessage& message) noexcept {
    if (handler == nullptr) {
        return;
    }
    try {
        handler->handleMessage(message);
    } catch (const foundation::Exception& e) {
        foundation::tracePrintf("UI loop: the handler of message %u failed\n", message.id);
        foundation::traceObject(&e);
    } catch (const std::exception& e) {
        foundation::tracePrintf("UI loop: the handler of message %u failed: %s\n", message.id, e.what());
    } catch (...) {
        foundation::tracePrintf("UI loop: the handler of message %u failed\n", message.id);
    }
}

}  // namespace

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
        handleSafely(handler, entry.message);
        return true;
    }
    --_sends;
    // The sender waits until handled: its message and records stay valid meanwhile.
    SentMessage* sent = entry.sent;
    sent->state = SentMessage::State::running;
    lock.unlock();
    handleSafely(handler, sent->message);
    lock.lock();
    sent->state = SentMessage::State::handled;
    const bool sleeping = sent->sleeping;
    // From here on the sender may return, and its message be gone, once the lock is free.
    sent->settled.store(true, std::memory_order_release);
    lock.unlock();
    if (sleeping) {
        _answered.notify_all();
    }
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
