#pragma once

#include <cstdint>
#include <string_view>

namespace notifier {

// The language key of an event type's name ("IDS_MOTION" for 1); empty for a type outside
// 0-16, negative ones included.
std::string_view callbackEventTypeKey(std::int32_t eventType);
// The type's image in look-and-feel image list 1; 0 for a type outside 0-16.
int callbackEventTypeIcon(std::int32_t eventType);

}  // namespace notifier
