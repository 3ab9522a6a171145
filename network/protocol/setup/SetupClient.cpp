/*
 * Carries setup traffic between the window's UI thread and one recorder session. Outgoing calls
 * look up the bound handle, do nothing unless the session is logged in, and pass on to the
 * facade's operation of the same name; the upgrade sends first wait for room in the queue.
 * Notifications come in on the dispatcher's worker and mostly leave as window messages, posted or
 * sent. Both directions share the channel record, which holds the bound handle's login state.
 */
#include "network/protocol/setup/SetupClient.h"

#include <memory>

#include "foundation/Trace.h"
#include "foundation/thread/Clock.h"
#include "network/protocol/ProtocolExceptions.h"

namespace network {

using platform::makePayload;

SetupClient::SetupClient(platform::IUiLoop& window, Dispatcher& dispatcher)
    : SetupClientFacade(kSessions, dispatcher), _window(window) {}

// Stops here, while the window reference and the channel record still exist, because the facade
// reports the closing session to onDisconnected(), which uses both. In the base destructor these
// members and this class's overrides would already be gone.
SetupClient::~SetupClient() {
    stop();
}

void SetupClient::start() {
    // Opened before the facade starts, so that the first reply finds the window taking sends. A
    // start after stop() needs this too, since stop() left it closed.
    _window.openSends();
    SetupClientFacade::start();
}

void SetupClient::stop() {
    // The dispatcher thread may be waiting in a send to the window while this (UI) thread is
    // about to join it: release it first.
    _window.closeSends();
    SetupClientFacade::stop();
}

// ---- sending operations

int SetupClient::loggedInHandle() {
    if (!_record.isLoggedIn()) {
        return -1;
    }
    // Slot 0 is the only slot, as kSessions is 1. The result can still be negative when no handle
    // is bound, so callers test the handle even after a login.
    return handleOf(0);
}

// Input is not flow-controlled: with the queue full, the facade's SendQueueOverflowException
// reaches the caller at once.
void SetupClient::sendNetworkInput(const NetworkInput& input) {
    const int handle = loggedInHandle();
    if (handle >= 0) {
        SetupClientFacade::sendNetworkInput(handle, input);
    }
}

void SetupClient::sendTitleInfo(const TitleInfo& titles) {
    foundation::tracePrintf("SetupClient::sendTitleInfo\n");
    const int handle = loggedInHandle();
    if (handle >= 0) {
        SetupClientFacade::sendTitleInfo(handle, titles);
    }
}

void SetupClient::sendFileTransferFeedBack(int handle, std::uint32_t feedback) {
    if (_record.isLoggedIn()) {
        // The qualified name is needed: this method hides the facade's one with the same
        // signature, and a plain call would call itself.
        SetupClientFacade::sendFileTransferFeedBack(handle, feedback);
    }
}

// Polls for room and serves the window between the tests. Room is tested first, so a queue that
// has it costs no pump and no sleep. Handlers run inside the wait, so the caller's state may have
// changed by the time it returns.
int SetupClient::waitForRoom(const char* operation, int room, std::uint32_t limitMs, std::uint32_t stepMs) {
    const int handle = loggedInHandle();
    if (handle < 0) {
        return -1;
    }
    // The dispatcher thread that drains the queue may itself wait in a send to this thread's
    // window: each step serves one message, or the wait could end only by the time-out.
    const std::uint32_t start = foundation::getTickCount();
    while (!hasRoom(handle, room)) {
        // Looked up afresh in each step, because a served message or the worker may have ended the
        // session. Another handle counts as gone too: the caller's packets belong to the old
        // session.
        if (loggedInHandle() != handle) {
            return -1;  // the session is gone: no room will ever come for it
        }
        // Tested before the sleep, so the exception can come later than limitMs by about one step
        // plus the time the served message took.
        if (foundation::ticksSince(start) > limitMs) {
            throw SendQueueOverflowException(operation);
        }
        _window.pumpOne(std::chrono::milliseconds(0));
        // Relaxed order is enough, as the counter guards no other data.
        _roomWaits.fetch_add(1, std::memory_order_relaxed);
        foundation::processClock().sleep(stepMs);
    }
    return handle;
}

bool SetupClient::sendUpgradePackageInfo(std::uint32_t infoLength, std::uint32_t packageSize) {
    constexpr const char* kOperation = "SetupClient::sendUpgradePackageInfo";
    foundation::tracePrintf("%s\n", kOperation);
    const int handle = waitForRoom(kOperation, kWordRequestRoom, kWordRequestWaitMs);
    if (handle < 0) {
        return false;
    }
    // The room found is not reserved, so the facade can still throw SendQueueOverflowException if
    // another send fills the queue in between.
    SetupClientFacade::sendUpgradePackageInfo(handle, infoLength, packageSize);
    return true;
}

bool SetupClient::sendUpgradePackage(std::uint32_t index, std::span<const std::uint8_t> chunk) {
    constexpr const char* kOperation = "SetupClient::sendUpgradePackage";
    foundation::tracePrintf("%s\n", kOperation);
    // The room covers the data and what is written around it: a chunk of 32,768 bytes waits for
    // 32,832.
    const int handle = waitForRoom(kOperation, static_cast<int>(chunk.size()) + kChunkOverhead, kChunkWaitMs);
    if (handle < 0) {
        return false;
    }
    SetupClientFacade::sendUpgradePackage(handle, index, chunk);
    return true;
}

bool SetupClient::sendUpgradePackageDone(std::uint32_t lastIndex, std::uint32_t bytesSent) {
    constexpr const char* kOperation = "SetupClient::sendUpgradePackageDone";
    foundation::tracePrintf("%s\n", kOperation);
    const int handle = waitForRoom(kOperation, kWordRequestRoom, kWordRequestWaitMs);
    if (handle < 0) {
        return false;
    }
    SetupClientFacade::sendUpgradePackageDone(handle, lastIndex, bytesSent);
    return true;
}

void SetupClient::disconnectAll() {
    for (int slot = 0; slot < kSessions; ++slot) {
        const int handle = handleOf(slot);
        if (handle >= 0) {
            // Recorded before the disconnect, because onDisconnected() may run on the worker at
            // once and has to find the request to report 301.
            _record.requestClose(handle);
            disconnect(handle);
        }
    }
}

// ---- session notifications

void SetupClient::onConnected(int /*handle*/, void* attachment) {
    if (attachment != nullptr) {
        static_cast<ChannelRecord*>(attachment)->setConnected(true);
    }
}

void SetupClient::onDisconnected(int handle, const SessionEvent* event, void* attachment) {
    // Worked out on the worker and passed as a plain number, so the window needs neither the event
    // nor the attachment later.
    const int reason = ChannelRecord::reasonOfClose(attachment, event);
    _window.post(kSetupDisconnected, handle, reason);
}

void SetupClient::onLoginOk(int handle, const LoginResult& result) {
    if (channelOf(handle) >= 0) {
        // Stored before the message is posted, so a handler of kSetupLoggedIn finds the result in
        // the record. A handle without a channel leaves the record alone, but the message still
        // goes out.
        _record.setLogin(result.code, static_cast<int>(result.firstValue), result.secondValue);
    }
    _window.post(kSetupLoggedIn, handle, 0);
}

// Only the record learns of the refusal here; no message is posted for it.
void SetupClient::onLoginFailed(int handle, const LoginResult& result) {
    if (channelOf(handle) >= 0) {
        _record.setLogin(result.code, static_cast<int>(result.firstValue), result.secondValue);
    }
}

void SetupClient::onFin(int /*handle*/, const FinOption& /*fin*/) {
    _window.post(kSetupFin, 0, 0);
}

void SetupClient::onSystemInfo(int /*handle*/, const RemoteSystemInfo& /*info*/) {
    _window.post(kSetupSystemInfo, 0, 0);
}

void SetupClient::onProductInfo(int /*handle*/, const ProductInfo& /*info*/) {}

// ---- reply notifications

void SetupClient::sendMessage(std::uint32_t id, int handle, std::intptr_t lParam) {
    // False once the window closed for sends: the record is simply not shown.
    _window.send(id, handle, lParam);
}

void SetupClient::onFirstNotice(int handle) {
    _window.post(kSetupFirstNotice, handle, 0);
}

void SetupClient::onSecondNotice(int handle) {
    _window.post(kSetupSecondNotice, handle, 0);
}

void SetupClient::onScreenImage(int handle, const ScreenImage& image) {
    // The pointer leads to the analyzer's stack, so this has to be a send: a posted message would
    // be handled after the record is gone. A handler that needs the image later must copy its
    // bytes.
    sendMessage(kSetupScreenImage, handle, reinterpret_cast<std::intptr_t>(&image));
}

void SetupClient::onScreenInfo(int handle, const ScreenInfo& info) {
    sendMessage(kSetupScreenInfo, handle, reinterpret_cast<std::intptr_t>(&info));
}

void SetupClient::onUpgradeReady(int handle, const UpgradeReady& ready) {
    // A copy is enough because the text lies inside the record, unlike ScreenImage, whose data
    // points into the packet.
    _window.post(kSetupUpgradeReady, handle, 0, makePayload(std::make_unique<UpgradeReady>(ready)));
}

void SetupClient::onUpgradeResult(int handle, const UpgradeResult& result) {
    // Code 0 is the only success. Code 3 with extra 2 goes out as kSetupUpgradeFailed with lParam
    // 2 * 65,536 + 3 = 131,075.
    _window.post(result.code == 0 ? kSetupUpgradeSucceeded : kSetupUpgradeFailed, handle, result.lParam());
}

void SetupClient::onTitles(int handle, const TitleInfo& titles) {
    _window.post(kSetupTitles, handle, 0, makePayload(std::make_unique<TitleInfo>(titles)));
}

void SetupClient::onSetupStatus(int handle, std::uint32_t value) {
    // 100 (the upgrade info was taken) is the recorder's own: not passed on.
    if (value != 100) {
        sendMessage(kSetupStatus, handle, value);
    }
}

void SetupClient::onImportRequest(int handle, std::uint32_t value) {
    sendMessage(kSetupImportRequest, handle, value);
}

void SetupClient::onExportSize(int handle, std::uint32_t size) {
    sendMessage(kSetupExportSize, handle, size);
}

void SetupClient::onExportData(int handle, const FileTransferData& data) {
    // The worker waits until the window has handled the block, so the bytes in the packet stay
    // valid for the handler.
    sendMessage(kSetupExportData, handle, reinterpret_cast<std::intptr_t>(&data));
}

void SetupClient::onRecorderFeedback(int handle, std::uint32_t value) {
    sendMessage(kSetupRecorderFeedback, handle, value);
}

}  // namespace network
