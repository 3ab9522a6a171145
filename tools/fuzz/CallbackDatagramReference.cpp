/*
 * Cuts one comma-separated datagram into the members of a CallbackEventInfo. The bytes go into a
 * local buffer that the tokenizer may overwrite, and a running field number decides which member a
 * token fills. The date and time words wait until the loop has ended, because the DateTime is
 * built from both; a word whose field is missing stays 0.
 */
#include "tools/fuzz/CallbackDatagramReference.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzz {

namespace {

// strtoll yields 0 for text without a leading number and saturates at its own limits, so
// "99999999999" and a number of fifty digits both become INT32_MAX.
std::int32_t clampedNumber(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

void unitSeparatorsToCommas(std::string& text) {
    for (char& c : text) {
        if (c == 0x1F) {
            c = ',';
        }
    }
}

}  // namespace

notifier::CallbackEventInfo referenceCallbackDatagram(const char* bytes, std::size_t length,
                                                      const char* fromIP) {
    char buffer[1024];
    std::memset(buffer, 0, sizeof buffer);
    // At most 1023 bytes are copied, so the last byte stays zero and ends the text.
    std::memcpy(buffer, bytes, length < 1023 ? length : 1023);

    notifier::CallbackEventInfo event;
    std::uint32_t date = 0;
    std::uint32_t time = 0;
    char* rest = nullptr;
    int field = 1;
    // strtok_r skips empty fields: in "a,,5" the 5 is field 2, not field 3.
    for (char* token = strtok_r(buffer, ",", &rest); token != nullptr && field <= 11;
         token = strtok_r(nullptr, ",", &rest), ++field) {
        switch (field) {
            case 1:
                event.dvrName = std::strcmp(token, " ") == 0 ? "" : token;
                unitSeparatorsToCommas(event.dvrName);
                break;
            case 2:
                event.eventType = clampedNumber(token);
                break;
            case 3: {
                const std::int32_t id = clampedNumber(token);
                // The stored ID is one above the sent one, 41 becoming 42; INT32_MAX stays, as
                // adding 1 would overflow.
                event.eventID = id == INT32_MAX ? id : id + 1;
                break;
            }
            case 5:
                event.eventTitle = token;
                unitSeparatorsToCommas(event.eventTitle);
                break;
            case 6:
                event.channel = clampedNumber(token);
                break;
            case 7:
                date = static_cast<std::uint32_t>(clampedNumber(token));
                break;
            case 8:
                time = static_cast<std::uint32_t>(clampedNumber(token)) & 0x00FFFFFFu;
                break;
            case 9:
                event.siteAddress = token;
                break;
            case 10:
                event.sitePort = clampedNumber(token);
                break;
            case 11:
                event.siteMACAddress = token;
                break;
            default:
                break;
        }
    }
    event.dateTime = foundation::DateTime(foundation::Date::fromWord(date), foundation::Time::fromWord(time));
    event.fromIP = fromIP;
    return event;
}

}  // namespace fuzz
