/*
 * Translates between setup packets and the facade. analyze() picks the reply by its type, reads it
 * into a local record or a single integer and calls the matching notification before it returns,
 * so the callbacks run on the thread that analyses. The builders go the other way: each hands
 * build() a packet type and a callable that writes the fields in wire order.
 */
#include "network/protocol/setup/SetupClientPacketAnalyzer.h"

#include "network/protocol/setup/SetupClientFacade.h"

namespace network {

bool SetupClientPacketAnalyzer::analyze(int handle, Packet& packet, ClientFacade& facade) {
    // Comes before the switch because the cases below read the payload from its current position.
    packet.preparePayload();
    // Compared as a signed 16-bit value, so a type of 0xFFFF would be matched as -1.
    switch (static_cast<std::int16_t>(packet.type())) {
        case kPacketSetupFirstNotice:
            _facade.onFirstNotice(handle);
            return false;
        case kPacketSetupSecondNotice:
            _facade.onSecondNotice(handle);
            return false;
        case kPacketScreenImage: {
            ScreenImage image;
            // The record is read in full before the callback, here and in the cases below. If a
            // length does not fit, the exception leaves first and the window is told nothing of a
            // half-read reply.
            image.deserialize(packet);
            _facade.onScreenImage(handle, image);
            return true;
        }
        case kPacketScreenInfo: {
            ScreenInfo info;
            info.deserialize(packet);
            _facade.onScreenInfo(handle, info);
            return true;
        }
        case kPacketUpgradeReady: {
            UpgradeReady ready;
            ready.deserialize(packet);
            _facade.onUpgradeReady(handle, ready);
            return true;
        }
        case kPacketUpgradeResult: {
            UpgradeResult result;
            result.deserialize(packet);
            _facade.onUpgradeResult(handle, result);
            return true;
        }
        case kPacketTitleInfo: {
            TitleInfo titles;
            titles.deserialize(packet);
            _facade.onTitles(handle, titles);
            return true;
        }
        case kPacketSetupStatus:
            _facade.onSetupStatus(handle, packet.getInt());
            return true;
        // The transfer types run both ways: received, this one asks us for a file (the import);
        // built by buildFileTransferGet(), it asks the recorder for one (the export).
        case kPacketFileTransferGet:
            _facade.onImportRequest(handle, packet.getInt());
            return true;
        case kPacketFileTransferStart:
            _facade.onExportSize(handle, packet.getInt());
            return true;
        case kPacketFileTransferData: {
            FileTransferData data;
            data.deserialize(packet);
            _facade.onExportData(handle, data);
            return true;
        }
        case kPacketFileTransferFeedBack:
            _facade.onRecorderFeedback(handle, packet.getInt());
            return true;
        default:
            // The base gets the facade it was called with; the cases above use _facade, which has
            // the setup notifications.
            return ClientPacketAnalyzer::analyze(handle, packet, facade);
    }
}

// ---- builders

bool SetupClientPacketAnalyzer::buildSetupInfoRequest(Packet& packet) {
    // The type says it all, so the callable writes no fields.
    return build(packet, kPacketSetupInfoRequest, [] {});
}

bool SetupClientPacketAnalyzer::buildNetworkInput(Packet& packet, const NetworkInput& input) {
    return build(packet, kPacketNetworkInput, [&] { input.serialize(packet); });
}

bool SetupClientPacketAnalyzer::buildUpgradePackageInfo(Packet& packet, std::uint32_t infoLength,
                                                        std::uint32_t packageSize) {
    return build(packet, kPacketUpgradePackageInfo, [&] {
        // The two integers carry no tags and are told apart only by position, so their order must
        // not change.
        packet.putInt(infoLength);
        packet.putInt(packageSize);
    });
}

bool SetupClientPacketAnalyzer::buildUpgradePackage(Packet& packet, std::uint32_t index,
                                                    std::span<const std::uint8_t> chunk) {
    return build(packet, kPacketUpgradePackageChunk, [&] {
        packet.putInt(index);
        packet.putInt(static_cast<std::uint32_t>(chunk.size()));
        // An empty chunk still sends its index and a length of 0. The copy is skipped because an
        // empty span may have a null pointer. Chunk 2 with 1,000 bytes writes 2, 1,000 and then
        // the bytes, 1,008 in all.
        if (!chunk.empty()) {
            packet.put(chunk.data(), 0, static_cast<int>(chunk.size()));
        }
    });
}

bool SetupClientPacketAnalyzer::buildUpgradePackageDone(Packet& packet, std::uint32_t lastIndex,
                                                        std::uint32_t bytesSent) {
    return build(packet, kPacketUpgradePackageDone, [&] {
        // The last index goes first, then the total of bytes, both as the caller counted them;
        // nothing is checked against the chunks sent.
        packet.putInt(lastIndex);
        packet.putInt(bytesSent);
    });
}

bool SetupClientPacketAnalyzer::buildTitleInfo(Packet& packet, const TitleInfo& titles) {
    return build(packet, kPacketTitleInfo, [&] { titles.serialize(packet); });
}

bool SetupClientPacketAnalyzer::buildFileTransferGet(Packet& packet, std::uint32_t type) {
    return build(packet, kPacketFileTransferGet, [&] { packet.putInt(type); });
}

bool SetupClientPacketAnalyzer::buildFileTransferStart(Packet& packet, std::uint32_t fileSize) {
    return build(packet, kPacketFileTransferStart, [&] { packet.putInt(fileSize); });
}

bool SetupClientPacketAnalyzer::buildFileTransferData(Packet& packet, const FileTransferData& data) {
    // The record writes its own size and last mark, so the layout stays beside the deserialize()
    // that reads it.
    return build(packet, kPacketFileTransferData, [&] { data.serialize(packet); });
}

bool SetupClientPacketAnalyzer::buildFileTransferFeedBack(Packet& packet, std::uint32_t feedback) {
    return build(packet, kPacketFileTransferFeedBack, [&] { packet.putInt(feedback); });
}

}  // namespace network
