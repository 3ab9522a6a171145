/*
 * Steps a stored list of sites and favorites through live view, one entry per tick. A tick first
 * disconnects whatever is live and leaves the step to the handler of that disconnect; with nothing
 * live it calls step itself, which picks the entry at _nextIndex and sends it to the owner.
 * Nothing here restarts the timer, so each further timer tick needs a startTimer call from
 * outside. _running gates the queued first tick; step, tick and onTimerEvent do not check it.
 */
#include "monitor/qt/LiveSequencer.h"

#include <QObject>
#include <QTimer>
#include <optional>

#include "app/Sequence.h"
#include "app/SequenceContainer.h"
#include "app/ui/ControlTimers.h"
#include "control/Velmora.h"
#include "platform/UiLoop.h"
#include "platform/qt/Timer.h"
#include "seams/MainMessages.h"

namespace monitor {

LiveSequencer::LiveSequencer(Parts parts)
    : _parts(std::move(parts)),
      _timer(app::makeTimer(static_cast<int>(MainTimer::sequencer))),
      _queue(std::make_unique<QObject>()) {}

LiveSequencer::~LiveSequencer() = default;

void LiveSequencer::startSequence() {
    _parts.control.setReconnectable(false);
    _running = true;
    _nextIndex = 0;
    _parts.window.setButtonChecked(Command::sequence, true);
    QTimer::singleShot(0, _queue.get(), [this] {
        if (_running) {
            tick();
        }
    });
}

void LiveSequencer::stopSequence() {
    stop();
    _parts.window.setButtonChecked(Command::sequence, false);
    // Without a liveReconnectable callback, reconnecting is switched on.
    _parts.control.setReconnectable(_parts.liveReconnectable ? _parts.liveReconnectable() : true);
}

void LiveSequencer::stop() {
    _running = false;
    _timer->stop();
}

void LiveSequencer::step() {
    std::optional<app::Sequence> entry;
    {
        app::SequenceContainer& sequences = _parts.sequences;
        foundation::MutexLock lock(sequences._cacheMutex);
        const int count = static_cast<int>(sequences._cache.size());
        // The table may have shrunk since the last step: with _nextIndex 2 and two entries left,
        // the round starts over at 0.
        if (_nextIndex >= count) {
            _nextIndex = 0;
        }
        if (count > 0) {
            entry = sequences._cache[static_cast<std::size_t>(_nextIndex)];
            if (++_nextIndex >= count) {
                _nextIndex = 0;
            }
        }
    }
    if (!entry) {
        // Nothing to show: a running sequencer would only tick on an empty screen.
        stopSequence();
        return;
    }
    MainMessage message;
    switch (entry->getType()) {
        case app::Sequence::kSite:
            message = MainMessage::sequenceSite;
            break;
        case app::Sequence::kFavorite:
            message = MainMessage::sequenceFavorite;
            break;
        default:
            return;
    }
    // A local whose address travels in wParam: it dies with this call, so the message must be
    // handled directly and not queued.
    foundation::UniqueID target = entry->getTarget();
    platform::UiMessage send{messageId(message), reinterpret_cast<std::intptr_t>(&target), 0, nullptr};
    _parts.owner.handleMessage(send);
}

void LiveSequencer::tick() {
    _timer->stop();
    if (_parts.control.ConnectingAny() || _parts.control.ConnectedAny()) {
        _parts.control.DisconnectLiveAll(false, 0);
        return;
    }
    step();
}

bool LiveSequencer::onTimerEvent(int qtTimerId) {
    if (_timer->idOf(qtTimerId) != static_cast<int>(MainTimer::sequencer)) {
        return false;
    }
    tick();
    return true;
}

void LiveSequencer::startTimer(int milliseconds) {
    _timer->start(&_parts.timerWindow, milliseconds);
}

}  // namespace monitor
