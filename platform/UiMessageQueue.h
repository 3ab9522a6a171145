#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>

#include "foundation/thread/Mutex.h"
#include "platform/UiLoop.h"

namespace platform {

// The message queue behind every UI loop: posted and sent messages wait in one queue in the
// order they arrived and are delivered one at a time to the handler. A sender waits until its
// message was handled or sends were closed. The loops differ only in how the UI thread learns
// of an arrival: the wake function, called after each one once the queue's lock is free.
// Senders must be gone before the queue is destroyed; undelivered payloads are freed with it.
//
// A sender watches its message for up to sendWatch before it sleeps, and only a sender that
// sleeps is woken when its message is handled. A sent message is mostly answered within tens
// of microseconds (a recorder's menu piece waits for the UI thread to finish the piece before
// it), and waking a sleeping thread costs the UI thread a futex wake and an inter-processor
// interrupt, several microseconds in a virtual machine, per message: where a recorder floods
// its menu the UI thread is the bottleneck, and that wake was a seventh of its time.
class UiMessageQueue {
public:
    static constexpr std::chrono::microseconds sendWatch{50};

    explicit UiMessageQueue(std::function<void()> wake = {});
    UiMessageQueue(const UiMessageQueue&) = delete;
    UiMessageQueue& operator=(const UiMessageQueue&) = delete;

    void post(UiMessage message);
    // IUiLoop::send's contract.
    bool send(UiMessage message);
    void closeSends();
    void openSends();
    // Waits up to the time-out for a message and delivers the oldest; false when none came.
    bool deliverOne(std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
    void setHandler(IUiMessageHandler* handler);

    // Posted messages waiting.
    std::size_t pending() const;
    // Sent messages waiting.
    std::size_t pendingSends() const;

private:
    // A sent message; it lives on the sender's stack until its send returns.
    struct SentMessage {
        enum class State { waiting, running, handled, cancelled };
        UiMessage message;
        State state = State::waiting;
        // Set with the state's last change: the sender, watching, takes the lock only then.
        std::atomic<bool> settled{false};
        // The sender waits on _answered and must be woken.
        bool sleeping = false;
    };
    // One arrival: a posted message, or a sent one (sent is then set and message unused).
    struct Entry {
        UiMessage message;
        SentMessage* sent = nullptr;
    };

    // Queues the entry and wakes the UI thread; false, queueing nothing, for a sent entry once
    // sends are closed (checked under the same lock, so that no send waits past a close).
    bool enqueue(Entry entry);

    const std::function<void()> _wake;
    // Also guards the state of every queued or running SentMessage.
    mutable foundation::LeafMutex _mutex;
    std::condition_variable _arrived;
    std::condition_variable _answered;
    std::deque<Entry> _queue GUARDED_BY(_mutex);
    std::size_t _sends GUARDED_BY(_mutex) = 0;  // entries of _queue that are sent messages
    bool _sendsClosed GUARDED_BY(_mutex) = false;
    IUiMessageHandler* _handler GUARDED_BY(_mutex) = nullptr;
};

}  // namespace platform
