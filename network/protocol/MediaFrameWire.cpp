#include "network/protocol/MediaFrameWire.h"

namespace network {

void readMediaFrameHeader(Packet& packet, codec::MediaFrame& frame) {
    frame.setKind(packet.getShort());
    frame.setFrameType(packet.getShort());
    frame.setAuxiliary(packet.getInt());
    frame.setChannelMask(foundation::BitMask32(packet.getInt()));
    frame.setDataSize(packet.getInt());
    frame.setId(packet.getLong());
    frame.setDateTime(packet.getDateTime());
    frame.setWidth(packet.getShort());
    frame.setHeight(packet.getShort());
    frame.setTimescale(packet.getInt());
    frame.setTimestamp(packet.getLong());
    frame.setSecondMask(foundation::BitMask32(packet.getInt()));
    frame.setExtensionLength(packet.getInt());
    packet.skip(8);
}

}  // namespace network
