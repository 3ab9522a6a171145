#pragma once

#include <functional>

#include "foundation/DateTime.h"

// "Now" as the dialogs see it: one settable clock, so that tests fix the time a dialog starts
// from. UI thread only.
namespace dialogs {

using DialogClock = std::function<foundation::DateTime()>;

// The clock's reading; DateTime::now unless a clock was set.
foundation::DateTime dialogNow();
// Replaces the clock and answers the previous one; an empty function restores DateTime::now.
DialogClock setDialogClock(DialogClock clock);

}  // namespace dialogs
