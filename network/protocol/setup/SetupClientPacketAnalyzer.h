#pragma once

#include <cstdint>
#include <span>

#include "network/protocol/PacketAnalyzer.h"
#include "network/protocol/setup/SetupRecords.h"

namespace network {

class SetupClientFacade;

// Reads the setup service's replies and notices and builds its ten requests. A reply's record
// lives on this analyzer's stack, or points into the received packet, only while its callback
// runs. A reply whose announced lengths pass its payload leaves analyze() as a
// ByteBufferException, which closes that session only. 771 and 772 are handed on and answered
// false: the session reads nothing more. Other types go to the base.
class SetupClientPacketAnalyzer : public ClientPacketAnalyzer {
public:
    explicit SetupClientPacketAnalyzer(SetupClientFacade& facade) : _facade(facade) {}

    bool analyze(int handle, Packet& packet, ClientFacade& facade) override;

    // Every builder builds and answers true.
    bool buildSetupInfoRequest(Packet& packet);
    bool buildNetworkInput(Packet& packet, const NetworkInput& input);
    bool buildUpgradePackageInfo(Packet& packet, std::uint32_t infoLength, std::uint32_t packageSize);
    bool buildUpgradePackage(Packet& packet, std::uint32_t index, std::span<const std::uint8_t> chunk);
    bool buildUpgradePackageDone(Packet& packet, std::uint32_t lastIndex, std::uint32_t bytesSent);
    bool buildTitleInfo(Packet& packet, const TitleInfo& titles);
    bool buildFileTransferGet(Packet& packet, std::uint32_t type);
    bool buildFileTransferStart(Packet& packet, std::uint32_t fileSize);
    bool buildFileTransferData(Packet& packet, const FileTransferData& data);
    bool buildFileTransferFeedBack(Packet& packet, std::uint32_t feedback);

private:
    SetupClientFacade& _facade;
};

}  // namespace network
