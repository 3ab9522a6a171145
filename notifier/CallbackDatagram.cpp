/*
 * Turns the text of a datagram into an event record. parseCallbackDatagram bounds the text, walks
 * it with one moving index and stores each field by its position, using parseCallbackNumber for
 * the numeric ones. The date and time words are held back until the loop ends, because the record
 * takes them as one value.
 */
#include "notifier/CallbackDatagram.h"

#include <algorithm>
#include <limits>

namespace notifier {

namespace {

constexpr int kFieldCount = 11;

// A fixed set instead of isspace, which depends on the locale and is undefined for a negative
// char.
bool isCBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void commasFromUnitSeparators(std::string& text) {
    std::replace(text.begin(), text.end(), '\x1f', ',');
}

}  // namespace

std::int32_t parseCallbackNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && isCBlank(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulated as a magnitude that stops growing one past INT32_MAX, so any count of digits
    // saturates instead of overflowing.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        // With magnitude at most 2147483648, the product stays far inside 64 bits. 99999999999
        // ends as 2147483647, and with a minus sign as -2147483648, the one value that needs the
        // higher limit.
        magnitude = std::min(kLimit, magnitude * 10 + (text[at] - '0'));
    }
    if (negative) {
        return static_cast<std::int32_t>(-magnitude);
    }
    return static_cast<std::int32_t>(std::min(magnitude, kLimit - 1));
}

CallbackEventInfo parseCallbackDatagram(std::string_view bytes, std::string_view fromIP) {
    std::string_view text = bytes.substr(0, std::min(bytes.size(), kMaxCallbackDatagram));
    text = text.substr(0, text.find('\0'));

    CallbackEventInfo event;
    std::int32_t date = 0;
    std::int32_t time = 0;
    std::size_t at = 0;
    for (int field = 1; field <= kFieldCount; ++field) {
        // Skips the comma that ended the previous field and any that follow it, so an empty field
        // cannot be sent: in "A,,5" the 5 is field 2. After the last field the index equals the
        // text's size, and the search ends the loop.
        at = text.find_first_not_of(',', at);
        if (at == std::string_view::npos) {
            break;
        }
        const std::size_t end = std::min(text.find(',', at), text.size());
        const std::string_view value = text.substr(at, end - at);
        at = end;
        switch (field) {
            case 1:
                event.dvrName = value == " " ? std::string() : std::string(value);
                // Done after the split, so a 0x1F never separates fields.
                commasFromUnitSeparators(event.dvrName);
                break;
            case 2:
                event.eventType = parseCallbackNumber(value);
                break;
            case 3: {
                const std::int32_t id = parseCallbackNumber(value);
                // A sent 7 is stored as 8 and a sent 0 as 1, while a missing field stays 0. The
                // test avoids signed overflow at the maximum.
                event.eventID = id < std::numeric_limits<std::int32_t>::max() ? id + 1 : id;
                break;
            }
            case 5:
                event.eventTitle = value;
                commasFromUnitSeparators(event.eventTitle);
                break;
            case 6:
                event.channel = parseCallbackNumber(value);
                break;
            case 7:
                date = parseCallbackNumber(value);
                break;
            case 8:
                time = parseCallbackNumber(value);
                break;
            case 9:
                event.siteAddress = value;
                break;
            case 10:
                event.sitePort = parseCallbackNumber(value);
                break;
            case 11:
                event.siteMACAddress = value;
                break;
            default:
                break;
        }
    }
    // Missing fields give zero words. A negative number wraps when cast: -1 becomes 0xFFFFFFFF,
    // which the mask reduces to 0xFFFFFF for the time.
    event.dateTime =
        foundation::DateTime(foundation::Date::fromWord(static_cast<std::uint32_t>(date)),
                             foundation::Time::fromWord(static_cast<std::uint32_t>(time) & 0xFFFFFF));
    event.fromIP = fromIP;
    return event;
}

}  // namespace notifier
