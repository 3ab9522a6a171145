#pragma once

#include <cstdint>

#include "network/protocol/Packet.h"

namespace network {

// Writes one whole message into the packet: the header of the type, the payload that write puts,
// the padding. Answers true so that a builder can return it as its own answer.
template <class Write>
bool build(Packet& packet, std::uint16_t type, Write&& write) {
    packet.begin(type);
    write();
    packet.finish(true);
    return true;
}

}  // namespace network
