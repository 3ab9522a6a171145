#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace platform {

// What a message carries beyond its two words: a record the receiver owns once it is delivered.
class MessagePayload {
public:
    virtual ~MessagePayload() = default;
};

// A payload holding one heap object of type T (a record, or a polymorphic record family's base).
template <class T>
class Payload final : public MessagePayload {
public:
    explicit Payload(std::unique_ptr<T> value) : _value(std::move(value)) {}
    const T* get() const { return _value.get(); }
    T* get() { return _value.get(); }

private:
    std::unique_ptr<T> _value;
};

template <class T>
std::unique_ptr<MessagePayload> makePayload(std::unique_ptr<T> value) {
    return std::make_unique<Payload<T>>(std::move(value));
}

// The first id of a window's own messages (WM_USER): every client's message ids count from it.
inline constexpr std::uint32_t kWmUser = 0x400;

// A window message: its id (kWmUser-based numbers), two words and an owned payload.
struct UiMessage {
    std::uint32_t id = 0;
    std::intptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::unique_ptr<MessagePayload> payload;

    // The payload's object when it was posted as a Payload<T>, else nullptr.
    template <class T>
    const T* payloadAs() const {
        const auto* held = dynamic_cast<const Payload<T>*>(payload.get());
        return held != nullptr ? held->get() : nullptr;
    }
};

// Handles the messages of a window on its UI thread. A handler that throws loses that message
// (the loop traces it and goes on) and releases its sender as if it had been handled.
class IUiMessageHandler {
public:
    virtual ~IUiMessageHandler() = default;
    virtual void handleMessage(UiMessage& message) = 0;
};

// The message queue of one window: worker threads post messages, the window's UI thread has
// them delivered to the window's handler. A posted payload belongs to the loop until it is
// delivered; payloads never delivered are freed with the loop.
class IUiLoop {
public:
    virtual ~IUiLoop() = default;

    // Queues a message; never blocks; any thread.
    virtual void post(UiMessage message) = 0;
    void post(std::uint32_t id, std::intptr_t wParam, std::intptr_t lParam,
              std::unique_ptr<MessagePayload> payload = nullptr) {
        post(UiMessage{id, wParam, lParam, std::move(payload)});
    }
    // Delivers a message to the handler on the UI thread and blocks until the handler has run:
    // true then. The message, and any record its words point at, stays the caller's; it must
    // live until send returns. Once the loop is closed for sends, answers false without running
    // the handler, also for a send already waiting; a handler already running finishes before
    // its send returns. Never from the thread that pumps (it would wait for itself).
    virtual bool send(UiMessage message) = 0;
    bool send(std::uint32_t id, std::intptr_t wParam, std::intptr_t lParam) {
        return send(UiMessage{id, wParam, lParam, nullptr});
    }
    // Closes the loop for sends: waiting and later sends answer false. Posts and pumping go on.
    // A client whose worker sends calls it before it joins that worker, so that the worker is
    // never left waiting for a UI thread that is busy joining it.
    virtual void closeSends() = 0;
    // Accepts sends again (a new client on the same window).
    virtual void openSends() = 0;
    // On the UI thread: waits up to the time-out for one message, posted or sent, and delivers
    // it to the handler; false when none came.
    virtual bool pumpOne(std::chrono::milliseconds timeout) = 0;
    // The handler that pumped messages go to; it must outlive its installation.
    virtual void setHandler(IUiMessageHandler* handler) = 0;
};

}  // namespace platform
