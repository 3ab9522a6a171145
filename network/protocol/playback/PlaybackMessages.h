#pragma once

#include <cstdint>

#include "network/protocol/live/LiveMessages.h"

namespace network {

// The messages the playback clients post to the control's window; wParam is the handle.
enum PlaybackMessage : std::uint32_t {
    kPlaybackConnected = kWmUser + 10201,          // lParam 0
    kPlaybackDisconnected = kWmUser + 10202,       // lParam the reason
    kPlaybackFin = kWmUser + 10203,                // payload: FinOption
    kPlaybackSystemInfo = kWmUser + 10204,         // payload: RemoteSystemInfo
    kPlaybackRecordingCalendar = kWmUser + 10206,  // payload: std::set<foundation::Date>
    kPlaybackTimeTable = kWmUser + 10207,          // payload: std::vector<TimeSlice>
    kPlaybackSectionList = kWmUser + 10208,        // posted by the control's listener
    kPlaybackEventCalendar = kWmUser + 10209,      // payload: std::set<foundation::Date>
    kPlaybackEventList = kWmUser + 10210,          // payload: EventList
    kPlaybackTextInCalendar = kWmUser + 10211,     // payload: std::set<foundation::Date>
    kPlaybackTextInList = kWmUser + 10212,         // payload: TextInList
    kPlaybackTextInReceived = kWmUser + 10213,     // posted by the control's listener
    kPlaybackStorageList = kWmUser + 10214,        // payload: RemoteStorageList
    kPlaybackStorageChanged = kWmUser + 10215,     // lParam 0
    kPlaybackPlayStopped = kWmUser + 10216,        // posted by the control's listener
};

}  // namespace network
