#pragma once

#include "mediaframe/MediaFrame.h"
#include "network/protocol/Packet.h"

namespace network {

// Reads the 64-byte media frame header of a live (257) or playback (517) packet at the
// packet's position: the fields in the frame's order, big-endian, the date-time in the packet
// form, the last 8 bytes skipped. ByteBufferException when the packet is too short.
void readMediaFrameHeader(Packet& packet, codec::MediaFrame& frame);

}  // namespace network
