#include "platform/qt/QtUiLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <utility>

namespace platform {

namespace {

const QEvent::Type wakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

struct QtUiLoop::SentMessage {
    enum class State { waiting, running, handled, cancelled };
    UiMessage message;
    State state = State::waiting;
};

// Lives on the UI thread and turns each wake-up event into one delivery.
class QtUiLoop::Receiver final : public QObject {
public:
    explicit Receiver(QtUiLoop& loop) : _loop(loop) {}
    bool event(QEvent* event) override {
        if (event->type() != wakeEvent) {
            return QObject::event(event);
        }
        {
            std::lock_guard lock(_loop._mutex);
            if (_loop._pumping) {
                return true;
            }
        }
        _loop.deliverOne();
        return true;
    }

private:
    QtUiLoop& _loop;
};

QtUiLoop::QtUiLoop() : _receiver(std::make_unique<Receiver>(*this)) {}

// The receiver goes first: Qt drops its pending wake-up events with it. The queue then frees
// whatever was never delivered.
QtUiLoop::~QtUiLoop() {
    _receiver.reset();
}

bool QtUiLoop::enqueue(Entry entry) {
    std::lock_guard lock(_mutex);
    // Checked under the same lock as the queueing: a close between a separate check and the
    // queueing would leave the send waiting for a UI thread that may never pump again.
    if (entry.sent != nullptr && _sendsClosed) {
        return false;
    }
    _queue.push_back(std::move(entry));
    // postEvent is thread-safe and takes the event; under the mutex, so that the receiver is
    // not destroyed meanwhile by a loop being torn down.
    QCoreApplication::postEvent(_receiver.get(), new QEvent(wakeEvent));
    return true;
}

void QtUiLoop::post(UiMessage message) {
    enqueue(Entry{std::move(message), nullptr});
}

bool QtUiLoop::send(UiMessage message) {
    SentMessage sent{std::move(message)};
    if (!enqueue(Entry{UiMessage{}, &sent})) {
        return false;
    }
    std::unique_lock lock(_mutex);
    _answered.wait(lock, [&] {
        return sent.state == SentMessage::State::handled || sent.state == SentMessage::State::cancelled;
    });
    return sent.state == SentMessage::State::handled;
}

void QtUiLoop::closeSends() {
    {
        std::lock_guard lock(_mutex);
        _sendsClosed = true;
        for (Entry& entry : _queue) {
            if (entry.sent != nullptr) {
                entry.sent->state = SentMessage::State::cancelled;
            }
        }
        std::erase_if(_queue, [](const Entry& entry) { return entry.sent != nullptr; });
    }
    _answered.notify_all();
}

void QtUiLoop::openSends() {
    std::lock_guard lock(_mutex);
    _sendsClosed = false;
}

bool QtUiLoop::deliverOne() {
    std::unique_lock lock(_mutex);
    if (_queue.empty()) {
        return false;
    }
    Entry entry = std::move(_queue.front());
    _queue.pop_front();
    IUiMessageHandler* handler = _handler;
    if (entry.sent != nullptr) {
        // The sender waits until handled: its message stays valid meanwhile.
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

bool QtUiLoop::pumpOne(std::chrono::milliseconds timeout) {
    struct Pumping {
        QtUiLoop& loop;
        bool previous;
        explicit Pumping(QtUiLoop& l) : loop(l) {
            std::lock_guard lock(loop._mutex);
            previous = std::exchange(loop._pumping, true);
        }
        ~Pumping() {
            std::lock_guard lock(loop._mutex);
            loop._pumping = previous;
        }
    } pumping(*this);

    if (deliverOne()) {
        return true;
    }
    // Qt's events go on while we wait; a wake-up event or the timer ends each wait.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeout);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (deliverOne()) {
            return true;
        }
    } while (deadline.isActive());
    return false;
}

void QtUiLoop::setHandler(IUiMessageHandler* handler) {
    std::lock_guard lock(_mutex);
    _handler = handler;
}

std::size_t QtUiLoop::pending() const {
    std::lock_guard lock(_mutex);
    return _queue.size();
}

}  // namespace platform
