#pragma once

#include <cstdint>

#include "platform/UiLoop.h"

namespace network {

// The messages the live client posts to the control's window; wParam is the handle.
enum LiveMessage : std::uint32_t {
    kLiveLoggedIn = platform::kWmUser + 10101,       // lParam 0
    kLiveDisconnected = platform::kWmUser + 10102,   // lParam the disconnection reason
    kLiveFin = platform::kWmUser + 10103,            // payload: FinOption
    kLiveSystemInfo = platform::kWmUser + 10104,     // payload: RemoteSystemInfo
    kLiveCameraInfo = platform::kWmUser + 10105,     // payload: ICameraInfo (its subtype tells the record)
    kLiveEvent = platform::kWmUser + 10106,          // payload: INetEventInfo
    kLivePtzPresetList = platform::kWmUser + 10107,  // payload: CameraPtzPresetListCommand
    kLiveAlarm = platform::kWmUser + 10108,          // payload: IAlarmCommand
    kLiveVoiceReady = platform::kWmUser + 10109,     // payload: VoiceReadyCommand
    kLiveVoiceStopped = platform::kWmUser + 10110,   // payload: VoiceStoppedCommand
};

}  // namespace network
