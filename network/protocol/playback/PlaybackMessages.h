#pragma once

#include <cstdint>

#include "platform/UiLoop.h"

namespace network {

// The messages the playback clients post to the control's window; wParam is the handle.
enum PlaybackMessage : std::uint32_t {
    kPlaybackConnected = platform::kWmUser + 10201,          // lParam 0
    kPlaybackDisconnected = platform::kWmUser + 10202,       // lParam the reason
    kPlaybackFin = platform::kWmUser + 10203,                // payload: FinOption
    kPlaybackSystemInfo = platform::kWmUser + 10204,         // payload: RemoteSystemInfo
    kPlaybackRecordingCalendar = platform::kWmUser + 10206,  // payload: std::set<foundation::Date>
    kPlaybackTimeTable = platform::kWmUser + 10207,          // payload: std::vector<TimeSlice>
    kPlaybackSectionList = platform::kWmUser + 10208,        // posted by the control's listener
    kPlaybackEventCalendar = platform::kWmUser + 10209,      // payload: std::set<foundation::Date>
    kPlaybackEventList = platform::kWmUser + 10210,          // payload: EventList
    kPlaybackTextInCalendar = platform::kWmUser + 10211,     // payload: std::set<foundation::Date>
    kPlaybackTextInList = platform::kWmUser + 10212,         // payload: TextInList
    kPlaybackTextInReceived = platform::kWmUser + 10213,     // posted by the control's listener
    kPlaybackStorageList = platform::kWmUser + 10214,        // payload: RemoteStorageList
    kPlaybackStorageChanged = platform::kWmUser + 10215,     // lParam 0
    kPlaybackPlayStopped = platform::kWmUser + 10216,        // posted by the control's listener
};

}  // namespace network
