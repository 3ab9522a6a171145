#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "network/protocol/CommonRecords.h"
#include "network/protocol/Packet.h"
#include "network/session/SessionAccount.h"

namespace network {

class ClientFacade;

// Builds a service's outgoing packets and decodes its incoming ones by type. The base knows
// the common types; a service's analyzer tries its own types first and falls back to it.
// Builders answer true when they built the packet.
class PacketAnalyzer {
public:
    virtual ~PacketAnalyzer() = default;

    // Handles one received packet of a logged-in session; answers whether the session reads
    // on. The base: FIN reaches the facade's onFin, any other type its onUnknownPacket.
    virtual bool analyze(int handle, Packet& packet, ClientFacade& facade);
    virtual bool buildSync(Packet& packet, const SyncOptionList& options);
    virtual bool buildAlive(Packet& packet, bool isReply);

protected:
    // Writes one whole message into the packet: the header of the type, the payload that write
    // puts, the padding. Answers true so that a builder can return it as its own answer.
    template <class Write>
    static bool build(Packet& packet, std::uint16_t type, Write&& write) {
        packet.begin(type);
        write();
        packet.finish(true);
        return true;
    }
};

// The analyzer part every client service shares: the login.
class ClientPacketAnalyzer : public PacketAnalyzer {
public:
    virtual bool buildLogin(Packet& packet, const SessionAccount& account,
                            std::span<const std::uint8_t, 4> key);
    virtual bool parseLoginReply(Packet& packet, LoginResult& result);
};

}  // namespace network
