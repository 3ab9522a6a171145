#pragma once

#include <optional>

#include "foundation/DateTime.h"

namespace velmora {

// An Automation date: days since 1899-12-30, the time of day as the fraction. Before that day
// the integer part is negative and the fraction still counts forwards from midnight, so -1.5
// is 1899-12-29 12:00.
using OleDate = double;

// The date of a DateTime's parts, its UTC offset not applied; nothing for an unset value, a
// value that is no calendar date, or a year outside 100..9999.
std::optional<OleDate> toOleDate(const foundation::DateTime& value);

// The parts of a date, rounded to the nearest second as the platform's conversion does (a time
// built in floating point never reads a second early); the unset DateTime when the value has
// no calendar form.
foundation::DateTime dateTimeOf(OleDate date);

}  // namespace velmora
