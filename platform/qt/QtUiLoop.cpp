#include "platform/qt/QtUiLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <utility>

namespace platform {

namespace {

const QEvent::Type wakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Well under a frame: the screen's repaints and the user's input wait no longer than this.
constexpr std::chrono::milliseconds deliverySlice{4};

}  // namespace

// Lives on the UI thread and turns each wake-up event into one delivery.
class QtUiLoop::Receiver final : public QObject {
public:
    explicit Receiver(QtUiLoop& loop) : _loop(loop) {}
    bool event(QEvent* event) override {
        if (event->type() != wakeEvent) {
            return QObject::event(event);
        }
        // Taken before the queue is looked at: an arrival from now on posts a wake-up of its
        // own unless the delivery below finds it, or the look at what is left.
        _loop._wakeWaiting.store(false);
        if (!_loop._pumping.load(std::memory_order_acquire)) {
            // The messages waiting now, whatever the time they take; then those that arrive
            // meanwhile, for at most a slice: a worker that keeps sending (a recorder flooding
            // its menu) is served without a turn of Qt's loop per message, and Qt's other
            // events (paints, input, timers) still come between slices. A handler that pumps
            // takes the rest itself.
            const auto sliceEnd = std::chrono::steady_clock::now() + deliverySlice;
            for (std::size_t waiting = _loop.pending();
                 waiting > 0 && !_loop._pumping.load(std::memory_order_acquire) && _loop._queue.deliverOne();
                 --waiting) {
            }
            while (_loop.pending() > 0 && std::chrono::steady_clock::now() < sliceEnd &&
                   !_loop._pumping.load(std::memory_order_acquire) && _loop._queue.deliverOne()) {
            }
            // A pump may have swallowed the wake-ups of the messages still waiting.
            _loop.wakeIfPending();
        }
        return true;
    }

private:
    QtUiLoop& _loop;
};

// The queue calls the wake function after each arrival is queued and its lock let go. A receiver
// clears _wakeWaiting before it takes that lock to look at the queue: either it finds the arrival,
// or its clearing came first and the arrival's wake posts a wake-up of its own.
QtUiLoop::QtUiLoop() : _receiver(std::make_unique<Receiver>(*this)), _queue([this] { wake(); }) {}

// The queue goes first and frees whatever was never delivered; then the receiver, and Qt drops
// its pending wake-up events with it.
QtUiLoop::~QtUiLoop() = default;

// postEvent is thread-safe and takes the event.
void QtUiLoop::wake() {
    if (!_wakeWaiting.exchange(true)) {
        QCoreApplication::postEvent(_receiver.get(), new QEvent(wakeEvent));
    }
}

void QtUiLoop::wakeIfPending() {
    if (pending() > 0) {
        wake();
    }
}

void QtUiLoop::post(UiMessage message) {
    _queue.post(std::move(message));
}

bool QtUiLoop::send(UiMessage message) {
    return _queue.send(std::move(message));
}

void QtUiLoop::closeSends() {
    _queue.closeSends();
}

void QtUiLoop::openSends() {
    _queue.openSends();
}

bool QtUiLoop::pumpOne(std::chrono::milliseconds timeout) {
    // The wake-up events handled while pumping deliver nothing: once the outermost pump is
    // done, one wake-up stands for the messages they announced.
    struct Pumping {
        QtUiLoop& loop;
        bool previous;
        explicit Pumping(QtUiLoop& owner) : loop(owner), previous(owner._pumping.exchange(true)) {}
        ~Pumping() {
            loop._pumping.store(previous);
            if (!previous) {
                loop.wakeIfPending();
            }
        }
    } pumping(*this);

    if (_queue.deliverOne()) {
        return true;
    }
    // Qt's events go on while we wait; a wake-up event or the timer ends each wait.
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeout);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (_queue.deliverOne()) {
            return true;
        }
    } while (deadline.isActive());
    return false;
}

void QtUiLoop::setHandler(IUiMessageHandler* handler) {
    _queue.setHandler(handler);
}

std::size_t QtUiLoop::pending() const {
    return _queue.pending() + _queue.pendingSends();
}

}  // namespace platform
