#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "seams/MainMessages.h"

// Which operation of the main window each private message and each command reaches, as two
// tables. The window runs the operation a number resolves to; a number that resolves to nothing
// is not the window's and is ignored. Every private message's handler answers 0.
namespace monitor {

// The operations the private messages reach.
enum class MessageOperation {
    login,
    runDebugDialog,
    hideSearchPanels,
    showEventPopupView,  // the camera in wParam, then the layout index in lParam
    onConnectItem,
    onConnectFavorite,
    onConnectDiscoveredSite,
    onConnectNotifiedSite,
    onConnectSiteCamera,
    onConnectDiscoveredCamera,
    onSequenceSite,
    onSequenceFavorite,
    onOpenStorage,  // a backup file or a storage
    nextSequenceStep,
    relayPtzCommand,
    sendAlarmCommand,
    sendAlarmReset,
    readPtzPresetLabels,
    onRefreshDvrStatus,
    onShowSavingDialog,
    onBackupPercent,
    onBackupResult,
    onCancelBackup,
    onEnableEventPopup,
    onEventPopup,
};

struct MessageRoute {
    MainMessage message;
    MessageOperation operation;
};

// One row per private message the window handles, in number order.
std::span<const MessageRoute> messageRoutes();
// The operation of message id; nothing for any id the table does not hold.
std::optional<MessageOperation> messageOperation(std::uint32_t id);
std::string_view operationName(MessageOperation operation);

// The operations the commands reach. Where a group of commands shares one, the route's
// argument tells them apart.
enum class CommandOperation {
    close,
    setWindowMode,  // argument: 0 maximise, 1 minimise, 2 restore
    fullScreen,
    openVolumePopup,
    openSetupMenu,
    setMode,  // argument: 0 live, 1 playback
    runConnectionDialog,
    disconnect,
    selectLayout,          // argument: the layout index 0..7
    stepPage,              // argument: 0 next, 1 previous
    setSitePanelVisible,   // argument: 1 shown, 0 hidden
    setToolPanelVisible,   // argument: 1 shown, 0 hidden
    applyPlaybackCommand,  // argument: the command id
    openSearchPanel,       // argument: 0 calendar, 1 event, 2 text-in
    selectTreeTab,         // argument: 0 sites, 1 favorites, 2 discovered sites
    addTreeItem,
    editTreeItem,
    removeTreeItem,
    setVoiceTransmission,
    toggleSequence,
    takeScreenshot,
    openStorageMenu,
    onBackupCommand,
    selectToolTab,  // argument: 0 DVR status, 1 PTZ, 2 text-in, 3 map
};

struct CommandRoute {
    Command command;
    CommandOperation operation;
    int argument = 0;
    bool operator==(const CommandRoute&) const = default;
};

// Window modes of setWindowMode's argument.
inline constexpr int kMaximizeWindow = 0;
inline constexpr int kMinimizeWindow = 1;
inline constexpr int kRestoreWindow = 2;
// Steps of stepPage's argument.
inline constexpr int kNextPage = 0;
inline constexpr int kPreviousPage = 1;

// One row per command that does something, in number order; the command without a button
// (Command::unused) has none.
std::span<const CommandRoute> commandRoutes();
// The route of command id; nothing for the command without a button and any id outside the
// commands.
std::optional<CommandRoute> commandRoute(std::uint32_t id);
std::string_view operationName(CommandOperation operation);

}  // namespace monitor
