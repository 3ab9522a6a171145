#pragma once

#include <cstdint>

namespace network {

// The messages the live client posts to the control's window; wParam is the handle.
inline constexpr std::uint32_t kWmUser = 0x400;
enum LiveMessage : std::uint32_t {
    kLiveLoggedIn = kWmUser + 10101,       // lParam 0
    kLiveDisconnected = kWmUser + 10102,   // lParam the disconnection reason
    kLiveFin = kWmUser + 10103,            // payload: FinOption
    kLiveSystemInfo = kWmUser + 10104,     // payload: RemoteSystemInfo
    kLiveCameraInfo = kWmUser + 10105,     // payload: ICameraInfo (its subtype tells the record)
    kLiveEvent = kWmUser + 10106,          // payload: INetEventInfo
    kLivePtzPresetList = kWmUser + 10107,  // payload: CameraPtzPresetListCommand
    kLiveAlarm = kWmUser + 10108,          // payload: IAlarmCommand
    kLiveVoiceReady = kWmUser + 10109,     // payload: VoiceReadyCommand
    kLiveVoiceStopped = kWmUser + 10110,   // payload: VoiceStoppedCommand
};

}  // namespace network
