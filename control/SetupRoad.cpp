#include "control/SetupRoad.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "control/ControlMappings.h"
#include "control/Velmora.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/Trace.h"
#include "network/protocol/ProtocolExceptions.h"
#include "network/protocol/SessionTarget.h"
#include "network/protocol/setup/FileTransferSender.h"
#include "network/protocol/setup/SetupClient.h"
#include "network/protocol/setup/SetupMessages.h"
#include "network/protocol/setup/SetupRecords.h"
#include "network/protocol/setup/UpgradePackage.h"
#include "network/protocol/setup/UpgradeSender.h"
#include "network/session/SelectDispatcher.h"
#include "network/socket/SocketException.h"

namespace velmora {

namespace {
// The control's own message that fires ImportReceived; wParam the handle.
constexpr std::uint32_t kSetupImportAsked = platform::kWmUser + 4101;
// The control's own message that draws a menu piece; the payload the piece.
constexpr std::uint32_t kSetupPieceCopied = platform::kWmUser + 4102;

// A menu piece copied out of the recorder's record, so that its dispatcher can go on.
struct CopiedPiece {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::vector<std::uint8_t> bytes;
};

// A recorder's 32-bit screen side as the dialog takes it: anything past int stays too large.
int setupScreenSide(std::uint32_t side) {
    return static_cast<int>(std::min<std::uint32_t>(side, std::numeric_limits<int>::max()));
}
}  // namespace

SetupRoad::SetupRoad(ISetupRoadContext& control) : _control(control) {}

void SetupRoad::make(platform::IUiLoop& window) {
    _control.uiThread().assertCurrent();
    _dispatcher = _control.services()->makeDispatcher(64, 0, "Setup Dispatcher", 1);
    if (_dispatcher)
        _client = _control.services()->makeSetupClient(window, *_dispatcher);
    _dialog = _control.services()->makeRemoteSetupDialog(_client.get(), kRemoteSetupKey);
}

void SetupRoad::drop() {
    _control.uiThread().assertCurrent();
    _firstPiece.reset();
    // The client's stop closes the window for sends first, so a dispatcher thread blocked in a
    // sent message is released before the client joins it.
    if (_client)
        _client->stop();
    _client.reset();
    _dispatcher.reset();

    _dialog.reset();
}

void SetupRoad::connect(std::string_view name, std::string_view addr, std::int16_t port,
                        std::string_view user, std::string_view passwd, std::string_view siteID) {
    _control.uiThread().assertCurrent();
    network::SetupClient* client = _client.get();
    if (client == nullptr)
        return;
    const network::SessionTarget target(std::string(addr), static_cast<std::uint16_t>(port),
                                        std::string(user), std::string(passwd));
    // The setup notices come only from a session opened here.
    routeNotices();
    int handle = -1;
    try {
        // The facade binds the client's channel record to the new session itself.
        handle = client->connect(target, nullptr);
    } catch (const network::SocketAddressException& error) {
        foundation::traceObject(&error);
        if (IVelmoraEvents* events = _control.events())
            events->SetupDisconnected(name, addr, siteID, vlmDisconnectNetworkUnreachable, 0);
        return;
    }
    if (handle == -1) {
        // The one setup session is still in use: refused as the live and playback connects
        // refuse a full table, and the running session and its entry stay as they are.
        if (IVelmoraEvents* events = _control.events())
            events->SetupDisconnected(name, addr, siteID, vlmDisconnectChannelFull, 0);
        return;
    }
    // The notices of this session arrive through the UI loop, after this returns, and read the
    // entry.
    _table.add(target, name, siteID);
    _table.setHandle(handle);
}

void SetupRoad::routeNotices() {
    _control.route(network::kSetupLoggedIn, [this](platform::UiMessage&) { onConnected(); });
    _control.route(network::kSetupDisconnected,
                   [this](platform::UiMessage& message) { onDisconnected(message); });
    _control.route(network::kSetupUpgradeSucceeded, [this](platform::UiMessage&) {
        if (IVelmoraEvents* events = _control.events())
            events->UpgradeCompleted();
    });
    _control.route(network::kSetupUpgradeReady,
                   [this](platform::UiMessage& message) { onUpgradeReady(message); });
    _control.route(network::kSetupUpgradeFailed,
                   [this](platform::UiMessage& message) { onUpgradeFailed(message); });
    _control.route(network::kSetupStatus, [this](platform::UiMessage& message) { onExport(message); });
    // The request is sent: its dispatcher waits until the handler returns and meanwhile sends
    // nothing. A host answers ImportReceived with SetupImport, whose blocks need that
    // dispatcher to drain the send queue, so the event fires from a message of the control's
    // own, after the dispatcher was let go.
    _control.route(network::kSetupImportRequest, [this](platform::UiMessage& message) {
        platform::UiMessage asked;
        asked.id = kSetupImportAsked;
        asked.wParam = message.wParam;
        _control.services()->uiLoop().post(std::move(asked));
    });
    _control.route(kSetupImportAsked, [this](platform::UiMessage& message) {
        if (IVelmoraEvents* events = _control.events())
            events->ImportReceived(static_cast<std::int16_t>(message.wParam));
    });
    _control.route(network::kSetupScreenInfo,
                   [this](platform::UiMessage& message) { onScreenInfo(message); });
    _control.route(network::kSetupScreenImage,
                   [this](platform::UiMessage& message) { onScreenImage(message); });
    _control.route(kSetupPieceCopied, [this](platform::UiMessage& message) { onPieceCopied(message); });
    _control.route(network::kSetupTitles, [this](platform::UiMessage& message) { onTitles(message); });
    _control.route(network::kSetupExportData,
                   [this](platform::UiMessage& message) { onExportData(message); });
}

void SetupRoad::onConnected() {
    _screenSilent = false;
    if (ControlServices* services = _control.services())
        _firstPiece = services->startDeadline(kFirstPieceWaitMs, [this] { onScreenSilent(); });
    if (IVelmoraEvents* events = _control.events())
        events->SetupConnected(_table.getSiteName(), _table.getAddress(), _table.getSiteId());
}

void SetupRoad::onDisconnected(const platform::UiMessage& message) {
    _firstPiece.reset();
    hideScreen();
    // The entry keeps its texts without the handle, for the event.
    _table.removeHandle(static_cast<std::int32_t>(message.wParam));
    // The close this road asked for when the screen never came is the recorder's silence, not
    // the operator's request.
    const std::int32_t reason = _screenSilent
                                    ? vlmDisconnectSessionNoResponse
                                    : mapping::mapDisconnectionReason(static_cast<int>(message.lParam));
    _screenSilent = false;
    if (IVelmoraEvents* events = _control.events())
        events->SetupDisconnected(_table.getSiteName(), _table.getAddress(), _table.getSiteId(), reason, 0);
}

void SetupRoad::hideScreen() {
    if (IMessageWindow* loading = _control.messageWindow(MessageWindowKind::LoadingSign))
        loading->hide();
    if (_dialog)
        _dialog->hide();
}

void SetupRoad::onPieceCopied(const platform::UiMessage& message) {
    const auto* piece = message.payloadAs<CopiedPiece>();
    IRemoteSetupDialog* dialog = _dialog.get();
    // A piece the dialog refuses was traced there; the session goes on with the next one.
    if (piece == nullptr || dialog == nullptr || !dialog->drawPiece(piece->bytes, piece->x, piece->y))
        return;
    _firstPiece.reset();
    if (IMessageWindow* loading = _control.messageWindow(MessageWindowKind::LoadingSign))
        loading->hide();
    if (!dialog->isVisible())
        dialog->showBlended();
}

// Runs inside the deadline's own call: the deadline stays until the session's end drops it.
void SetupRoad::onScreenSilent() {
    network::SetupClient* client = _client.get();
    if (client == nullptr || !client->record().connected())
        return;
    foundation::tracePrintf("SetupRoad: no piece of the recorder's screen within %u ms; the session ends\n",
                            static_cast<unsigned>(kFirstPieceWaitMs));
    _screenSilent = true;
    client->disconnectAll();
}

void SetupRoad::onUpgradeReady(const platform::UiMessage& message) {
    const auto* ready = message.payloadAs<network::UpgradeReady>();
    IVelmoraEvents* events = _control.events();
    if (ready == nullptr || events == nullptr)
        return;
    // The code's field need not hold a terminator: the text ends with the field at the latest.
    const std::string_view code(ready->text.data(), ::strnlen(ready->text.data(), ready->text.size()));
    constexpr std::uint32_t kLittleEndian = 2;
    events->UpgradeReadyReceived(code, static_cast<std::int32_t>(ready->value), ready->kind == kLittleEndian);
}

void SetupRoad::onUpgradeFailed(const platform::UiMessage& message) {
    const auto word = static_cast<std::uint32_t>(message.lParam);
    const auto result = static_cast<std::int32_t>(word & 0xFFFF);
    const auto error = static_cast<std::int32_t>((word >> 16) & 0xFFFF);
    // Only the results the host's face names are passed on.
    IVelmoraEvents* events = _control.events();
    if (result >= 1 && result <= 9 && events != nullptr)
        events->UpgradeFailed(result, error);
}

void SetupRoad::onExport(const platform::UiMessage& message) {
    _lastExportCode = static_cast<std::int32_t>(message.lParam);
    IVelmoraEvents* events = _control.events();
    if (events == nullptr)
        return;
    const auto handle = static_cast<std::int16_t>(message.wParam);
    if (_lastExportCode == 101)
        events->ExportReceived(handle, vlmCfg);
    else if (_lastExportCode == 102)
        events->ExportReceived(handle, vlmCsv);
}

// The records of the screen notices live in the dispatcher's memory while it waits in the send:
// read here, never kept or freed.
void SetupRoad::onScreenInfo(const platform::UiMessage& message) {
    const auto* info = reinterpret_cast<const network::ScreenInfo*>(message.lParam);
    if (info != nullptr && _dialog)
        _dialog->setScreenSize(setupScreenSide(info->width()), setupScreenSide(info->height()));
}

// The recorder's dispatcher waits in this send: the piece is copied and drawn from a message of
// the control's own, so that the dispatcher reads the next piece while this one is decoded. The
// copy is posted before that next piece can be sent, so at most one waits at a time.
void SetupRoad::onScreenImage(const platform::UiMessage& message) {
    const auto* image = reinterpret_cast<const network::ScreenImage*>(message.lParam);
    if (image == nullptr || !_dialog || !_control.services())
        return;
    const std::span<const std::uint8_t> bytes = image->bytes();
    if (bytes.size() > IRemoteSetupDialog::largestPiece) {
        foundation::tracePrintf("SetupRoad::onScreenImage: a piece of %zu bytes refused\n", bytes.size());
        return;
    }
    auto piece = std::make_unique<CopiedPiece>();
    piece->x = image->x;
    piece->y = image->y;
    piece->bytes.assign(bytes.begin(), bytes.end());
    platform::UiMessage copied;
    copied.id = kSetupPieceCopied;
    copied.wParam = message.wParam;
    copied.payload = platform::makePayload(std::move(piece));
    _control.services()->uiLoop().post(std::move(copied));
}

void SetupRoad::onTitles(const platform::UiMessage& message) {
    const auto* received = message.payloadAs<network::TitleInfo>();
    network::SetupClient* client = _client.get();
    if (received == nullptr || client == nullptr)
        return;
    network::TitleInfo titles = *received;
    // The session may have ended while the dialog ran: the client sends only while logged in.
    if (_control.editTitles(titles))
        client->sendTitleInfo(titles);
}

void SetupRoad::onExportData(const platform::UiMessage& message) {
    const auto* data = reinterpret_cast<const network::FileTransferData*>(message.lParam);
    network::SetupClient* client = _client.get();
    // Blocks with no export open (none asked for, or one that failed and was reported) are
    // dropped: the recorder hears of a failure once.
    if (data == nullptr || client == nullptr || !_exportFile.isOpen())
        return;
    const int handle = static_cast<int>(message.wParam);
    try {
        _exportFile.write(data->bytes());
    } catch (const ExportTooLargeException& error) {
        foundation::traceObject(&error);
        _exportFile.discard();
        client->sendFileTransferFeedBack(handle, network::kFeedbackWriteFailed);
        return;
    } catch (const foundation::Exception& error) {
        foundation::traceObject(&error);
        _exportFile.close();
        client->sendFileTransferFeedBack(handle, network::kFeedbackWriteFailed);
        return;
    }
    if (data->last != 0)
        client->sendFileTransferFeedBack(
            handle, _exportFile.close() ? network::kFeedbackWritten : network::kFeedbackWriteFailed);
}

void SetupRoad::upgrade(std::string_view filename, std::string_view packageCode,
                        std::int32_t packageInfoLength) {
    _control.uiThread().assertCurrent();
    network::SetupClient* client = _client.get();
    if (client == nullptr)
        return;
    // Every road out of the send reports once, inside the pumping: the control may be gone after.
    _control.pumping([&] {
        const auto failed = [this](std::int32_t reason, std::int32_t error) {
            if (IVelmoraEvents* events = _control.events())
                events->UpgradeFailed(reason, error);
        };
        try {
            foundation::File package(std::string(filename).c_str(),
                                     foundation::File::kRead | foundation::File::kRegularOnly);
            std::array<std::uint8_t, network::upgrade::kHeaderSize> header{};
            const std::size_t read = package.read(header.data(), header.size());
            const auto code = network::upgrade::readCode(std::span<const std::uint8_t>(header.data(), read));
            if (!code || *code != packageCode) {
                failed(vlmUpgradeInvalidPackage, 0);
                return;
            }
            network::UpgradeSender sender(*client, _control.services()->uiLoop());
            // Nothing queued, or not all: the session was gone.
            if (sender.send(package, static_cast<std::uint32_t>(packageInfoLength)) == 0)
                failed(vlmUpgradeDownloadFailed, 0);
        } catch (const foundation::SystemException& error) {
            foundation::traceObject(&error);
            failed(vlmUpgradeDownloadFailed, error.getCode());
        } catch (const foundation::Exception& error) {
            // No session, a send queue that stayed full, a package of 4 GiB or one that shrank.
            foundation::traceObject(&error);
            failed(vlmUpgradeDownloadFailed, 0);
        }
    });
}

network::SetupClient* SetupRoad::acceptedTransfer(std::int16_t handle, bool state) {
    network::SetupClient* client = _client.get();
    // The host declined: no path to touch, the recorder only hears so.
    if (client != nullptr && !state) {
        client->sendFileTransferFeedBack(handle, network::kFeedbackOpenFailed);
        return nullptr;
    }
    return client;
}

void SetupRoad::exportTo(std::int16_t handle, bool state, std::string_view filePath) {
    _control.uiThread().assertCurrent();
    network::SetupClient* client = acceptedTransfer(handle, state);
    if (client == nullptr)
        return;
    try {
        _exportFile.create(filePath);
    } catch (const foundation::Exception& error) {
        foundation::traceObject(&error);
        client->sendFileTransferFeedBack(handle, network::kFeedbackWriteFailed);
        return;
    }
    if (!client->isLoggedIn() || _lastExportCode < 101 || _lastExportCode > 103)
        return;
    try {
        client->sendFileTransferGet(handle, static_cast<std::uint32_t>(_lastExportCode - 101));
    } catch (const foundation::Exception& error) {
        // Nothing will arrive for the file.
        foundation::traceObject(&error);
        _exportFile.discard();
        client->sendFileTransferFeedBack(handle, network::kFeedbackWriteFailed);
    }
}

void SetupRoad::importFrom(std::int16_t handle, bool state, std::string_view filePath) {
    _control.uiThread().assertCurrent();
    if (acceptedTransfer(handle, state) == nullptr)
        return;
    _control.pumping([&] { importFile(handle, filePath); });
}

void SetupRoad::importFile(std::int16_t handle, std::string_view path) {
    network::SetupClient* client = _client.get();
    try {
        // A FIFO or a device named as the settings file is refused at once, not waited on.
        foundation::File file(std::string(path).c_str(),
                              foundation::File::kRead | foundation::File::kRegularOnly);
        network::FileTransferSender(*client).send(file);
    } catch (const foundation::Exception& error) {
        foundation::traceObject(&error);
        client->sendFileTransferFeedBack(handle, network::kFeedbackReadFailed);
    }
}

bool SetupRoad::disconnect(bool waitable, std::uint32_t timeout) {
    _control.uiThread().assertCurrent();
    network::SetupClient* client = _client.get();
    if (client == nullptr)
        return false;
    _screenSilent = false;
    if (_table.getHandle() != -1)
        hideScreen();
    client->disconnectAll();
    if (!waitable)
        return true;
    // The session is over once its record is neither in use nor logged in and its end was
    // reported (the handle left the table): a report still queued when the wait returned would
    // otherwise reach the host after it had opened the next session, as that one's end.
    return _control.pumpUntil(
        [this, client] {
            const auto& record = client->record();
            return !record.connected() && record.loginCode() != 1 && _table.getHandle() == -1;
        },
        timeout);
}

}  // namespace velmora
