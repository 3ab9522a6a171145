#pragma once

#include <functional>
#include <memory>

#include "platform/qt/Timer.h"

namespace app {

// Where the controls take their window timers: Qt's timers in the programs; tests put in timers
// they tick by hand, so a held button's repeats are counted in ticks, not waited for.
using TimerFactory = std::function<std::unique_ptr<platform::Timer>(int id)>;

std::unique_ptr<platform::Timer> makeTimer(int id);
// An empty factory restores Qt's timers. UI thread only.
void setTimerFactory(TimerFactory factory);

}  // namespace app
