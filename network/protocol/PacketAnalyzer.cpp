/*
 * Supplies the default handling of the common packets, which a service's analyzer overrides or
 * falls back on. Incoming packets go to the facade, and outgoing ones are written by free
 * functions into the caller's packet.
 */
#include "network/protocol/PacketAnalyzer.h"

#include "network/protocol/ClientFacade.h"
#include "network/protocol/CommonPackets.h"

namespace network {

bool PacketAnalyzer::analyze(int handle, Packet& packet, ClientFacade& facade) {
    if (packet.type() == kPacketFin) {
        facade.onFin(handle, readFin(packet));
    } else {
        facade.onUnknownPacket(handle, packet);
    }
    return true;
}

bool PacketAnalyzer::buildSync(Packet& packet, const SyncOptionList& options) {
    buildHandshake(packet, options);
    return true;
}

bool PacketAnalyzer::buildAlive(Packet& packet, bool isReply) {
    // The qualified name is required: the member of the same name hides the free function from an
    // unqualified call.
    network::buildAlive(packet, isReply);
    return true;
}

bool ClientPacketAnalyzer::buildLogin(Packet& packet, const SessionAccount& account,
                                      std::span<const std::uint8_t, 4> key) {
    network::buildLogin(packet, account.user(), account.password(), key);
    return true;
}

bool ClientPacketAnalyzer::parseLoginReply(Packet& packet, LoginResult& result) {
    result = readLoginReply(packet);
    return true;
}

}  // namespace network
