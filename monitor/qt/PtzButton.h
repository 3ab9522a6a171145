#pragma once

#include <functional>
#include <memory>

#include "app/ui/Buttons.h"
#include "monitor/PtzHold.h"

namespace platform {
class Timer;
}

namespace monitor {

// A PTZ steering button: a click moves one step, a press held past the first tick of its
// 200 ms timer starts a continuous move, and the release or the pointer leaving the button stops
// it. The owner-drawn buttons' repeat and their commands carry no such codes, so the button runs
// its own press-and-hold and reports each code with its id to report at once. UI thread only.
class PtzButton final : public app::ImageButton {
public:
    using Report = std::function<void(int id, PtzCode code)>;

    explicit PtzButton(Report report);
    ~PtzButton() override;

protected:
    void onLButtonDown() override;
    void onLButtonUp() override;
    void onMouseLeave() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void apply(const PtzHoldAnswer& answer);

    Report _report;
    PtzHold _hold;
    std::unique_ptr<platform::Timer> _timer;
};

}  // namespace monitor
