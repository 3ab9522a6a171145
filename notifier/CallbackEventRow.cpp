/*
 * Turns an event's raw bytes and packed numbers into five display texts. CallbackEventRowFormat
 * joins the date and time pattern once and applies it in row(); makeCallbackEventRow builds such a
 * formatter for a single event. Dates pass isFormattableDateTime before they reach the formatter,
 * both in rows and in callbackDateTimeText.
 */
#include "notifier/CallbackEventRow.h"

#include "app/AppConstants.h"
#include "app/StringTable.h"
#include "foundation/DateFormat.h"
#include "foundation/Utf8.h"
#include "notifier/CallbackEventType.h"

namespace notifier {

namespace {

std::string decoded(const std::string& bytes, RowTextCut cut) {
    std::string text = foundation::repairUtf8(bytes);
    if (cut == RowTextCut::ListLength) {
        // Repaired first, because replacing invalid bytes can change the length that the cut
        // measures. The cut answers a leading part of text, so its size is enough to shorten the
        // string in place.
        text.resize(foundation::cutUtf16Units(text, kCallbackRowTextUnits).size());
    }
    return text;
}

std::string dateTimePattern(int dateFormat, int timeFormat) {
    return std::string(app::AppConstants::getDateFormat(dateFormat)) + " " +
           app::AppConstants::getTimeFormat(timeFormat);
}

std::string formattedDateTime(const foundation::DateTime& dateTime, const std::string& pattern) {
    // A date word 5 with a time word 7 that fails the check is shown as "#5 7".
    if (!isFormattableDateTime(dateTime)) {
        return "#" + std::to_string(dateTime.date().word()) + " " + std::to_string(dateTime.time().word());
    }
    return foundation::formatDateTime(pattern.c_str(), dateTime);
}

}  // namespace

bool isFormattableDateTime(const foundation::DateTime& dateTime) {
    const int year = dateTime.getYear();
    const int month = dateTime.getMonth();
    const int day = dateTime.getDay();
    // The month is tested before daysInMonth is called, so that function never sees a month
    // outside 1 to 12. 29 February 2023 fails here, as that month has 28 days.
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 &&
           day <= foundation::Date::daysInMonth(year, month) && dateTime.getHour() < 24 &&
           dateTime.getMinute() < 60 && dateTime.getSecond() < 60;
}

std::string callbackDateTimeText(const foundation::DateTime& dateTime, int dateFormat, int timeFormat) {
    return formattedDateTime(dateTime, dateTimePattern(dateFormat, timeFormat));
}

CallbackEventRowFormat::CallbackEventRowFormat(const app::StringTable& texts, int dateFormat, int timeFormat,
                                               RowTextCut cut)
    : _texts(texts), _dateTimePattern(dateTimePattern(dateFormat, timeFormat)), _cut(cut) {}

CallbackEventRow CallbackEventRowFormat::row(const CallbackEventInfo& event) const {
    CallbackEventRow row;
    // The address is repaired but not cut, whichever RowTextCut is set.
    row.texts[0] = foundation::repairUtf8(event.siteAddress);
    row.texts[1] = decoded(event.dvrName, _cut);
    row.texts[2] = formattedDateTime(event.dateTime, _dateTimePattern);
    const std::string_view key = callbackEventTypeKey(event.eventType);
    // A type without a key gets an empty text, and the string table is not asked.
    row.texts[3] = key.empty() ? std::string() : _texts.getString(key);
    row.texts[4] = decoded(event.eventTitle, _cut);
    return row;
}

CallbackEventRow makeCallbackEventRow(const CallbackEventInfo& event, const app::StringTable& texts,
                                      int dateFormat, int timeFormat, RowTextCut cut) {
    return CallbackEventRowFormat(texts, dateFormat, timeFormat, cut).row(event);
}

}  // namespace notifier
