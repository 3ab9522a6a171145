#pragma once

#include <cstdint>

#include "platform/UiLoop.h"

// The numbers the main window is reached by: its private messages, its command ids, its timers
// and its connection states. The numbers are what the window's senders (trees, panels,
// dialogs, the notification program) already use, so they never change.
namespace monitor {

// Private messages of the main window (kWmUser-based).
enum class MainMessage : std::uint32_t {
    login = platform::kWmUser + 257,
    debugDialog = platform::kWmUser + 258,
    hideSearchPanels = platform::kWmUser + 260,
    eventPopupCamera = platform::kWmUser + 261,
    connectSite = platform::kWmUser + 263,
    connectFavorite = platform::kWmUser + 264,
    connectDiscoveredSite = platform::kWmUser + 265,
    connectNotifiedSite = platform::kWmUser + 266,
    connectSiteCamera = platform::kWmUser + 267,
    connectDiscoveredSiteCamera = platform::kWmUser + 269,
    sequenceSite = platform::kWmUser + 271,
    sequenceFavorite = platform::kWmUser + 272,
    openBackupFile = platform::kWmUser + 273,
    openStorage = platform::kWmUser + 274,
    sequenceNextStep = platform::kWmUser + 275,
    ptzCommand = platform::kWmUser + 276,
    alarmCommand = platform::kWmUser + 277,
    alarmReset = platform::kWmUser + 278,
    ptzPresetLabels = platform::kWmUser + 279,
    dvrStatusRequest = platform::kWmUser + 280,
    backupStarted = platform::kWmUser + 282,
    backupProgress = platform::kWmUser + 283,
    backupCompleted = platform::kWmUser + 284,
    backupCancel = platform::kWmUser + 285,
    eventPopupEnable = platform::kWmUser + 286,
    eventPopupSiteCamera = platform::kWmUser + 287,
    // The events the control fires on its playback media thread, posted to the UI thread with
    // their arguments copied into an owned payload.
    playbackPlayStarted = platform::kWmUser + 400,
    playbackCameraTitleChanged = platform::kWmUser + 401,
    playbackBackupProgress = platform::kWmUser + 402,
    // No message stands for the discovery socket: QtDiscovery watches it with its own notifier.
};

constexpr std::uint32_t messageId(MainMessage message) {
    return static_cast<std::uint32_t>(message);
}

// Bits of hideSearchPanels' wParam.
enum SearchPanelBit : std::uint32_t {
    kCalendarSearchPanel = 0x1,
    kEventSearchPanel = 0x2,
    kTextInSearchPanel = 0x4,
    kAllSearchPanels = 0xF,
};

// lParam of the connection requests.
enum class ConnectPurpose : std::int32_t { live = 0, playback = 1, remoteSetup = 2 };

// The window's commands: the button at place i of the button array sends kFirstCommand + i.
enum class Command : std::uint32_t {
    close = 4096,
    maximize = 4097,
    minimize = 4098,
    restore = 4099,
    fullScreen = 4100,
    volume = 4101,
    volumeMuted = 4102,
    setup = 4103,
    remoteLive = 4104,
    remotePlayback = 4105,
    connect = 4106,
    disconnect = 4107,
    layout1 = 4108,
    layout4 = 4109,
    layout9 = 4110,
    layout16 = 4111,
    layout25 = 4112,
    layout36 = 4113,
    layout49 = 4114,
    layout64 = 4115,
    nextPage = 4116,
    previousPage = 4117,
    showSitePanel = 4118,
    hideSitePanel = 4119,
    showToolPanel = 4120,
    hideToolPanel = 4121,
    goToBeginning = 4122,
    // The reverse group: the plain button, and the two that stand in its place while playing
    // backward at normal speed (pressed: fast) and fast (pressed: faster).
    reversePlayFaster = 4123,
    reversePlay = 4124,
    reversePlayFast = 4125,
    stepPrevious = 4126,
    pause = 4127,
    stepNext = 4128,
    play = 4129,
    playFast = 4130,
    playFaster = 4131,
    goToEnd = 4132,
    calendarSearch = 4133,
    eventSearch = 4134,
    textInSearch = 4135,
    siteTreeTab = 4136,
    favoriteTreeTab = 4137,
    discoveredTreeTab = 4138,
    treeAdd = 4139,
    treeEdit = 4140,
    treeRemove = 4141,
    voiceTransmission = 4142,
    sequence = 4143,
    screenshot = 4144,
    // No button sends it; it does nothing when it arrives.
    unused = 4145,
    storage = 4146,
    backup = 4147,
    ptzTab = 4148,
    dvrStatusTab = 4149,
    textInTab = 4150,
    mapTab = 4151,
};

inline constexpr std::uint32_t kFirstCommand = static_cast<std::uint32_t>(Command::close);
inline constexpr std::uint32_t kLastCommand = static_cast<std::uint32_t>(Command::mapTab);
inline constexpr std::uint32_t kCommandCount = kLastCommand - kFirstCommand + 1;

constexpr std::uint32_t commandId(Command command) {
    return static_cast<std::uint32_t>(command);
}
constexpr bool isCommand(std::uint32_t id) {
    return id >= kFirstCommand && id <= kLastCommand;
}

// The window's timers and the bandwidth timer's period.
enum class MainTimer : std::uint32_t {
    sequencer = 256,
    bandwidth = 257,
    eventPopup = 258,
};
inline constexpr std::uint32_t kBandwidthPeriodMs = 5000;

// The live connection state of the window (_connectionState); 1 is never acted on.
enum class ConnectionState : std::int32_t {
    disconnected = 0,
    unused = 1,
    connected = 2,
    connecting = 3,
};

}  // namespace monitor
