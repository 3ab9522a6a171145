#pragma once

#include <cstdint>
#include <optional>

// A PTZ steering button held down: a click moves the camera one step; a press held past the first
// tick of the button's repeat timer starts a continuous move, which release or the pointer
// leaving the button stops.
namespace monitor {

// The button's repeat timer: id and period.
inline constexpr int kPtzHoldTimerId = 256;
inline constexpr int kPtzHoldTickMs = 200;

// What the button tells its panel; the numbers are the notification codes the panel receives.
enum class PtzCode : int { step = 0, continuing = 2, stop = 3 };

enum class TimerAction { keep, start, stop };

struct PtzHoldAnswer {
    std::optional<PtzCode> code;
    TimerAction timer = TimerAction::keep;
    bool operator==(const PtzHoldAnswer&) const = default;
};

class PtzHold {
public:
    PtzHoldAnswer press();
    PtzHoldAnswer tick();
    PtzHoldAnswer release();
    PtzHoldAnswer leave();

    bool pressed() const { return _pressed; }

private:
    bool _pressed = false;
    int _ticks = 0;
};

// The WM_USER+276 word of a steering command: the control's PTZ argument (step, continue, stop)
// in the high half, the command in the low half.
std::uint32_t ptzCommandWord(int command, PtzCode code);

}  // namespace monitor
