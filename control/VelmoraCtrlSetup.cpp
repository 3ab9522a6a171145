// The control's remote setup methods: the one setup session, run on the UI thread.
#include <cstring>

#include "control/ControlMappings.h"
#include "control/VelmoraCtrl.h"
#include "foundation/Trace.h"
#include "network/protocol/SessionTarget.h"
#include "network/protocol/setup/SetupClient.h"
#include "network/protocol/setup/SetupMessages.h"
#include "network/protocol/setup/SetupRecords.h"
#include "network/socket/SocketException.h"

namespace velmora {

namespace {
constexpr std::int32_t kSetupAddressUnreachable = 4;
constexpr std::int32_t kSetupSessionInUse = 29;
}  // namespace

void VelmoraCtrl::ConnectSetup(std::string_view name, std::string_view addr, std::int16_t port,
                               std::string_view user, std::string_view passwd, std::string_view siteID) {
    network::SetupClient* client = _setupClient.get();
    if (client == nullptr)
        return;
    const network::SessionTarget target(std::string(addr), static_cast<std::uint16_t>(port),
                                        std::string(user), std::string(passwd));
    // The setup notices come only from a session opened here.
    routeSetupNotices();
    int handle = -1;
    try {
        // The facade binds the client's channel record to the new session itself.
        handle = client->connect(target, nullptr);
    } catch (const network::SocketAddressException& error) {
        foundation::traceObject(&error);
        if (_events != nullptr)
            _events->SetupDisconnected(name, addr, siteID, kSetupAddressUnreachable, 0);
        return;
    }
    if (handle == -1) {
        // The one setup session is still in use: refused as the live and playback connects
        // refuse a full table, and the running session and its entry stay as they are.
        if (_events != nullptr)
            _events->SetupDisconnected(name, addr, siteID, kSetupSessionInUse, 0);
        return;
    }
    // The notices of this session arrive through the UI loop, after this returns, and read the
    // entry.
    _setupTable.add(target, name, siteID);
    _setupTable.setHandle(handle);
}

void VelmoraCtrl::routeSetupNotices() {
    route(network::kSetupLoggedIn, [this](platform::UiMessage& message) { onSetupConnected(message); });
    route(network::kSetupDisconnected,
          [this](platform::UiMessage& message) { onSetupDisconnected(message); });
    route(network::kSetupUpgradeSucceeded, [this](platform::UiMessage&) {
        if (_events != nullptr)
            _events->UpgradeCompleted();
    });
    route(network::kSetupUpgradeReady, [this](platform::UiMessage& message) { onUpgradeReady(message); });
    route(network::kSetupUpgradeFailed, [this](platform::UiMessage& message) { onUpgradeFailed(message); });
    route(network::kSetupStatus, [this](platform::UiMessage& message) { onExport(message); });
    route(network::kSetupImportRequest, [this](platform::UiMessage& message) {
        if (_events != nullptr)
            _events->ImportReceived(static_cast<std::int16_t>(message.wParam));
    });
}

void VelmoraCtrl::onSetupConnected(const platform::UiMessage& /*message*/) {
    if (_events != nullptr)
        _events->SetupConnected(_setupTable.getSiteName(), _setupTable.getAddress(), _setupTable.getSiteId());
}

void VelmoraCtrl::onSetupDisconnected(const platform::UiMessage& message) {
    if (IMessageWindow* loading = messageWindow(MessageWindowKind::LoadingSign))
        loading->hide();
    // The entry keeps its texts without the handle, for the event.
    _setupTable.removeHandle(static_cast<std::int32_t>(message.wParam));
    if (_events != nullptr)
        _events->SetupDisconnected(_setupTable.getSiteName(), _setupTable.getAddress(),
                                   _setupTable.getSiteId(),
                                   mapping::mapDisconnectionReason(static_cast<int>(message.lParam)), 0);
}

void VelmoraCtrl::onUpgradeReady(const platform::UiMessage& message) {
    const auto* ready = message.payloadAs<network::UpgradeReady>();
    if (ready == nullptr || _events == nullptr)
        return;
    // The code's field need not hold a terminator: the text ends with the field at the latest.
    const std::string_view code(ready->text.data(), ::strnlen(ready->text.data(), ready->text.size()));
    constexpr std::uint32_t kLittleEndian = 2;
    _events->UpgradeReadyReceived(code, static_cast<std::int32_t>(ready->value),
                                  ready->kind == kLittleEndian);
}

void VelmoraCtrl::onUpgradeFailed(const platform::UiMessage& message) {
    const auto word = static_cast<std::uint32_t>(message.lParam);
    const auto result = static_cast<std::int32_t>(word & 0xFFFF);
    const auto error = static_cast<std::int32_t>((word >> 16) & 0xFFFF);
    // Only the results the host's face names are passed on.
    if (result >= 1 && result <= 9 && _events != nullptr)
        _events->UpgradeFailed(result, error);
}

void VelmoraCtrl::onExport(const platform::UiMessage& message) {
    _lastExportCode = static_cast<std::int32_t>(message.lParam);
    if (_events == nullptr)
        return;
    const auto handle = static_cast<std::int16_t>(message.wParam);
    if (_lastExportCode == 101)
        _events->ExportReceived(handle, vlmCfg);
    else if (_lastExportCode == 102)
        _events->ExportReceived(handle, vlmCsv);
}

bool VelmoraCtrl::DisconnectSetup(bool waitable, std::uint32_t timeout) {
    network::SetupClient* client = _setupClient.get();
    if (client == nullptr)
        return false;
    client->disconnectAll();
    if (!waitable)
        return true;
    // The session is over once its record is neither in use nor logged in; the notices that
    // end it are handled by the pumping meanwhile.
    return pumpUntil(
        [client] {
            const auto& record = client->record();
            return !record.connected() && record.loginCode() != 1;
        },
        timeout);
}

}  // namespace velmora
