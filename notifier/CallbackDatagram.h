#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notifier/CallbackEventInfo.h"

namespace notifier {

// The most bytes of a datagram that carry text; a longer datagram is not an event.
constexpr std::size_t kMaxCallbackDatagram = 1023;

// The event record of one datagram's bytes, sent from fromIP. The one place where datagram text
// becomes a record; it never fails. The text ends at the first zero byte or after
// kMaxCallbackDatagram bytes. Fields are split at commas, a run of commas counting as one
// separator: 1 name, 2 type, 3 id, 4 unused, 5 title, 6 channel, 7 packed date, 8 packed time,
// 9 address, 10 port, 11 MAC text; later fields are ignored and missing ones keep their
// defaults. A name of exactly one blank is empty, and 0x1F in the name and the title stands for
// a comma. Numbers are read as atoi reads them but saturate at the int32_t range; the id is the
// number plus one (not past INT32_MAX), and the time keeps its low 24 bits. Date and time are
// taken unchecked: whoever formats them checks them.
CallbackEventInfo parseCallbackDatagram(std::string_view bytes, std::string_view fromIP);

// The decimal number at the start of text, read as atoi reads it (C-locale blanks, a sign,
// digits up to the first other byte, 0 without digits), saturated at the int32_t range.
std::int32_t parseCallbackNumber(std::string_view text);

}  // namespace notifier
