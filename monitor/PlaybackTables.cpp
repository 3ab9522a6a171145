/*
 * Translates values from the control into what the panels and menus show: an icon index, a
 * language key or its text, and a sorted set of days. The functions keep no state, and both
 * calendarDays overloads end in the same filter.
 */
#include "monitor/PlaybackTables.h"

#include <array>
#include <utility>
#include <vector>

#include "app/StringTable.h"
#include "control/Velmora.h"

namespace monitor {

std::uint8_t eventIcon(std::int32_t eventType) {
    static constexpr std::array<std::pair<std::int32_t, std::uint8_t>, 6> kIcons = {{
        {velmora::vlmEventTypeMotion, 2},
        {velmora::vlmEventTypeSensor, 1},
        {velmora::vlmEventTypeVideoLoss, 3},
        {velmora::vlmEventTypeTextIn, 4},
        {velmora::vlmEventTypePanic, 6},
        {velmora::vlmEventTypeGravitySensor, 5},
    }};
    // The whole value is compared, not single bits, so the order of the rows has no effect on the
    // answer.
    for (const auto& [type, icon] : kIcons) {
        if (type == eventType) {
            return icon;
        }
    }
    return 0;
}

// The views point at string literals, so they stay valid after the call.
std::string_view storageTypeKey(std::int32_t storageType) {
    switch (storageType) {
        case velmora::vlmRemoteStorageTypeRecord:
            return "IDS_RECORD_STORAGE";
        case velmora::vlmRemoteStorageTypeReadOnly:
            return "IDS_READONLY_STORAGE";
        case velmora::vlmRemoteStorageTypeArchive:
            return "IDS_ARCHIVE_STORAGE";
        default:
            return "IDS_UNKNOWN_STORAGE";
    }
}

std::string storageTypeText(std::int32_t storageType, const app::StringTable& texts) {
    return texts.getString(storageTypeKey(storageType));
}

std::set<foundation::Date> calendarDays(std::span<const foundation::DateTime> times) {
    std::set<foundation::Date> days;
    for (const foundation::DateTime& time : times) {
        // The set sorts the days and merges repeats: recordings at 08:00 and 17:00 of one day give
        // one entry.
        if (!time.date().isUnset()) {
            days.insert(time.date());
        }
    }
    return days;
}

std::set<foundation::Date> calendarDays(std::span<const velmora::OleDate> dates) {
    std::vector<foundation::DateTime> times;
    times.reserve(dates.size());
    for (const velmora::OleDate date : dates) {
        times.push_back(velmora::dateTimeOf(date));
    }
    // The vector holds DateTime values, so this picks the other overload, which drops the dates
    // that came out unset.
    return calendarDays(times);
}

}  // namespace monitor
