/*
 * Turns each setup request into one call of request(), which pairs the analyzer's builder with the
 * name of the sending operation. The base's sendRequest() runs the builder on the shared request
 * packet and queues the result at normal priority. Nothing here waits for room or checks the
 * login; SetupClient does that before it calls in.
 */
#include "network/protocol/setup/SetupClientFacade.h"

#include "network/protocol/ProtocolExceptions.h"

namespace network {

SetupClientFacade::SetupClientFacade(int sessionCount, Dispatcher& dispatcher)
    : ClientFacade(sessionCount, dispatcher), _analyzer(*this) {}

// The one path of all the requests below. Build takes the packet and answers whether it could be
// built; the second callable turns a refusal into an exception that names the sender.
template <class Build>
void SetupClientFacade::request(int handle, const char* sender, Build&& build) {
    sendRequest(handle, Priority::kNormal, std::forward<Build>(build),
                [sender] { throw UnsupportedPacketException(sender); });
}

void SetupClientFacade::sendRequestSetupInfo(int handle) {
    // The builder may capture by reference, here and below, because it runs before sendRequest()
    // returns.
    request(handle, "SetupClientFacade::sendRequestSetupInfo",
            [&](Packet& p) { return _analyzer.buildSetupInfoRequest(p); });
}

void SetupClientFacade::sendNetworkInput(int handle, const NetworkInput& input) {
    request(handle, "SetupClientFacade::sendNetworkInput",
            [&](Packet& p) { return _analyzer.buildNetworkInput(p, input); });
}

void SetupClientFacade::sendUpgradePackageInfo(int handle, std::uint32_t infoLength,
                                               std::uint32_t packageSize) {
    request(handle, "SetupClientFacade::sendUpgradePackageInfo",
            [&](Packet& p) { return _analyzer.buildUpgradePackageInfo(p, infoLength, packageSize); });
}

void SetupClientFacade::sendUpgradePackage(int handle, std::uint32_t index,
                                           std::span<const std::uint8_t> chunk) {
    // The chunk's bytes are copied into the packet during the call, so the caller may reuse its
    // buffer afterwards.
    request(handle, "SetupClientFacade::sendUpgradePackage",
            [&](Packet& p) { return _analyzer.buildUpgradePackage(p, index, chunk); });
}

void SetupClientFacade::sendUpgradePackageDone(int handle, std::uint32_t lastIndex, std::uint32_t bytesSent) {
    request(handle, "SetupClientFacade::sendUpgradePackageDone",
            [&](Packet& p) { return _analyzer.buildUpgradePackageDone(p, lastIndex, bytesSent); });
}

void SetupClientFacade::sendTitleInfo(int handle, const TitleInfo& titles) {
    request(handle, "SetupClientFacade::sendTitleInfo",
            [&](Packet& p) { return _analyzer.buildTitleInfo(p, titles); });
}

void SetupClientFacade::sendFileTransferGet(int handle, std::uint32_t type) {
    request(handle, "SetupClientFacade::sendFileTransferGet",
            [&](Packet& p) { return _analyzer.buildFileTransferGet(p, type); });
}

void SetupClientFacade::sendFileTransferStart(int handle, std::uint32_t fileSize) {
    // The size travels as 32 bits, so 4,294,967,295 bytes is the largest file that can be
    // announced.
    request(handle, "SetupClientFacade::sendFileTransferStart",
            [&](Packet& p) { return _analyzer.buildFileTransferStart(p, fileSize); });
}

void SetupClientFacade::sendFileTransferContinue(int handle, const FileTransferData& data) {
    // The bytes that data points at must stay valid until this returns, as they are read only
    // while the packet is built.
    request(handle, "SetupClientFacade::sendFileTransferContinue",
            [&](Packet& p) { return _analyzer.buildFileTransferData(p, data); });
}

void SetupClientFacade::sendFileTransferFeedBack(int handle, std::uint32_t feedback) {
    request(handle, "SetupClientFacade::sendFileTransferFeedBack",
            [&](Packet& p) { return _analyzer.buildFileTransferFeedBack(p, feedback); });
}

}  // namespace network
