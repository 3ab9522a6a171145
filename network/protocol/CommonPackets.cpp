/*
 * Builds and reads the packets shared by the services. Builders write a payload between begin()
 * and finish(); readers call preparePayload() and then let the records decode themselves. The
 * handshake reply is the involved case: a protocol record, then options of id, two-byte length and
 * value, each read inside its own window.
 */
#include "network/protocol/CommonPackets.h"

#include <cstring>

#include "foundation/Trace.h"
#include "network/protocol/WireFormat.h"

namespace network {

using foundation::tracePrintf;

namespace {

// These values must equal the optionId() of the matching records.
enum OptionId : std::uint8_t {
    kOptionProfiles = 1,
    kOptionProduct = 2,
    kOptionOem = 3,
    kOptionKey = 4,
    kOptionSystem = 5,
    kOptionNewAliveCheck = 13,
};

// Ids 6 to 12 and 14 pass as known here although readOption() merely skips them.
bool isUnknownOption(int id) {
    return id == 0 || id >= 15;
}

// Reads one option's value inside a window of its declared length, then moves past the window.
void readOption(Packet& packet, int id, int length, HandshakeReply& reply) {
    if (length > packet.remaining()) {
        throw ByteBufferException(ByteBufferException::kUnderflow);
    }
    const int end = packet.position() + length;
    const int limit = packet.limit();
    // The narrowed limit keeps a record from reading into the next option. With position 20 and
    // length 9 the window ends at 29; a record that stops at 27 is still followed by a read from
    // 29.
    packet.limit(end);
    switch (id) {
        case kOptionProfiles:
            reply.profiles.deserialize(packet);
            break;
        case kOptionProduct:
            reply.product.deserialize(packet);
            break;
        case kOptionOem:
            reply.oem.deserialize(packet);
            break;
        case kOptionKey: {
            EncryptionKey key;
            key.deserialize(packet);
            reply.key = key.key;
            break;
        }
        case kOptionSystem:
            reply.system.deserialize(packet);
            break;
        case kOptionNewAliveCheck:
            reply.newAliveCheck = true;
            break;
        default:
            tracePrintf("unknown sync option id = %d, length = %d\n", id, length);
            break;
    }
    packet.limit(limit);
    packet.position(end);
}

}  // namespace

void buildHandshake(Packet& packet, const SyncOptionList& options) {
    packet.begin(kPacketHandshake);
    // The protocol record goes first, as the reading side checks it before looking at options.
    Protocol::local().serialize(packet);
    options.serialize(packet);
    packet.finish(true);
}

void buildLogin(Packet& packet, const char* user, const char* password,
                std::span<const std::uint8_t, 4> key) {
    LoginRequest request;
    wire::copyText(request.user, LoginRequest::kUserLength, user);
    request.digest = LoginRequest::digestOf(password, key);
    packet.begin(kPacketLogin);
    request.serialize(packet);
    packet.finish(true);
    // The local digest is wiped with explicit_bzero because a plain memset on an object about to
    // die may be optimized away.
    explicit_bzero(request.digest.data(), request.digest.size());
}

void buildAlive(Packet& packet, bool isReply) {
    packet.begin(kPacketAlive);
    packet.putBool(isReply);
    packet.finish(true);
}

void buildUnsupported(Packet& packet, std::uint16_t type) {
    packet.begin(kPacketUnsupported);
    packet.putShort(type);
    packet.finish(true);
}

bool readHandshakeReply(Packet& packet, const Protocol& local, HandshakeReply& reply) {
    packet.preparePayload();
    Protocol received;
    received.deserialize(packet);
    if (received.name != local.name) {
        tracePrintf("unknown protocol name = %c%c%c%c\n", received.name[0], received.name[1],
                    received.name[2], received.name[3]);
        return false;
    }
    // With local version 1, a received version 1 passes whatever its flag, while version 2 passes
    // only with the compatible flag set.
    if (received.version > local.version && !received.compatible) {
        tracePrintf("uncompatible protocol current = %d, received = %d\n", local.version, received.version);
        return false;
    }
    // The option can only set this to true, so it is cleared first. The other fields keep the
    // caller's values when their option is absent.
    reply.newAliveCheck = false;
    while (packet.remaining() > 0) {
        const int id = packet.getByte();
        // Too few bytes are left for a length, so this is padding. One trailing zero stops here;
        // three zeros read as id 0 with length 0, which is traced and skipped.
        if (isUnknownOption(id) && packet.remaining() < 2) {
            break;
        }
        const int length = packet.getShort();
        readOption(packet, id, length, reply);
    }
    return true;
}

LoginResult readLoginReply(Packet& packet) {
    packet.preparePayload();
    LoginResult result;
    result.deserialize(packet);
    return result;
}

FinOption readFin(Packet& packet) {
    packet.preparePayload();
    FinOption fin;
    fin.deserialize(packet);
    return fin;
}

}  // namespace network
