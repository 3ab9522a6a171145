/*
 * Keeps one replaceable clock in a function-local static, built on first use, which dialogNow
 * reads and setDialogClock swaps.
 */
#include "dialogs/DialogClock.h"

#include <utility>

namespace dialogs {
namespace {

DialogClock& current() {
    static DialogClock clock;
    return clock;
}

}  // namespace

foundation::DateTime dialogNow() {
    const DialogClock& clock = current();
    return clock ? clock() : foundation::DateTime::now();
}

DialogClock setDialogClock(DialogClock clock) {
    return std::exchange(current(), std::move(clock));
}

}  // namespace dialogs
