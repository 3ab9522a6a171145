#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "foundation/Date.h"
#include "foundation/DateTime.h"
#include "foundation/Interval.h"

// The main window's playback record: which search panel is active, the moment a playback
// request asked to jump to, and the state of the eleven playback buttons. The buttons' state
// machine is a pure function; the window applies its result (buttons, panels, control).
namespace monitor {

// The active search panel.
inline constexpr int kCalendarPanel = 0;
inline constexpr int kEventPanel = 1;
inline constexpr int kTextInPanel = 2;

// _playState.
inline constexpr int kStopped = 0;  // also paused
inline constexpr int kPlaying = 1;  // at normal speed
inline constexpr int kPlayingFast = 2;

// _pendingJump.
inline constexpr int kNoJump = 0;
inline constexpr int kJumpToTime = 2;

// What the window does after a button press.
enum class PlaybackResult : int { ignored = 0, play = 1, pause = 2, step = 3, jumpToEnd = 4 };

// The playback-control fields; forward is 1 forward, 0 backward.
struct PlaybackControlState {
    int playState = kStopped;
    int speed = 0;
    int forward = 0;
    bool operator==(const PlaybackControlState&) const = default;
};

struct PlaybackTransition {
    PlaybackControlState state;
    PlaybackResult result = PlaybackResult::ignored;
    bool operator==(const PlaybackTransition&) const = default;
};

// The buttons' state machine: the new state and the result of pressing command (4122..4132)
// in state from. Any other command, and the fast and faster buttons where they do not stand,
// leave the state as it is with result ignored.
PlaybackTransition playbackTransition(const PlaybackControlState& from, std::uint32_t command);

// Which of the play group (4129, 4130, 4131) and of the reverse group (4124, 4125, 4123) show:
// the plain buttons when stopped, else the group of the direction shows its fast button below
// speed 2 and its faster button from 2 on, and the other group its plain button.
struct PlayButtonsShown {
    std::uint32_t play = 0;
    std::uint32_t reversePlay = 0;
    bool operator==(const PlayButtonsShown&) const = default;
};
PlayButtonsShown playButtonsShown(const PlaybackControlState& state);

// The speed the playback sign board shows: negative when playing backward.
int signBoardSpeed(const PlaybackControlState& state);

// How the recording calendar's day to show was chosen.
struct CalendarDay {
    foundation::Date day;       // unset for an empty calendar
    bool jumpNotFound = false;  // a pending jump's day had no recording: the window says so
    bool operator==(const CalendarDay&) const = default;
};

class PlaybackContext {
public:
    int searchPanel() const { return _searchPanel; }
    void setSearchPanel(int panel) { _searchPanel = panel; }

    PlaybackControlState controlState() const { return {_playState, _speed, _forward}; }
    int playState() const { return _playState; }
    int speed() const { return _speed; }
    bool forward() const { return _forward == 1; }

    // Runs the state machine on this context's state.
    PlaybackResult onPlaybackCommand(std::uint32_t command);

    // The control paused playback: stopped at speed 0, the direction kept. The control gives
    // no paused notice of a request that a later one replaced, so every notice is the end of the
    // latest request the window made.
    void onPaused();

    // A playback request that carries a moment: the next calendar shows its day and the next
    // time slices select it.
    void setPendingJump(const foundation::DateTime& time);
    bool hasPendingJump() const { return _pendingJump == kJumpToTime; }
    const foundation::DateTime& pendingTime() const { return _pendingTime; }
    // Answers the pending time and forgets it; nothing when no jump is pending.
    std::optional<foundation::DateTime> takePendingJump();

    // The day a newly received recording calendar shows: the pending jump's day when the
    // calendar holds it, else the latest day; a pending jump whose day is absent is dropped.
    CalendarDay chooseCalendarDay(const std::set<foundation::Date>& days);

    // The range of a Play request: the day of current, 00:00:00 to 23:59:59, while the calendar
    // panel is active; otherwise every recording, 1900-01-01 00:00:00 to 2100-12-31 23:59:59.
    foundation::Interval playRange(const foundation::DateTime& current) const;

private:
    int _searchPanel = kCalendarPanel;
    int _pendingJump = kNoJump;
    int _playState = kStopped;
    int _speed = 0;
    int _forward = 0;
    foundation::DateTime _pendingTime;
};

}  // namespace monitor
