#include "monitor/PtzHold.h"

#include "control/Velmora.h"

namespace monitor {

PtzHoldAnswer PtzHold::press() {
    _pressed = true;
    _ticks = 0;
    return {std::nullopt, TimerAction::start};
}

PtzHoldAnswer PtzHold::tick() {
    // A tick queued before release or leave stopped the timer comes too late to start a move.
    if (!_pressed) {
        return {};
    }
    ++_ticks;
    return {_ticks == 1 ? std::optional(PtzCode::continuing) : std::nullopt, TimerAction::keep};
}

PtzHoldAnswer PtzHold::release() {
    if (!_pressed) {
        return {};
    }
    _pressed = false;
    return {_ticks > 0 ? PtzCode::stop : PtzCode::step, TimerAction::stop};
}

// Leaving ends the press: the release that follows outside the button moves nothing.
PtzHoldAnswer PtzHold::leave() {
    if (!_pressed) {
        return {};
    }
    _pressed = false;
    return {_ticks > 0 ? std::optional(PtzCode::stop) : std::nullopt, TimerAction::stop};
}

std::uint32_t ptzCommandWord(int command, PtzCode code) {
    std::uint32_t argument = velmora::vlmPtzArgStep;
    if (code == PtzCode::continuing) {
        argument = velmora::vlmPtzArgContinue;
    } else if (code == PtzCode::stop) {
        argument = velmora::vlmPtzArgStop;
    }
    return (argument << 16) + static_cast<std::uint16_t>(command);
}

}  // namespace monitor
