#pragma once

#include <cstdint>
#include <vector>

#include "notifier/CallbackEventInfo.h"

namespace notifier {

// The drag block of an event's row: a kind-3 connection item (magic 0xFF4B0082, kind 3, then
// the item, little-endian) holding a default site named after the recorder (or "Callback"),
// at its address with the ports p, p+1 and p+2, and the event's date and time. The site's
// account and password stay empty: no secret ever leaves the program in a drag.
std::vector<std::uint8_t> makeCallbackDragBlock(const CallbackEventInfo& event);

}  // namespace notifier
