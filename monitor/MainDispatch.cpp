/*
 * Resolves message and command numbers to operations through two constant tables, both sorted by
 * number and searched by the same binary search. A check at compile time holds that order, so a
 * misplaced or repeated number stops the build. Nothing is run here: the caller gets the
 * operation, or for a command the whole row with its argument, and an empty optional for a number
 * without a row. Two further tables give the operations' names by enumerator value, so they have
 * to follow the order of the enums.
 */
#include "monitor/MainDispatch.h"

#include <algorithm>
#include <array>

namespace monitor {

namespace {

using M = MainMessage;
using MO = MessageOperation;

// A new row goes where its number belongs, not at the end. Two messages may share an operation:
// openBackupFile and openStorage both reach onOpenStorage, so the operation alone does not tell
// which of them came.
constexpr std::array kMessageRoutes{
    MessageRoute{M::login, MO::login},
    MessageRoute{M::debugDialog, MO::runDebugDialog},
    MessageRoute{M::hideSearchPanels, MO::hideSearchPanels},
    MessageRoute{M::eventPopupCamera, MO::showEventPopupView},
    MessageRoute{M::connectSite, MO::onConnectItem},
    MessageRoute{M::connectFavorite, MO::onConnectFavorite},
    MessageRoute{M::connectDiscoveredSite, MO::onConnectDiscoveredSite},
    MessageRoute{M::connectNotifiedSite, MO::onConnectNotifiedSite},
    MessageRoute{M::connectSiteCamera, MO::onConnectSiteCamera},
    MessageRoute{M::connectDiscoveredSiteCamera, MO::onConnectDiscoveredCamera},
    MessageRoute{M::sequenceSite, MO::onSequenceSite},
    MessageRoute{M::sequenceFavorite, MO::onSequenceFavorite},
    MessageRoute{M::openBackupFile, MO::onOpenStorage},
    MessageRoute{M::openStorage, MO::onOpenStorage},
    MessageRoute{M::sequenceNextStep, MO::nextSequenceStep},
    MessageRoute{M::ptzCommand, MO::relayPtzCommand},
    MessageRoute{M::alarmCommand, MO::sendAlarmCommand},
    MessageRoute{M::alarmReset, MO::sendAlarmReset},
    MessageRoute{M::ptzPresetLabels, MO::readPtzPresetLabels},
    MessageRoute{M::dvrStatusRequest, MO::onRefreshDvrStatus},
    MessageRoute{M::backupStarted, MO::onShowSavingDialog},
    MessageRoute{M::backupProgress, MO::onBackupPercent},
    MessageRoute{M::backupCompleted, MO::onBackupResult},
    MessageRoute{M::backupCancel, MO::onCancelBackup},
    MessageRoute{M::eventPopupEnable, MO::onEnableEventPopup},
    MessageRoute{M::eventPopupSiteCamera, MO::onEventPopup},
};

using C = Command;
using CO = CommandOperation;

// A row without an argument holds 0, which is also a real value elsewhere (layout1, remoteLive),
// so the argument means something only together with its operation. The playback rows pass their
// own command number, since one operation serves all eleven. The tool tab rows stand in number
// order while their arguments follow the tab order, which is why ptzTab has 1 and dvrStatusTab 0.
constexpr std::array kCommandRoutes{
    CommandRoute{C::close, CO::close},
    CommandRoute{C::maximize, CO::setWindowMode, kMaximizeWindow},
    CommandRoute{C::minimize, CO::setWindowMode, kMinimizeWindow},
    CommandRoute{C::restore, CO::setWindowMode, kRestoreWindow},
    CommandRoute{C::fullScreen, CO::fullScreen},
    CommandRoute{C::volume, CO::openVolumePopup},
    CommandRoute{C::volumeMuted, CO::openVolumePopup},
    CommandRoute{C::setup, CO::openSetupMenu},
    CommandRoute{C::remoteLive, CO::setMode, 0},
    CommandRoute{C::remotePlayback, CO::setMode, 1},
    CommandRoute{C::connect, CO::runConnectionDialog},
    CommandRoute{C::disconnect, CO::disconnect},
    CommandRoute{C::layout1, CO::selectLayout, 0},
    CommandRoute{C::layout4, CO::selectLayout, 1},
    CommandRoute{C::layout9, CO::selectLayout, 2},
    CommandRoute{C::layout16, CO::selectLayout, 3},
    CommandRoute{C::layout25, CO::selectLayout, 4},
    CommandRoute{C::layout36, CO::selectLayout, 5},
    CommandRoute{C::layout49, CO::selectLayout, 6},
    CommandRoute{C::layout64, CO::selectLayout, 7},
    CommandRoute{C::nextPage, CO::stepPage, kNextPage},
    CommandRoute{C::previousPage, CO::stepPage, kPreviousPage},
    CommandRoute{C::showSitePanel, CO::setSitePanelVisible, 1},
    CommandRoute{C::hideSitePanel, CO::setSitePanelVisible, 0},
    CommandRoute{C::showToolPanel, CO::setToolPanelVisible, 1},
    CommandRoute{C::hideToolPanel, CO::setToolPanelVisible, 0},
    CommandRoute{C::goToBeginning, CO::applyPlaybackCommand, commandId(C::goToBeginning)},
    CommandRoute{C::reversePlayFaster, CO::applyPlaybackCommand, commandId(C::reversePlayFaster)},
    CommandRoute{C::reversePlay, CO::applyPlaybackCommand, commandId(C::reversePlay)},
    CommandRoute{C::reversePlayFast, CO::applyPlaybackCommand, commandId(C::reversePlayFast)},
    CommandRoute{C::stepPrevious, CO::applyPlaybackCommand, commandId(C::stepPrevious)},
    CommandRoute{C::pause, CO::applyPlaybackCommand, commandId(C::pause)},
    CommandRoute{C::stepNext, CO::applyPlaybackCommand, commandId(C::stepNext)},
    CommandRoute{C::play, CO::applyPlaybackCommand, commandId(C::play)},
    CommandRoute{C::playFast, CO::applyPlaybackCommand, commandId(C::playFast)},
    CommandRoute{C::playFaster, CO::applyPlaybackCommand, commandId(C::playFaster)},
    CommandRoute{C::goToEnd, CO::applyPlaybackCommand, commandId(C::goToEnd)},
    CommandRoute{C::calendarSearch, CO::openSearchPanel, 0},
    CommandRoute{C::eventSearch, CO::openSearchPanel, 1},
    CommandRoute{C::textInSearch, CO::openSearchPanel, 2},
    CommandRoute{C::siteTreeTab, CO::selectTreeTab, 0},
    CommandRoute{C::favoriteTreeTab, CO::selectTreeTab, 1},
    CommandRoute{C::discoveredTreeTab, CO::selectTreeTab, 2},
    CommandRoute{C::treeAdd, CO::addTreeItem},
    CommandRoute{C::treeEdit, CO::editTreeItem},
    CommandRoute{C::treeRemove, CO::removeTreeItem},
    CommandRoute{C::voiceTransmission, CO::setVoiceTransmission},
    CommandRoute{C::sequence, CO::toggleSequence},
    CommandRoute{C::screenshot, CO::takeScreenshot},
    CommandRoute{C::storage, CO::openStorageMenu},
    CommandRoute{C::backup, CO::onBackupCommand},
    CommandRoute{C::ptzTab, CO::selectToolTab, 1},
    CommandRoute{C::dvrStatusTab, CO::selectToolTab, 0},
    CommandRoute{C::textInTab, CO::selectToolTab, 2},
    CommandRoute{C::mapTab, CO::selectToolTab, 3},
};

// Runs only in the static_assert below, on tables that are known at compile time, so it costs
// nothing when the program runs.
constexpr bool numberOrdered() {
    for (std::size_t i = 1; i < kMessageRoutes.size(); ++i) {
        // Each row is compared with the one before it, and equality fails too: numbers 5, 7, 7 are
        // refused at the second pair. With a repeated number the search would reach only the first
        // of the two rows.
        if (messageId(kMessageRoutes[i - 1].message) >= messageId(kMessageRoutes[i].message)) {
            return false;
        }
    }
    // The command table is checked on its own. Messages and commands are looked up separately, so
    // their numbers need no order between them.
    for (std::size_t i = 1; i < kCommandRoutes.size(); ++i) {
        if (commandId(kCommandRoutes[i - 1].command) >= commandId(kCommandRoutes[i].command)) {
            return false;
        }
    }
    return true;
}
// The look-ups search the tables by number.
static_assert(numberOrdered());

// The size follows from the last enumerator: onEventPopup is 24, which gives 25 names. An
// operation added after it has to take its place in this expression. A name too many does not
// compile, but one missing leaves an empty text at the end, and two swapped names go unnoticed by
// the compiler.
constexpr std::array<std::string_view, static_cast<std::size_t>(MO::onEventPopup) + 1> kMessageOperationNames{
    "login",
    "runDebugDialog",
    "hideSearchPanels",
    "showEventPopupView",
    "onConnectItem",
    "onConnectFavorite",
    "onConnectDiscoveredSite",
    "onConnectNotifiedSite",
    "onConnectSiteCamera",
    "onConnectDiscoveredCamera",
    "onSequenceSite",
    "onSequenceFavorite",
    "onOpenStorage",
    "nextSequenceStep",
    "relayPtzCommand",
    "sendAlarmCommand",
    "sendAlarmReset",
    "readPtzPresetLabels",
    "onRefreshDvrStatus",
    "onShowSavingDialog",
    "onBackupPercent",
    "onBackupResult",
    "onCancelBackup",
    "onEnableEventPopup",
    "onEventPopup",
};

// Same rule as above, with selectToolTab (23) as the last enumerator and so 24 names;
// selectLayout, for example, is 8 and finds the ninth.
constexpr std::array<std::string_view, static_cast<std::size_t>(CO::selectToolTab) + 1>
    kCommandOperationNames{
        "close",
        "setWindowMode",
        "fullScreen",
        "openVolumePopup",
        "openSetupMenu",
        "setMode",
        "runConnectionDialog",
        "disconnect",
        "selectLayout",
        "stepPage",
        "setSitePanelVisible",
        "setToolPanelVisible",
        "applyPlaybackCommand",
        "openSearchPanel",
        "selectTreeTab",
        "addTreeItem",
        "editTreeItem",
        "removeTreeItem",
        "setVoiceTransmission",
        "toggleSequence",
        "takeScreenshot",
        "openStorageMenu",
        "onBackupCommand",
        "selectToolTab",
    };

// The row of number id in a table ordered by number, or nullptr.
template <class Route, class NumberOf>
const Route* findRoute(std::span<const Route> routes, std::uint32_t id, NumberOf numberOf) {
    // Finds the first row whose number is not below id, which is right only in a table sorted
    // upwards. numberOf reads the number from either row type, so one search serves both tables.
    const auto found =
        std::lower_bound(routes.begin(), routes.end(), id,
                         [&](const Route& route, std::uint32_t number) { return numberOf(route) < number; });
    // The row found may be just the next higher one. With rows 10, 12 and 15, id 12 gives its row,
    // 13 stops at 15 and fails the comparison, and 16 reaches the end, which has to be tested
    // before the row is read.
    return found != routes.end() && numberOf(*found) == id ? &*found : nullptr;
}

}  // namespace

std::span<const MessageRoute> messageRoutes() {
    return kMessageRoutes;
}

// Gives the operation without the message, so a caller that must tell two messages of one
// operation apart has to keep id.
std::optional<MessageOperation> messageOperation(std::uint32_t id) {
    // The span is spelled out because the compiler does not deduce Route through a conversion from
    // std::array.
    const MessageRoute* route = findRoute(std::span<const MessageRoute>(kMessageRoutes), id,
                                          [](const MessageRoute& r) { return messageId(r.message); });
    return route != nullptr ? std::optional(route->operation) : std::nullopt;
}

std::string_view operationName(MessageOperation operation) {
    // at() throws std::out_of_range for a value cast from outside the enum, where plain indexing
    // would read past the table.
    return kMessageOperationNames.at(static_cast<std::size_t>(operation));
}

std::span<const CommandRoute> commandRoutes() {
    return kCommandRoutes;
}

// Returns a copy of the whole row, as the operation is often not enough: remoteLive and
// remotePlayback both give setMode and differ in the argument, 0 or 1. For volume and volumeMuted
// even that is equal, and only the row's command separates them.
std::optional<CommandRoute> commandRoute(std::uint32_t id) {
    const CommandRoute* route = findRoute(std::span<const CommandRoute>(kCommandRoutes), id,
                                          [](const CommandRoute& r) { return commandId(r.command); });
    return route != nullptr ? std::optional(*route) : std::nullopt;
}

// The two enums are distinct types, so the overload picks the right table although their values
// overlap: 0 is "login" for a message and "close" for a command.
std::string_view operationName(CommandOperation operation) {
    return kCommandOperationNames.at(static_cast<std::size_t>(operation));
}

}  // namespace monitor
