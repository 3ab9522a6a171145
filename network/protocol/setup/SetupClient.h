#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "network/protocol/ChannelRecord.h"
#include "network/protocol/setup/SetupClientFacade.h"
#include "network/protocol/setup/SetupMessages.h"
#include "platform/UiLoop.h"

namespace network {

// The control's client of one recorder's setup port: one session on the "Setup Dispatcher",
// one ChannelRecord bound to it, and a window message for every reply and session event.
// Replies whose records live on the analyzer's stack are sent (the dispatcher thread waits for
// the window); the others are posted, with an owned copy where they carry a record.
//
// The window belongs to the control and must outlive the client. stop() (and the destructor)
// first closes the window for sends, so that a dispatcher thread waiting in a send is released
// and later sends are dropped, then stops the facade (reported with 201 to onDisconnected, which
// writes the channel record); the record goes with the client, after that.
//
// Sending operations run on the control's UI thread and send only while the session is logged
// in with a bound handle; otherwise they do nothing.
class SetupClient final : public SetupClientFacade {
public:
    static constexpr int kSessions = 1;
    // Bounds a packet is waited for in the normal send queue.
    static constexpr int kWordRequestRoom = 72;
    static constexpr int kChunkOverhead = 64;
    static constexpr std::uint32_t kWordRequestWaitMs = 10'000;
    static constexpr std::uint32_t kChunkWaitMs = 60'000;
    static constexpr std::uint32_t kRoomStepMs = 100;

    SetupClient(platform::IUiLoop& window, Dispatcher& dispatcher);
    ~SetupClient() override;

    // Opens the window for sends and starts the facade.
    void start() override;
    void stop() override;

    const ChannelRecord& record() const { return _record; }
    bool isLoggedIn() const { return _record.isLoggedIn(); }

    using SetupClientFacade::sendNetworkInput;
    using SetupClientFacade::sendTitleInfo;
    using SetupClientFacade::sendUpgradePackage;
    using SetupClientFacade::sendUpgradePackageDone;
    using SetupClientFacade::sendUpgradePackageInfo;
    void sendNetworkInput(const NetworkInput& input);
    void sendTitleInfo(const TitleInfo& titles);
    // Flow-controlled: wait for room in the normal send queue (72 bytes for info and done, the
    // chunk's size + 64 for a chunk), pumping one window message and sleeping 100 ms per step
    // through the process clock; after 10 s (info, done) or 60 s (chunk) without room, throw
    // SendQueueOverflowException naming the operation. True once queued; false, with nothing
    // sent, when no session is logged in or it ended while waiting. The facade's exceptions
    // pass on.
    [[nodiscard]] bool sendUpgradePackageInfo(std::uint32_t infoLength, std::uint32_t packageSize);
    [[nodiscard]] bool sendUpgradePackage(std::uint32_t index, std::span<const std::uint8_t> chunk);
    [[nodiscard]] bool sendUpgradePackageDone(std::uint32_t lastIndex, std::uint32_t bytesSent);
    // While logged in, sends the feedback on the handle it is given.
    void sendFileTransferFeedBack(int handle, std::uint32_t feedback);
    // Closes the connection as asked by the user: reported with reason 301.
    void disconnectAll();

    // The flow control of the sends above, for senders of our own: -1 when not logged in or
    // no handle is bound, also once the session ends during the wait; otherwise waits until the normal queue
    // has room for the bytes, one window message and a sleep of stepMs per step, and answers the handle, or
    // throws SendQueueOverflowException naming the operation once more than limitMs have passed.
    int waitForRoom(const char* operation, int room, std::uint32_t limitMs,
                    std::uint32_t stepMs = kRoomStepMs);
    // The 100 ms steps waited for room so far.
    std::uint64_t roomWaits() const { return _roomWaits.load(std::memory_order_relaxed); }

    // ---- session and reply notifications (dispatcher's worker)
    void onConnected(int handle, void* attachment) override;
    void onDisconnected(int handle, const SessionEvent* event, void* attachment) override;
    void onLoginOk(int handle, const LoginResult& result) override;
    void onLoginFailed(int handle, const LoginResult& result) override;
    void onFin(int handle, const FinOption& fin) override;
    void onSystemInfo(int handle, const RemoteSystemInfo& info) override;
    void onProductInfo(int handle, const ProductInfo& info) override;
    void onFirstNotice(int handle) override;
    void onSecondNotice(int handle) override;
    void onScreenImage(int handle, const ScreenImage& image) override;
    void onScreenInfo(int handle, const ScreenInfo& info) override;
    void onUpgradeReady(int handle, const UpgradeReady& ready) override;
    void onUpgradeResult(int handle, const UpgradeResult& result) override;
    void onTitles(int handle, const TitleInfo& titles) override;
    void onSetupStatus(int handle, std::uint32_t value) override;
    void onImportRequest(int handle, std::uint32_t value) override;
    void onExportSize(int handle, std::uint32_t size) override;
    void onExportData(int handle, const FileTransferData& data) override;
    void onRecorderFeedback(int handle, std::uint32_t value) override;

protected:
    void* attachmentForSlot(int /*slot*/, int handle) override {
        _record.bind(handle);
        return &_record;
    }

private:
    // The bound handle of a logged-in session, or -1.
    int loggedInHandle();
    void sendMessage(std::uint32_t id, int handle, std::intptr_t lParam);

    platform::IUiLoop& _window;
    ChannelRecord _record;
    std::atomic<std::uint64_t> _roomWaits{0};
};

}  // namespace network
