/*
 * Reads and writes the handshake, login, FIN and alive records as a recorder sees them, and
 * supplies the payload checks that other wire layers share. Readers consume a payload from the
 * buffer's current position and report bad data by throwing. Writers begin a packet, append the
 * fields in wire order and finish it. Several writers produce broken records on purpose, so their
 * odd lengths and terminators must stay as they are.
 */
#include "tools/recsim/RecorderWire.h"

#include <string.h>

#include <vector>

namespace recsim {

using network::ByteBuffer;
using network::ByteBufferException;
using network::Packet;

WireException::WireException(std::string_view message, std::source_location where) noexcept
    : Exception("WireException", 0, message, where) {}

namespace {

// Fails the way a buffer underflow does, but before anything is allocated or consumed. The readers
// call it with lengths taken from the client.
void requireBytes(const ByteBuffer& buffer, int count) {
    if (count < 0 || buffer.remaining() < count) {
        throw ByteBufferException(ByteBufferException::kUnderflow);
    }
}

// The length goes out as 16 bits and leaves out the terminator, so text may hold at most 65535
// characters. The terminator is a parameter so that the deliberately broken strings share this
// layout.
void putRawString(ByteBuffer& out, std::string_view text, std::uint8_t terminator) {
    out.putShort(static_cast<std::uint16_t>(text.size()));
    out.put(text.data(), static_cast<int>(text.size()));
    out.putByte(terminator);
}

}  // namespace

// The size check comes first because the type and length are themselves read from the header. A
// payload length of 12 gives position 8 and limit 20, so remaining() then counts payload bytes
// only.
void openPayload(Packet& packet, std::uint16_t type) {
    if (packet.limit() < kHeaderSize) {
        throw WireException("a packet shorter than its header");
    }
    if (packet.type() != type) {
        throw WireException("type " + std::to_string(packet.type()) + " where " + std::to_string(type) +
                            " was expected");
    }
    const std::int32_t length = packet.payloadLength();
    if (length < 0 || packet.limit() < kHeaderSize + length) {
        throw WireException("the header announces more payload than the packet holds");
    }
    packet.limit(kHeaderSize + length);
    packet.position(kHeaderSize);
}

void require(const Packet& packet, int bytes, std::string_view what) {
    if (packet.remaining() < bytes) {
        throw WireException(std::string(what) + " needs " + std::to_string(bytes) + " bytes, " +
                            std::to_string(packet.remaining()) + " remain");
    }
}

// Four or more bytes cannot be padding to a 4-byte boundary, so they count as unread data even
// when all are zero. A 9-byte record padded to 12 leaves three bytes, which must be zero. On
// success the packet is read to its limit.
void requirePaddingOnly(Packet& packet, std::string_view what) {
    const int left = packet.remaining();
    if (left >= 4) {
        throw WireException(std::to_string(left) + " bytes after the " + std::string(what));
    }
    while (packet.remaining() > 0) {
        if (packet.getByte() != 0) {
            throw WireException("non-zero padding after the " + std::string(what));
        }
    }
}

Header readHeader(const std::uint8_t* bytes) {
    Header header;
    header.magic = static_cast<std::uint16_t>(bytes[0] << 8 | bytes[1]);
    header.type = static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
    // The bytes are widened to unsigned before shifting, so that a high top byte does not shift
    // into the sign of an int. FF FF FF FF comes out as -1, which callers must reject.
    header.payloadLength = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[4]) << 24 |
                                                     static_cast<std::uint32_t>(bytes[5]) << 16 |
                                                     static_cast<std::uint32_t>(bytes[6]) << 8 | bytes[7]);
    return header;
}

std::string readProtocolString(ByteBuffer& payload) {
    const int length = payload.getShort();
    // The terminator is counted too: a length of 3 needs 4 more bytes. Checking here keeps a short
    // payload from causing an allocation of the announced size.
    requireBytes(payload, length + 1);
    std::string text(static_cast<std::size_t>(length), '\0');
    payload.get(text.data(), length);
    if (payload.getByte() != 0) {
        throw WireException("a string without its terminating zero");
    }
    return text;
}

void putProtocolString(ByteBuffer& out, std::string_view text) {
    putRawString(out, text, 0);
}

ClientHello readClientHello(ByteBuffer& payload) {
    ClientHello hello;
    requireBytes(payload, 8);
    payload.get(hello.protocol.name.data(), 4);
    hello.protocol.version = static_cast<std::int8_t>(payload.getByte());
    hello.protocol.compatible = payload.getByte() != 0;
    hello.protocol.firstProfile = payload.getByte();
    hello.protocol.secondProfile = payload.getByte();
    while (payload.remaining() > 0) {
        // The id is peeked at by absolute position, so it is still there for the read below. Three
        // bytes are the least an option can take: its id and a length of 0.
        if (payload.remaining() < 3 || payload.getByte(payload.position()) == 0) {
            // Padding: what is left must be zeros.
            while (payload.remaining() > 0) {
                if (payload.getByte() != 0) {
                    throw WireException("non-zero bytes after the last option");
                }
            }
            break;
        }
        OptionSeen option;
        option.id = payload.getByte();
        option.length = payload.getShort();
        // Checked before the skip, so that an overlong option is reported with its id and both
        // sizes. The value itself is passed over; only id and length are kept.
        if (option.length > payload.remaining()) {
            throw WireException("option " + std::to_string(option.id) + " declares " +
                                std::to_string(option.length) + " bytes, " +
                                std::to_string(payload.remaining()) + " remain");
        }
        payload.skip(option.length);
        hello.options.push_back(option);
    }
    return hello;
}

LoginRequest::~LoginRequest() {
    if (!digest.empty()) {
        // explicit_bzero is used because a plain memset just before the memory is freed may be
        // optimised away.
        explicit_bzero(digest.data(), digest.size());
    }
}

// Fills the caller's object because LoginRequest cannot be copied. If a later field throws, the
// fields already read stay in it, and its destructor still wipes the digest.
void readLoginRequest(ByteBuffer& payload, LoginRequest& into) {
    into.user = readProtocolString(payload);
    const int digestLength = payload.getByte();
    requireBytes(payload, digestLength);
    into.digest.assign(static_cast<std::size_t>(digestLength), 0);
    payload.get(into.digest.data(), digestLength);
    into.method = readProtocolString(payload);
}

// An empty payload is valid and leaves present false. Bytes after the first are not looked at.
AliveFlag readAlive(ByteBuffer& payload) {
    AliveFlag flag;
    if (payload.remaining() > 0) {
        flag.present = true;
        flag.isReply = payload.getByte() != 0;
    }
    return flag;
}

std::uint16_t readUnsupportedType(ByteBuffer& payload) {
    return payload.getShort();
}

void writeHandshakeReply(Packet& packet, const HandshakeReply& reply) {
    packet.begin(kTypeHandshake);
    packet.put(reply.protocol.name.data(), 4);
    packet.putByte(static_cast<std::uint8_t>(reply.protocol.version));
    packet.putByte(wireBool(reply.protocol.compatible));
    packet.putByte(reply.protocol.firstProfile);
    packet.putByte(reply.protocol.secondProfile);

    // Each option: u8 id, u16 length, the record; the length is written once the record's size
    // is known, unless the reply asks for another.
    const auto option = [&](std::uint8_t id, auto&& writeRecord) {
        if (reply.omitted.contains(id)) {
            return;
        }
        packet.putByte(id);
        const int lengthAt = packet.position();
        packet.putShort(0);
        writeRecord();
        // The 2 is the length field itself: a 4-byte key ends 6 bytes after lengthAt and gives
        // length 4.
        int length = packet.position() - lengthAt - 2;
        if (const auto slack = reply.slack.find(id); slack != reply.slack.end()) {
            for (int i = 0; i < slack->second; ++i) {
                packet.putByte(0);
            }
            length += slack->second;
        }
        // A declared length wins over the record's size and its slack, but changes only the
        // number: the bytes already written stay, so a reader that trusts the number ends up at
        // the wrong place.
        if (const auto declared = reply.declaredLength.find(id); declared != reply.declaredLength.end()) {
            length = declared->second;
        }
        // Written at an absolute offset, so the next option still follows the record.
        packet.putShort(lengthAt, static_cast<std::uint16_t>(length));
    };

    option(kOptionProfiles, [&] {
        // The count is a single byte, so it can state at most 255 entries.
        packet.putByte(static_cast<std::uint8_t>(reply.profiles.size()));
        for (const ProfileEntry& entry : reply.profiles) {
            packet.putByte(entry.profile);
            packet.putByte(entry.second);
            packet.putByte(wireBool(entry.flag));
        }
    });
    option(kOptionProduct, [&] {
        packet.putByte(reply.product.kind);
        packet.putInt(reply.product.code);
        // Only the model can lose its zero; the firmware string behind it stays well formed.
        putRawString(packet, reply.product.model, reply.unterminatedProductString ? 'X' : 0);
        putProtocolString(packet, reply.product.firmware);
    });
    option(kOptionOem, [&] {
        packet.putInt(reply.oem.flag);
        putProtocolString(packet, reply.oem.text);
    });
    option(kOptionKey, [&] { packet.put(reply.key.data(), 4); });
    option(kOptionSystem, [&] {
        packet.put(reply.system.mac.data(), 6);
        packet.putByte(reply.system.signalType);
        packet.put(reply.system.counts.data(), 5);
        putProtocolString(packet, reply.system.description);
    });
    if (reply.newAliveCheck) {
        // This option has no record: its presence is the message, with length 0 unless slack or a
        // declared length applies.
        option(kOptionNewAliveCheck, [] {});
    }
    packet.finish(true);
}

void writeLoginReply(Packet& packet, std::uint8_t code, std::uint32_t first, std::uint32_t second) {
    packet.begin(kTypeLoginReply);
    packet.putByte(code);
    packet.putInt(first);
    packet.putInt(second);
    packet.finish(true);
}

void writeFin(Packet& packet, std::int8_t reason, std::string_view text, std::uint16_t value) {
    packet.begin(kTypeFin);
    packet.putByte(static_cast<std::uint8_t>(reason));
    putProtocolString(packet, text);
    packet.putShort(value);
    packet.finish(true);
}

void writeCutFin(Packet& packet) {
    packet.begin(kTypeFin);
    packet.putByte(1);
    // Ten characters and a zero are announced, but only three characters and some padding follow,
    // so a reader must run out of payload.
    packet.putShort(10);
    packet.put("abc", 3);
    packet.finish(true);
}

void writeUnterminatedFin(Packet& packet) {
    packet.begin(kTypeFin);
    packet.putByte(1);
    // The length is right and the value still follows, so the terminator is the only thing wrong
    // with this record.
    putRawString(packet, "abc", 'X');
    packet.putShort(0);
    packet.finish(true);
}

void writeAlive(Packet& packet, bool isReply) {
    packet.begin(kTypeAlive);
    packet.putByte(wireBool(isReply));
    packet.finish(true);
}

void writeEmpty(Packet& packet, std::uint16_t type) {
    packet.begin(type);
    packet.finish(true);
}

void spoilMagic(Packet& packet, std::uint16_t magic) {
    packet.putShort(0, magic);
}

void writeAnnouncedLength(Packet& packet, std::uint16_t type, std::int64_t length) {
    packet.begin(type);
    if (length >= 0 && length <= kMaxPayload) {
        // One put, so that the packet grows once.
        const std::vector<std::uint8_t> zeros(static_cast<std::size_t>(length), 0);
        packet.put(zeros.data(), static_cast<int>(zeros.size()));
    }
    // No padding here, so that the bytes behind the header match an announced length such as 5
    // exactly.
    packet.finish(false);
    // Overwrites the length field after finish, so the announced number stands whatever was
    // written. A length of -1 goes out as FF FF FF FF behind a lone header.
    packet.putInt(4, static_cast<std::uint32_t>(length));
}

}  // namespace recsim
