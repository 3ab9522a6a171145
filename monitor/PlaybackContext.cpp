/*
 * Turns each playback button press into a new play state, speed and direction, plus a result that
 * tells the window what to do. The transition functions are pure: playbackTransition picks a
 * helper by command, and onPlaybackCommand stores the state it answers. A jump to a moment is kept
 * beside that state: setPendingJump arms it, chooseCalendarDay checks it against the recorded
 * days, and takePendingJump hands it out once.
 */
#include "monitor/PlaybackContext.h"

#include "seams/MainMessages.h"

namespace monitor {

namespace {

constexpr int kFastestSpeed = 32;

// The commands that name a direction: go to an end, step, play.
PlaybackTransition stopAndTurn(const PlaybackControlState& from, int forward, PlaybackResult result) {
    // From either playing state the speed falls to 0: fast play forward at 8, then stepPrevious,
    // gives stopped, 0, backward. When already stopped only the direction changes.
    if (from.playState == kStopped) {
        return {{from.playState, from.speed, forward}, result};
    }
    return {{kStopped, 0, forward}, result};
}

PlaybackTransition playIn(const PlaybackControlState& from, int forward) {
    // At normal speed a press can only turn the direction. From stop or fast play the speed
    // restarts at 1, so fast play at 16 followed by reversePlay is normal play backward.
    if (from.playState == kPlaying) {
        return {{kPlaying, from.speed, forward}, PlaybackResult::play};
    }
    return {{kPlaying, 1, forward}, PlaybackResult::play};
}

PlaybackTransition fast(const PlaybackControlState& from) {
    // The direction comes from the state and not from the button, which is why playFast and
    // reversePlayFast can share this helper.
    if (from.playState != kPlaying) {
        return {from, PlaybackResult::ignored};
    }
    return {{kPlayingFast, 2, from.forward}, PlaybackResult::play};
}

PlaybackTransition faster(const PlaybackControlState& from) {
    if (from.playState != kPlayingFast) {
        return {from, PlaybackResult::ignored};
    }
    // Presses double the speed through 2, 4, 8, 16 and 32; the next one wraps to normal play at 1,
    // where faster is ignored until fast is pressed again.
    if (from.speed >= kFastestSpeed) {
        return {{kPlaying, 1, from.forward}, PlaybackResult::play};
    }
    return {{kPlayingFast, from.speed * 2, from.forward}, PlaybackResult::play};
}

PlaybackTransition pause(const PlaybackControlState& from) {
    // Pausing a stopped state changes nothing, yet the result is still pause and not ignored, so
    // the window gets to act on the press.
    if (from.playState == kStopped) {
        return {from, PlaybackResult::pause};
    }
    return {{kStopped, 0, from.forward}, PlaybackResult::pause};
}

}  // namespace

PlaybackTransition playbackTransition(const PlaybackControlState& from, std::uint32_t command) {
    // Rejecting unknown play states first lets stopAndTurn and pause treat everything that is not
    // stopped as playing.
    if (from.playState != kStopped && from.playState != kPlaying && from.playState != kPlayingFast) {
        return {from, PlaybackResult::ignored};
    }
    switch (command) {
        case commandId(Command::goToBeginning):
            return stopAndTurn(from, 0, PlaybackResult::jumpToEnd);
        case commandId(Command::reversePlayFaster):
        case commandId(Command::playFaster):
            return faster(from);
        case commandId(Command::reversePlay):
            return playIn(from, 0);
        case commandId(Command::reversePlayFast):
        case commandId(Command::playFast):
            return fast(from);
        case commandId(Command::stepPrevious):
            return stopAndTurn(from, 0, PlaybackResult::step);
        case commandId(Command::pause):
            return pause(from);
        case commandId(Command::stepNext):
            return stopAndTurn(from, 1, PlaybackResult::step);
        case commandId(Command::play):
            return playIn(from, 1);
        case commandId(Command::goToEnd):
            return stopAndTurn(from, 1, PlaybackResult::jumpToEnd);
        default:
            return {from, PlaybackResult::ignored};
    }
}

PlayButtonsShown playButtonsShown(const PlaybackControlState& state) {
    PlayButtonsShown shown{commandId(Command::play), commandId(Command::reversePlay)};
    if (state.playState == kStopped) {
        return shown;
    }
    // The threshold agrees with the state machine: normal play runs at 1, where fast is accepted,
    // and fast play starts at 2, where faster is.
    const bool fastNow = state.speed >= 2;
    if (state.forward == 1) {
        shown.play = commandId(fastNow ? Command::playFaster : Command::playFast);
    } else {
        shown.reversePlay = commandId(fastNow ? Command::reversePlayFaster : Command::reversePlayFast);
    }
    return shown;
}

int signBoardSpeed(const PlaybackControlState& state) {
    return state.forward == 1 ? state.speed : -state.speed;
}

PlaybackResult PlaybackContext::onPlaybackCommand(std::uint32_t command) {
    // The whole state is written back even for an ignored press, because the transition then
    // carries the old state unchanged.
    const PlaybackTransition next = playbackTransition(controlState(), command);
    _playState = next.state.playState;
    _speed = next.state.speed;
    _forward = next.state.forward;
    return next.result;
}

void PlaybackContext::onPaused() {
    _playState = kStopped;
    _speed = 0;
}

void PlaybackContext::setPendingJump(const foundation::DateTime& time) {
    _pendingJump = kJumpToTime;
    _pendingTime = time;
}

std::optional<foundation::DateTime> PlaybackContext::takePendingJump() {
    if (!hasPendingJump()) {
        return std::nullopt;
    }
    // Copied before the reset below overwrites _pendingTime.
    const foundation::DateTime time = _pendingTime;
    _pendingJump = kNoJump;
    _pendingTime = foundation::DateTime::unset();
    return time;
}

CalendarDay PlaybackContext::chooseCalendarDay(const std::set<foundation::Date>& days) {
    if (days.empty()) {
        return {};
    }
    // With recordings on the 3rd, 5th and 9th, a jump to the 5th answers the 5th and stays pending
    // for the time slices; a jump to the 6th is dropped and answers the 9th with jumpNotFound set.
    // An empty calendar returned earlier and left the jump pending.
    if (hasPendingJump()) {
        if (days.contains(_pendingTime.date())) {
            return {_pendingTime.date(), false};
        }
        takePendingJump();
        return {*days.rbegin(), true};
    }
    return {*days.rbegin(), false};
}

foundation::Interval PlaybackContext::playRange(const foundation::DateTime& current) const {
    if (_searchPanel != kCalendarPanel) {
        return {foundation::DateTime(1900, 1, 1, 0, 0, 0), foundation::DateTime(2100, 12, 31, 23, 59, 59)};
    }
    const foundation::Date day = current.date();
    return {foundation::DateTime(day, foundation::Time(0, 0, 0)),
            foundation::DateTime(day, foundation::Time(23, 59, 59))};
}

}  // namespace monitor
