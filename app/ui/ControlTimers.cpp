/*
 * Makes the controls' timers through a replaceable factory kept in one function-local static; a
 * new factory affects only timers made afterwards.
 */
#include "app/ui/ControlTimers.h"

namespace app {
namespace {

TimerFactory& factory() {
    static TimerFactory current;
    return current;
}

}  // namespace

std::unique_ptr<platform::Timer> makeTimer(int id) {
    if (factory()) {
        return factory()(id);
    }
    return std::make_unique<platform::Timer>(id);
}

void setTimerFactory(TimerFactory newFactory) {
    factory() = std::move(newFactory);
}

}  // namespace app
