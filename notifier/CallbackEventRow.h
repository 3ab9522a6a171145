#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "foundation/DateTime.h"
#include "notifier/CallbackEventInfo.h"

namespace app {
class StringTable;
}

namespace notifier {

// The most characters (UTF-16 units) of a name or title in a list row.
constexpr std::size_t kCallbackRowTextUnits = 255;

// The five texts of one event as the event list and the log viewer show it, in column order:
// address, name, date and time, type, title. Every text is valid UTF-8 (invalid bytes of the
// event become U+FFFD).
struct CallbackEventRow {
    std::array<std::string, 5> texts;
};

enum class RowTextCut { ListLength, Whole };

// The row of event, with the date and time patterns of the given format indexes and the type
// names of texts. ListLength cuts the name and the title at kCallbackRowTextUnits units, never
// inside a character; exports take the texts Whole.
CallbackEventRow makeCallbackEventRow(const CallbackEventInfo& event, const app::StringTable& texts,
                                      int dateFormat, int timeFormat,
                                      RowTextCut cut = RowTextCut::ListLength);

// makeCallbackEventRow for many events under one set of formats: the date and time pattern is
// joined once. The texts must outlive it.
class CallbackEventRowFormat {
public:
    CallbackEventRowFormat(const app::StringTable& texts, int dateFormat, int timeFormat,
                           RowTextCut cut = RowTextCut::ListLength);

    CallbackEventRow row(const CallbackEventInfo& event) const;

private:
    const app::StringTable& _texts;
    std::string _dateTimePattern;
    RowTextCut _cut;
};

// True when every field of the date and time lies in its calendar range (year from 1, the
// month's days, 24 hours, 60 minutes and seconds), so formatting cannot index a name table with
// a junk month or weekday.
bool isFormattableDateTime(const foundation::DateTime& dateTime);

// The date pattern and the time pattern of the indexes joined by a blank and applied to
// dateTime; a value that is not formattable gives "#" and its packed date and time words in
// decimal, so the event still shows what was sent.
std::string callbackDateTimeText(const foundation::DateTime& dateTime, int dateFormat, int timeFormat);

}  // namespace notifier
