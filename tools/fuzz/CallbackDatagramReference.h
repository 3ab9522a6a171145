#pragma once

#include <cstddef>

#include "notifier/CallbackEventInfo.h"

namespace fuzz {

// The event datagram read the plain C way, strtok_r over a zeroed 1024-byte copy and strtoll
// clamped to int32_t: the differential oracle of fuzz_callback_datagram and the peer of the
// parse benchmark. It shares no code with notifier::parseCallbackDatagram.
notifier::CallbackEventInfo referenceCallbackDatagram(const char* bytes, std::size_t length,
                                                      const char* fromIP);

}  // namespace fuzz
