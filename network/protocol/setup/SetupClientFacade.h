#pragma once

#include <cstdint>
#include <span>

#include "network/protocol/ClientFacade.h"
#include "network/protocol/setup/SetupClientPacketAnalyzer.h"
#include "network/protocol/setup/SetupRecords.h"

namespace network {

// The setup service's facade: accepts recorders that offer remote setup (profile 3), sends the
// setup requests, and declares the notifications of the setup replies. Every request is built
// into the facade's one request packet under the send mutex and goes on the normal queue; it
// throws InvalidSessionHandleException for an unknown handle (before anything is locked),
// UnsupportedPacketException when the packet cannot be built, and SendQueueOverflowException
// when the session's queue is full. The mutex is released whatever leaves.
class SetupClientFacade : public ClientFacade {
public:
    SetupClientFacade(int sessionCount, Dispatcher& dispatcher);

    bool acceptProfiles(const ProfileList& profiles) override { return profiles.contains(kProfileSetup); }
    bool acceptProduct(const ProductInfo&) override { return true; }
    bool acceptOem(const RemoteOemInfo&) override { return true; }
    ClientPacketAnalyzer& analyzer() override { return _analyzer; }

    void sendRequestSetupInfo(int handle);
    void sendNetworkInput(int handle, const NetworkInput& input);
    void sendUpgradePackageInfo(int handle, std::uint32_t infoLength, std::uint32_t packageSize);
    void sendUpgradePackage(int handle, std::uint32_t index, std::span<const std::uint8_t> chunk);
    void sendUpgradePackageDone(int handle, std::uint32_t lastIndex, std::uint32_t bytesSent);
    void sendTitleInfo(int handle, const TitleInfo& titles);
    void sendFileTransferGet(int handle, std::uint32_t type);
    void sendFileTransferStart(int handle, std::uint32_t fileSize);
    void sendFileTransferContinue(int handle, const FileTransferData& data);
    void sendFileTransferFeedBack(int handle, std::uint32_t feedback);

    // ---- notifications of the setup replies, on the dispatcher's worker. Records, and the
    // bytes they point at, are valid for the call only.
    virtual void onFirstNotice(int handle) = 0;   // 771
    virtual void onSecondNotice(int handle) = 0;  // 772
    virtual void onScreenImage(int handle, const ScreenImage& image) = 0;
    virtual void onScreenInfo(int handle, const ScreenInfo& info) = 0;
    virtual void onUpgradeReady(int handle, const UpgradeReady& ready) = 0;
    virtual void onUpgradeResult(int handle, const UpgradeResult& result) = 0;
    virtual void onTitles(int handle, const TitleInfo& titles) = 0;
    virtual void onSetupStatus(int handle, std::uint32_t value) = 0;
    virtual void onImportRequest(int handle, std::uint32_t value) = 0;
    virtual void onExportSize(int handle, std::uint32_t size) = 0;
    virtual void onExportData(int handle, const FileTransferData& data) = 0;
    virtual void onRecorderFeedback(int handle, std::uint32_t value) = 0;

private:
    template <class Build>
    void request(int handle, const char* sender, Build&& build);

    SetupClientPacketAnalyzer _analyzer;
};

}  // namespace network
