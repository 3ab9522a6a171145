#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The control's own texts: the titles dialog's caption and buttons and the two display
// messages, compiled in per table language.
enum class ControlString : std::uint16_t {
    Ok = 1000,
    Cancel = 1001,
    DisplayFailed = 1002,
    NoAcceleration = 1003,
    Title = 1004,
};

// The title of the control's message boxes.
inline constexpr std::string_view kMessageBoxTitle = "Velmora View";

// The table a language reads: 1031, 1036, 1040 and 1043 read the neutral tables 7, 12, 16 and
// 19; the other supported languages their own; anything else 1033.
std::uint32_t stringTableOf(std::uint32_t languageId);

// The text in the language's table (UTF-8); empty for a language that has no table (1035,
// 1054).
std::string_view controlString(std::uint32_t languageId, ControlString id);

// What a tile of a live site waiting to be connected again shows: why its session was lost (a
// vlmDisconnectionReason) and that it is tried again. The same words as the English and
// Japanese language files give the reasons; other languages read the English.
std::string retryTileText(std::uint32_t languageId, std::int32_t reason);

}  // namespace velmora
