#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/UiLoop.h"
#include "platform/UiMessageQueue.h"

class QObject;

namespace platform {

// The UI loop of a Qt program: messages wait in one queue in the order they arrived, posted
// and sent alike, and an arrival posts a wake-up event (QCoreApplication::postEvent) to a
// receiver on the UI thread, so the running Qt event loop delivers them. At most one wake-up
// event waits at a time: an arrival while one waits adds none (posting one costs the sender an
// allocation and a write to the event loop's wake-up descriptor, and the UI thread as much
// again to take it). A wake-up event delivers the messages waiting when it is taken, in order;
// if more arrived meanwhile it posts the next one, so Qt's other events come between bursts.
// pumpOne serves exactly one message itself, processing Qt's events once while it waits; the
// wake-up events it swallowed meanwhile are made good when the outermost pump returns, so every
// message is delivered without further outside events.
//
// Made and destroyed on the UI thread, which must have a QCoreApplication; messages never
// delivered, and their payloads, are freed with the loop. Senders must be gone before the loop
// is destroyed.
class QtUiLoop final : public IUiLoop {
public:
    QtUiLoop();
    ~QtUiLoop() override;
    QtUiLoop(const QtUiLoop&) = delete;
    QtUiLoop& operator=(const QtUiLoop&) = delete;

    using IUiLoop::post;
    void post(UiMessage message) override;
    using IUiLoop::send;
    bool send(UiMessage message) override;
    void closeSends() override;
    void openSends() override;
    bool pumpOne(std::chrono::milliseconds timeout) override;
    void setHandler(IUiMessageHandler* handler) override;

    // Messages waiting, posted and sent.
    std::size_t pending() const;

private:
    class Receiver;

    // Posts a wake-up event unless one is waiting.
    void wake();
    // Posts a wake-up event when messages wait.
    void wakeIfPending();

    // While pumpOne runs, the wake-up events leave delivery to it, so that it serves one.
    std::atomic<bool> _pumping{false};
    // A wake-up event is posted and its receiver has not yet taken it.
    std::atomic<bool> _wakeWaiting{false};
    std::unique_ptr<Receiver> _receiver;
    // Declared last: its wake function posts to the receiver, which therefore outlives it.
    UiMessageQueue _queue;
};

}  // namespace platform
