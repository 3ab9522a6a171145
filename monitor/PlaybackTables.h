#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "control/automation/OleDate.h"
#include "foundation/Date.h"
#include "foundation/DateTime.h"

namespace app {
class StringTable;
}

// What the main window turns the control's playback answers into before a search panel or a
// menu sees them: the event panel's icon of an event type, the language key of a recorder's
// storage type, and the ordered days of a calendar.
namespace monitor {

// The event panel's icon index of a vlmEventType bit; 0 for any other value, a combination of
// bits included. Motion and sensor do not keep their order.
std::uint8_t eventIcon(std::int32_t eventType);

// The language key of a vlmRemoteStorageType; "IDS_UNKNOWN_STORAGE" for any other value.
std::string_view storageTypeKey(std::int32_t storageType);
std::string storageTypeText(std::int32_t storageType, const app::StringTable& texts);

// The days of a calendar, ascending and each once. A value without a calendar form (the unset
// DateTime that velmora::dateTimeOf answers for it) is left out: shown, it would be a day that
// does not exist.
std::set<foundation::Date> calendarDays(std::span<const foundation::DateTime> times);
// The same over the control's dates, each converted by velmora::dateTimeOf.
std::set<foundation::Date> calendarDays(std::span<const velmora::OleDate> dates);

}  // namespace monitor
