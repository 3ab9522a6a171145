#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Exception.h"
#include "network/protocol/Packet.h"
#include "network/socket/ByteBuffer.h"

// The recorder's side of the common wire records, written from the packet layout on their own so
// that a misreading of the layout cannot pass on both sides of the simulator's tests: readers of
// what a client sends (types 1, 2, 7, 9) and writers of what a recorder sends (types 1, 3, 6, 7,
// 8 and headers of any type). Everything is big-endian.
namespace recsim {

// A client's bytes that do not follow the layout (beyond the byte buffer's own underflow).
class WireException : public foundation::Exception {
public:
    explicit WireException(std::string_view message,
                           std::source_location where = std::source_location::current()) noexcept;
};

inline constexpr std::uint16_t kMagic = 0x0617;
inline constexpr int kHeaderSize = 8;
// The largest payload the simulator reads from a client; a header that announces more, or a
// negative length, ends the connection.
inline constexpr std::int32_t kMaxPayload = 0x100000;

// A flag's byte on the wire: 0xFF for true, 0 for false.
inline std::uint8_t wireBool(bool value) {
    return value ? 0xFF : 0;
}

enum WireType : std::uint16_t {
    kTypeHandshake = 1,
    kTypeLogin = 2,
    kTypeLoginReply = 3,
    kTypeFin = 6,
    kTypeAlive = 7,
    kTypeChannelFull = 8,
    kTypeUnsupported = 9,
};

enum OptionId : std::uint8_t {
    kOptionProfiles = 1,
    kOptionProduct = 2,
    kOptionOem = 3,
    kOptionKey = 4,
    kOptionSystem = 5,
    kOptionRequestList = 8,
    kOptionNewAliveCheck = 13,
};

// Readers of a service's records, shared by the live, playback and setup wire layers.
// Frames the whole packet's payload for reading (position 8, limit at its end) after checking
// the type and that the header's length fits the packet.
void openPayload(network::Packet& packet, std::uint16_t type);
// Throws unless at least bytes remain; what names the record in the message.
void require(const network::Packet& packet, int bytes, std::string_view what);
// What follows a record must be padding: fewer than 4 bytes, all zero.
void requirePaddingOnly(network::Packet& packet, std::string_view what);

// The 8-byte header, as received (nothing checked here).
struct Header {
    std::uint16_t magic = 0;
    std::uint16_t type = 0;
    std::int32_t payloadLength = 0;
};
// Reads the header from the first 8 bytes of the array (capacity at least 8).
Header readHeader(const std::uint8_t* bytes);

// The 8-byte protocol record at the start of every type 1 payload.
struct ProtocolRecord {
    std::array<char, 4> name{'Q', 'B', 'N', 'P'};
    std::int8_t version = 1;
    bool compatible = false;
    std::uint8_t firstProfile = 1;
    std::uint8_t secondProfile = 1;
};

struct OptionSeen {
    std::uint8_t id = 0;
    std::uint16_t length = 0;
};

// What a client's type 1 carries: its protocol record and the ids and lengths of its options.
struct ClientHello {
    ProtocolRecord protocol;
    std::vector<OptionSeen> options;
};

// Reads a type 1 payload (position at its start, limit at its end). Options are u8 id, u16
// length, value; a declared length beyond the payload is a WireException. Zero bytes after the
// last option are padding: fewer than 3 bytes left, or an id of 0, end the list, and what is
// left must be zeros.
ClientHello readClientHello(network::ByteBuffer& payload);

// A client's type 2 payload. The digest is wiped when the request is destroyed.
struct LoginRequest {
    LoginRequest() = default;
    ~LoginRequest();
    LoginRequest(const LoginRequest&) = delete;
    LoginRequest& operator=(const LoginRequest&) = delete;

    std::string user;
    std::vector<std::uint8_t> digest;
    std::string method;
};

// Reads protocol string user, u8 digest length, the digest bytes, protocol string method.
void readLoginRequest(network::ByteBuffer& payload, LoginRequest& into);

// A type 7 payload: empty (nullopt) or one bool isReply (true when non-zero).
struct AliveFlag {
    bool present = false;
    bool isReply = false;
};
AliveFlag readAlive(network::ByteBuffer& payload);

// A type 9 payload: the u16 type the client did not understand.
std::uint16_t readUnsupportedType(network::ByteBuffer& payload);

// A protocol string: u16 number of characters, the characters, one zero byte. A string whose
// terminating byte is not zero is a WireException; a short payload a ByteBufferException.
std::string readProtocolString(network::ByteBuffer& payload);
void putProtocolString(network::ByteBuffer& out, std::string_view text);

struct ProfileEntry {
    std::uint8_t profile = 1;  // 1 live, 2 playback, 3 setup
    std::uint8_t second = 1;
    bool flag = true;
};

struct ProductRecord {
    std::uint8_t kind = 1;
    std::uint32_t code = 0;
    std::string model;
    std::string firmware;
};

struct OemRecord {
    std::uint32_t flag = 1;
    std::string text;
};

struct SystemRecord {
    std::array<std::uint8_t, 6> mac{};
    std::uint8_t signalType = 1;
    std::array<std::uint8_t, 5> counts{};  // camera, audio, third, sensor, alarm
    std::string description;
};

// Everything a recorder's type 1 reply carries, and the ways a misbehaving recorder bends it.
// Options go out in the order 1, 2, 3, 4, 5, 13.
struct HandshakeReply {
    ProtocolRecord protocol;
    std::vector<ProfileEntry> profiles;
    ProductRecord product;
    OemRecord oem;
    std::array<std::uint8_t, 4> key{};
    SystemRecord system;
    bool newAliveCheck = true;

    std::set<int> omitted;                   // option ids left out
    std::map<int, int> declaredLength;       // the length written instead of the record's own
    std::map<int, int> slack;                // zero bytes after the record, counted in the length
    bool unterminatedProductString = false;  // the model string ends in 'X' instead of zero
};

// Each writer begins the packet, writes the payload and finishes it padded to 4 bytes.
void writeHandshakeReply(network::Packet& packet, const HandshakeReply& reply);
// u8 code, u32 first value, u32 second value.
void writeLoginReply(network::Packet& packet, std::uint8_t code, std::uint32_t first, std::uint32_t second);
// i8 reason, protocol string, u16 value.
void writeFin(network::Packet& packet, std::int8_t reason, std::string_view text, std::uint16_t value);
// A FIN whose string announces more characters than the payload holds.
void writeCutFin(network::Packet& packet);
// A FIN whose string ends in 'X' instead of its zero.
void writeUnterminatedFin(network::Packet& packet);
void writeAlive(network::Packet& packet, bool isReply);
// A packet of the type without payload (channel full, unknown types).
void writeEmpty(network::Packet& packet, std::uint16_t type);
// Overwrites the magic of a finished packet.
void spoilMagic(network::Packet& packet, std::uint16_t magic = 0x1706);
// A header of the type announcing the payload length (its u32 form); followed by that many
// zero bytes when 0 <= length <= kMaxPayload, alone otherwise.
void writeAnnouncedLength(network::Packet& packet, std::uint16_t type, std::int64_t length);

}  // namespace recsim
