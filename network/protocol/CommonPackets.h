#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "network/protocol/CommonRecords.h"
#include "network/protocol/Packet.h"

// Builders and readers of the packets every service shares: handshake, login, alive, FIN and
// the unsupported-type reply.
namespace network {

// What a recorder tells about itself in its handshake reply.
struct HandshakeReply {
    ProfileList profiles;
    ProductInfo product;
    RemoteOemInfo oem;
    RemoteSystemInfo system;
    std::array<std::uint8_t, 4> key{};  // all zero when the recorder sent none
    bool newAliveCheck = false;
};

// Type 1: the local protocol record and the options.
void buildHandshake(Packet& packet, const SyncOptionList& options);
// Type 2: the user, the digest of password and key, and the method.
void buildLogin(Packet& packet, const char* user, const char* password, std::span<const std::uint8_t, 4> key);
// Type 7 with one bool.
void buildAlive(Packet& packet, bool isReply);
// Type 9 carrying the type that was not understood.
void buildUnsupported(Packet& packet, std::uint16_t type);

// Reads a type 1 reply into reply. False (and a trace line) when the recorder speaks another
// protocol or a version this client cannot follow. Each option is read inside its declared
// length, so a record that reads more than its length fails with ByteBufferException, and one
// that reads less is skipped to its end; a length beyond the payload fails likewise. Padding
// zeros end the option list.
bool readHandshakeReply(Packet& packet, const Protocol& local, HandshakeReply& reply);
LoginResult readLoginReply(Packet& packet);
FinOption readFin(Packet& packet);

}  // namespace network
