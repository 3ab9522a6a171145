#pragma once

#include <string>

#include "foundation/Date.h"
#include "foundation/DateTime.h"
#include "foundation/Time.h"

namespace foundation {

// Calendar values formatted with a strftime pattern, as stored in the display settings. The
// whole text is answered, however long: a pattern is not cut at 63 characters. The forms that
// take the text to fill reuse its capacity, so a caller formatting on every frame keeps one
// string and allocates nothing.

// The date's fields and weekday, time 00:00:00.
std::string formatDate(const char* pattern, const Date& date);
// The time's fields on 2000-01-01, with weekday 0: "%a" prints "Sun" (only the time is meant).
std::string formatTime(const char* pattern, const Time& time);
std::string formatDateTime(const char* pattern, const DateTime& dateTime);

void formatDate(const char* pattern, const Date& date, std::string& text);
void formatTime(const char* pattern, const Time& time, std::string& text);
void formatDateTime(const char* pattern, const DateTime& dateTime, std::string& text);

}  // namespace foundation
