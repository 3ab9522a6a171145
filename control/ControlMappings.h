#pragma once

#include <cstdint>
#include <string_view>

// The small translations between the control's enumerations and what the screen, the recorder
// protocol and the audio code use. Pure functions over fixed tables.
namespace velmora::mapping {

// A language the control supports, else 1033 (English).
std::uint32_t normalizeLanguage(std::uint32_t languageId);

// The strftime pattern of a date format 0..17 and of a time format 0..5; other values give
// "%Y-%m-%d" and "%H:%M:%S".
std::string_view dateFormatPattern(std::int32_t format);
std::string_view timeFormatPattern(std::int32_t format);

// The screen takes the control's layout value unchanged.
constexpr int layoutToScreen(std::int32_t layout) {
    return layout;
}
// v when it is a layout (0..7), else the current one.
constexpr std::int32_t layoutOrCurrent(std::int32_t v, std::int32_t current) {
    return v >= 0 && v <= 7 ? v : current;
}
// What LayoutChanged reports as the previous layout: 0..6 unchanged, anything else 7.
constexpr std::int32_t reportedLayout(std::int32_t layout) {
    return layout >= 0 && layout <= 6 ? layout : 7;
}

// The protocol's PTZ code of a vlmPtzCommand 0..15; 255, a code no camera knows, for any other value.
int mapPtzCommand(std::int32_t command);
// The vlmDisconnectionReason of a session layer's disconnection code; 0 for unknown codes.
std::int32_t mapDisconnectionReason(int code);
// The vlmVoiceStopReason of a recorder's voice-stopped code; 0 for unknown codes.
std::int32_t mapVoiceStopReason(int code);
// Hz of a recorder's sample-rate index; 8000 for an index above 7.
int sampleRateOfIndex(std::uint32_t index);
// The vlmPlayStopReason of a playback stop code; 0 for a code above 8.
std::int32_t mapPlayStopReason(int code);
// The vlmBackupResult a backup agent's failure code is reported as.
std::int32_t mapBackupResult(int agentCode);

}  // namespace velmora::mapping
