/*
 * Maps an event type's number to its language key and image through one table and one range check,
 * which both lookups share.
 */
#include "notifier/CallbackEventType.h"

#include <array>

namespace notifier {

namespace {

struct EventType {
    std::string_view key;
    int icon;
};

// The position of a row is the event type it describes: 0 is IDS_SENSOR, 16 is IDS_NO_STORAGE. A
// row put in the middle would renumber those after it.
constexpr std::array<EventType, 17> kTypes{{
    {"IDS_SENSOR", 2},
    {"IDS_MOTION", 3},
    {"IDS_VIDEO_LOSS", 4},
    {"IDS_TEXT_IN", 5},
    {"IDS_SMART_DISK_BAD", 7},
    {"IDS_SMART_TEMPERATURE", 8},
    {"IDS_RECORD_BAD", 9},
    {"IDS_RECORD_DISK_BAD", 7},
    {"IDS_RECORD_DISK_FULL", 6},
    {"IDS_ARCHIVE_DISK_BAD", 7},
    {"IDS_ARCHIVE_DISK_FULL", 6},
    {"IDS_GSENSOR", 11},
    {"IDS_FAN_FAIL", 10},
    {"IDS_PANIC", 1},
    {"IDS_HDD_CONNECTION_ERROR", 7},
    {"IDS_VIDEO_IN", 12},
    {"IDS_NO_STORAGE", 9},
}};

const EventType* find(std::int32_t eventType) {
    // The sign is tested before the cast to an index, since -1 would become a huge unsigned
    // number.
    if (eventType < 0 || eventType >= static_cast<std::int32_t>(kTypes.size())) {
        return nullptr;
    }
    return &kTypes[static_cast<std::size_t>(eventType)];
}

}  // namespace

std::string_view callbackEventTypeKey(std::int32_t eventType) {
    const EventType* type = find(eventType);
    return type != nullptr ? type->key : std::string_view();
}

int callbackEventTypeIcon(std::int32_t eventType) {
    const EventType* type = find(eventType);
    return type != nullptr ? type->icon : 0;
}

}  // namespace notifier
