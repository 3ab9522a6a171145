/*
 * Builds the text of an event datagram, eleven fields separated by commas with a fixed 0 as the
 * fourth, and can pad the title to reach an exact size. Separate functions pack the local date and
 * time into one integer each.
 */
#include "tools/eventsend/EventDatagram.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

namespace eventsend {

namespace {

// A comma inside the name or title would start a new field, so it becomes the byte 0x1F, which
// keeps the length. An empty text becomes one space.
std::string sendable(std::string text, bool commasInside) {
    if (commasInside) {
        std::replace(text.begin(), text.end(), ',', '\x1f');
    }
    return text.empty() ? std::string(" ") : text;
}

std::tm localNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

}  // namespace

std::string formatEventDatagram(const EventFields& fields) {
    std::string text = sendable(fields.name, true);
    text += ',' + std::to_string(fields.type);
    text += ',' + std::to_string(fields.id);
    text += ",0,";
    text += sendable(fields.title, true);
    text += ',' + std::to_string(fields.channel);
    text += ',' + std::to_string(fields.date);
    text += ',' + std::to_string(fields.time);
    text += ',' + sendable(fields.address, false);
    text += ',' + std::to_string(fields.sitePort);
    text += ',' + sendable(fields.mac, false);
    return text;
}

std::string formatEventDatagramOfSize(EventFields fields, std::size_t size) {
    // An empty title is sent as one space, which padding would replace, leaving the result one
    // byte short.
    if (fields.title.empty()) {
        fields.title = "x";
    }
    const std::size_t base = formatEventDatagram(fields).size();
    if (base > size) {
        throw std::invalid_argument("the event needs " + std::to_string(base) + " bytes, more than " +
                                    std::to_string(size));
    }
    // With a base of 60 and a size of 100, 40 bytes are added.
    fields.title.append(size - base, 'x');
    return formatEventDatagram(fields);
}

std::uint32_t packedDateNow() {
    const std::tm local = localNow();
    // 12 November 2026 gives 0x07EA0B0C.
    return static_cast<std::uint32_t>(local.tm_year + 1900) << 16 |
           static_cast<std::uint32_t>(local.tm_mon + 1) << 8 | static_cast<std::uint32_t>(local.tm_mday);
}

std::uint32_t packedTimeNow() {
    const std::tm local = localNow();
    return static_cast<std::uint32_t>(local.tm_hour) << 16 | static_cast<std::uint32_t>(local.tm_min) << 8 |
           static_cast<std::uint32_t>(local.tm_sec);
}

}  // namespace eventsend
