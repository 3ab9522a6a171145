/*
 * Checks the byte form of packets in both directions, and the MD5 digests that the login uses.
 * Packets made by the build functions are compared with literal hex or read back, while replies
 * are assembled byte by byte with the put helpers, wrapped in Received and given to the read
 * functions. Building replies by hand lets a test declare wrong lengths or leave out a terminator.
 * Numbers are big-endian, and a packet is an 8-byte header (magic, type, 4-byte payload length)
 * followed by its payload. The MD5 tests compare with fixed digests and with the openssl command,
 * which must be on the path.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "network/protocol/CommonPackets.h"
#include "network/protocol/Md5.h"
#include "tests/support/Hex.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TraceCapture.h"

namespace network {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies from the start of the header up to the limit, so comparisons cover the magic, type,
// length and padding as well as the payload.
Bytes bytesOf(const Packet& packet) {
    return Bytes(packet.data(), packet.data() + packet.limit());
}

using testsupport::toHex;

// A received packet: the header and payload as a recorder would send them, loaded the way the
// session loads them (header first, then the payload).
class Received {
public:
    Received(std::uint16_t type, const Bytes& payload) {
        packet.begin(type);
        packet.put(payload.data(), static_cast<int>(payload.size()));
        // With false the payload keeps the size it was given; a test that wants trailing padding
        // puts the zeros in itself.
        packet.finish(false);
    }
    Packet packet;
};

// Appends a string as the reader expects it: a two-byte length, the characters, then a zero that
// the length does not count. "v1" becomes 00 02 76 31 00.
void putText(Bytes& bytes, const std::string& text) {
    bytes.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    bytes.push_back(static_cast<std::uint8_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

// Appends one option: an id byte, a two-byte length, then the value. A negative declaredLength
// means the real size of the value; any other number is written as it is, even when it disagrees
// with the bytes that follow, which is how the malformed replies are made.
void putOption(Bytes& bytes, std::uint8_t id, const Bytes& value, int declaredLength = -1) {
    const int length = declaredLength < 0 ? static_cast<int>(value.size()) : declaredLength;
    bytes.push_back(id);
    bytes.push_back(static_cast<std::uint8_t>(length >> 8));
    bytes.push_back(static_cast<std::uint8_t>(length));
    bytes.insert(bytes.end(), value.begin(), value.end());
}

// The eight bytes that open a handshake payload, before the options. The name has no length and no
// terminator, so it must hold at least four characters; only the first four are sent.
Bytes protocolRecord(const char* name, std::int8_t version, bool compatible) {
    return Bytes{static_cast<std::uint8_t>(name[0]),
                 static_cast<std::uint8_t>(name[1]),
                 static_cast<std::uint8_t>(name[2]),
                 static_cast<std::uint8_t>(name[3]),
                 static_cast<std::uint8_t>(version),
                 static_cast<std::uint8_t>(compatible ? 0xFF : 0),
                 1,
                 1};
}

// ---- framing

TEST(Packet, PayloadsArePaddedToFourBytes) {
    struct Case {
        int payload;
        int length;
    };
    // Covers an empty payload, sizes already on a boundary and sizes off it. Five bytes are padded
    // to 8, so the limit is 16 and bytes 13 to 15 must be zero.
    for (const Case c : {Case{0, 0}, Case{1, 4}, Case{5, 8}, Case{8, 8}, Case{11, 12}}) {
        Packet packet;
        packet.begin(0x0102);
        for (int i = 0; i < c.payload; ++i) {
            packet.putByte(0xAA);
        }
        packet.finish(true);
        EXPECT_EQ(packet.limit(), 8 + c.length) << c.payload;
        EXPECT_EQ(packet.payloadLength(), c.length);
        EXPECT_EQ(packet.type(), 0x0102);
        EXPECT_EQ(packet.magic(), 0x0617);
        for (int i = 8 + c.payload; i < packet.limit(); ++i) {
            EXPECT_EQ(packet.data()[i], 0) << "padding byte " << i;
        }
    }
}

TEST(Packet, GrowsInsteadOfFailing) {
    Packet packet;
    packet.begin(1);
    // The payload is 200000 + 4 * 30000 = 320000 bytes, already a multiple of four, so finish adds
    // no padding. The last integer starts at 8 + 200000 + 4 * 29999 = 320004. Reading it and the
    // last 0x5A shows that growing kept the earlier contents in place.
    const Bytes big(200000, 0x5A);
    packet.put(big.data(), static_cast<int>(big.size()));
    for (int i = 0; i < 30000; ++i) {
        packet.putInt(static_cast<std::uint32_t>(i));
    }
    packet.finish(true);
    EXPECT_EQ(packet.payloadLength(), 200000 + 4 * 30000);
    EXPECT_EQ(packet.getInt(8 + 200000 + 4 * 29999), 29999u);
    EXPECT_EQ(packet.data()[8 + 199999], 0x5A);
}

TEST(Packet, PreparePayloadMakesRoomForALargeIncomingPayload) {
    Packet packet;
    packet.prepareHeader();
    const std::uint8_t header[] = {0x06, 0x17, 0x01, 0x01, 0x00, 0x0F, 0x00, 0x00};  // 983040 bytes
    packet.put(header, sizeof header);
    // The length is taken from the header just stored, so the header must be complete before this
    // call. Afterwards the position is at the first payload byte and the limit is 8 + 983040 =
    // 983048, ready for the payload to be written.
    packet.preparePayload();
    EXPECT_EQ(packet.position(), 8);
    EXPECT_EQ(packet.limit(), 8 + 0x0F0000);
    EXPECT_EQ(packet.type(), 0x0101);
}

TEST(Packet, NegativePayloadLengthIsVisible) {
    Packet packet;
    packet.prepareHeader();
    // The length bytes 80 00 00 01 have the top bit set and read as -2147483647. The sign has to
    // survive so that a caller can reject such a header before sizing a buffer from it.
    const std::uint8_t header[] = {0x06, 0x17, 0x00, 0x07, 0x80, 0x00, 0x00, 0x01};
    packet.put(header, sizeof header);
    EXPECT_LT(packet.payloadLength(), 0);
}

TEST(Packet, DateAndTimeForms) {
    Packet packet;
    packet.begin(1);
    // The same moment is written in two 8-byte forms that differ in where the zero byte stands:
    // after the seconds in the first, before the hour in the second. Both start with 07d8 for
    // 2008, then month and day.
    const foundation::DateTime moment(2008, 2, 29, 13, 14, 15, -32400);
    packet.putDateTime(moment);
    packet.putOffsetFirstDateTime(moment);
    packet.finish(true);
    EXPECT_EQ(toHex(std::span(packet.data() + 8, 16)), "07d8021d0d0e0f0007d8021d000d0e0f");
    packet.position(8);
    // The offset of -32400 does not come back: the date read has offset 0 and still has to compare
    // equal to the original. The second read continues from where this one stops.
    const foundation::DateTime back = packet.getDateTime();
    EXPECT_EQ(back, moment);
    EXPECT_EQ(back.getUtcOffset(), 0);
    EXPECT_EQ(packet.getOffsetFirstDateTime(), moment);
}

// ---- the client's packets

TEST(CommonPackets, HandshakeIsExactlyTwentyBytes) {
    // The payload is the 8-byte protocol record plus an option with id 0x0d and length 0, which is
    // 11 bytes, so one zero of padding makes 12 and the whole packet 20.
    SyncOptionList options;
    options.add(&NewAliveCheckOption::instance());
    Packet packet;
    buildHandshake(packet, options);
    EXPECT_EQ(toHex(bytesOf(packet)),
              "06170001"
              "0000000c"
              "51424e50"
              "01000101"
              "0d0000"
              "00");
}

TEST(CommonPackets, AliveAndUnsupported) {
    // One packet object is reused for the three builds, so each build must start over and leave
    // nothing of the previous content behind.
    Packet packet;
    buildAlive(packet, true);
    EXPECT_EQ(toHex(bytesOf(packet)),
              "06170007"
              "00000004"
              "ff000000");
    buildAlive(packet, false);
    EXPECT_EQ(toHex(bytesOf(packet)),
              "06170007"
              "00000004"
              "00000000");
    buildUnsupported(packet, 0x1234);
    EXPECT_EQ(toHex(bytesOf(packet)),
              "06170009"
              "00000004"
              "12340000");
}

// Digests from:
//   python3 -c "import hashlib; print(hashlib.md5(b'1234' + bytes([1, 2, 3, 4])).hexdigest())"
//   python3 -c "import hashlib; print(hashlib.md5(b'abcdefghijklmnop' + bytes([0xde, 0xad, 0xbe,
//   0xef])).hexdigest())" python3 -c "import hashlib; print(hashlib.md5(bytes(4)).hexdigest())"
TEST(CommonPackets, LoginCarriesTheDigestOfPasswordAndKey) {
    // The digest covers the password followed by the four key bytes, with the password cut to 16
    // characters first: the 21-character one must give the digest of "abcdefghijklmnop" plus the
    // key.
    struct Case {
        const char* password;
        std::array<std::uint8_t, 4> key;
        const char* digest;
    };
    const Case cases[] = {
        {"1234", {1, 2, 3, 4}, "5bfb21392d707c76d805780826ea2d95"},
        {"abcdefghijklmnopqrstu", {0xde, 0xad, 0xbe, 0xef}, "0c8b0cb9dd76ba15d4f35dad25fe7121"},
        {"", {0, 0, 0, 0}, "f1d3ff8443297732862df21dc4e57262"}};
    for (const Case& c : cases) {
        Packet packet;
        buildLogin(packet, "admin", c.password, c.key);
        // Moves the position back to the first payload byte and sets the limit from the header, so
        // the packet just built can be read as if it had been received.
        packet.preparePayload();
        LoginRequest request;
        request.deserialize(packet);
        EXPECT_STREQ(request.user, "admin");
        EXPECT_EQ(toHex(request.digest), c.digest) << c.password;
        EXPECT_EQ(packet.payloadLength() % 4, 0);
    }
    Packet packet;
    buildLogin(packet, "a-user-name-of-twenty", "x", std::array<std::uint8_t, 4>{});
    packet.preparePayload();
    EXPECT_EQ(packet.getShort(), 16);  // the name is cut to 16 characters
}

// ---- reading replies

TEST(CommonPackets, HandshakeReplyWithPaddingIsReadWithOneTraceForIdZero) {
    Bytes payload = protocolRecord("QBNP", 1, false);
    putOption(payload, 4, {9, 8, 7, 6});
    putOption(payload, 13, {});
    // Three zeros have the shape of a whole option, id 0 with length 0, so the reader reports them
    // as unknown instead of failing. Three more zeros would look like a second such option and
    // break the single-line expectation below.
    payload.insert(payload.end(), {0, 0, 0});  // 8 + 7 + 3 + 3 = 21: what padding adds
    foundation::testing::TraceCapture trace;
    Received reply(kPacketHandshake, payload);
    HandshakeReply learned;
    ASSERT_TRUE(readHandshakeReply(reply.packet, Protocol::local(), learned));
    EXPECT_EQ(learned.key, (std::array<std::uint8_t, 4>{9, 8, 7, 6}));
    EXPECT_TRUE(learned.newAliveCheck);
    EXPECT_EQ(trace.lines(), (std::vector<std::string>{"unknown sync option id = 0, length = 0\n"}));
}

TEST(CommonPackets, ProtocolNameAndVersionDecideAcceptance) {
    struct Case {
        const char* name;
        std::int8_t version;
        bool compatible;
        bool accepted;
    };
    // A version up to 1 is accepted as it stands, while 2 needs the compatible flag. The version
    // is signed: -5 is accepted because it is below 1, though its byte would be 251 if read as
    // unsigned. Another name is refused even with a matching version.
    const Case cases[] = {{"QBNP", 0, false, true}, {"QBNP", 1, false, true},  {"QBNP", 2, false, false},
                          {"QBNP", 2, true, true},  {"QBNX", 1, false, false}, {"QBNP", -5, false, true}};
    for (const Case& c : cases) {
        Received reply(kPacketHandshake, protocolRecord(c.name, c.version, c.compatible));
        HandshakeReply learned;
        EXPECT_EQ(readHandshakeReply(reply.packet, Protocol::local(), learned), c.accepted)
            << c.name << " " << int(c.version) << " " << c.compatible;
    }
}

// A product option value: a kind byte of 3, the code in four bytes, then two strings.
Bytes productValue(const std::string& first, const std::string& second, std::uint32_t code) {
    Bytes value{3, static_cast<std::uint8_t>(code >> 24), static_cast<std::uint8_t>(code >> 16),
                static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    putText(value, first);
    putText(value, second);
    return value;
}

TEST(CommonPackets, OptionsAreReadInsideTheirDeclaredLength) {
    Bytes payload = protocolRecord("QBNP", 1, false);
    Bytes product = productValue("model", "v1", 204);
    // The product value is 1 + 4 + 8 + 5 = 18 bytes and is declared as 23. The reader has to
    // continue at the declared end; if it went on from the last byte it used, 0xEE would be taken
    // as the next option id and the option with id 3 would be lost.
    const int declared = static_cast<int>(product.size()) + 5;
    product.insert(product.end(), 5, 0xEE);  // extra bytes the record does not read
    putOption(payload, 2, product, declared);
    Bytes oem{0, 0, 0, 1};
    putText(oem, "edition");
    putOption(payload, 3, oem);
    Received reply(kPacketHandshake, payload);
    HandshakeReply learned;
    ASSERT_TRUE(readHandshakeReply(reply.packet, Protocol::local(), learned));
    EXPECT_EQ(learned.product.code, 204u);
    EXPECT_EQ(learned.product.kind, 3);
    EXPECT_STREQ(learned.product.first, "model");
    EXPECT_TRUE(learned.oem.flag);
    EXPECT_STREQ(learned.oem.text, "edition");
}

TEST(CommonPackets, LongStringsAreCutButFullyConsumed) {
    Bytes payload = protocolRecord("QBNP", 1, false);
    // The first string has 20 characters and 16 are kept. The other four and the terminator must
    // still be consumed, or the length of the second string would be read from the wrong place.
    putOption(payload, 2, productValue("abcdefghijklmnopqrst", "second", 999));
    Received reply(kPacketHandshake, payload);
    HandshakeReply learned;
    ASSERT_TRUE(readHandshakeReply(reply.packet, Protocol::local(), learned));
    EXPECT_STREQ(learned.product.first, "abcdefghijklmnop");
    EXPECT_STREQ(learned.product.second, "second");
    EXPECT_EQ(learned.product.code, 0u);  // not a model the client knows
}

TEST(CommonPackets, MalformedRepliesThrow) {
    struct Case {
        const char* what;
        Bytes options;
        int code;
    };
    // Each case breaks one rule. Code 1 stands for a read or a length that runs past its bound,
    // code 2 for a string whose closing byte is not zero.
    Bytes overlong;
    putOption(overlong, 4, {1, 2, 3, 4}, 2);  // the key reads past its declared length
    Bytes beyond;
    putOption(beyond, 4, {1, 2, 3, 4}, 40);  // declared past the payload
    Bytes unterminated;
    // The text declares three characters, "abc", and an 'A' stands where its zero should be. The
    // option length itself is right, so only the terminator check can fail.
    Bytes oem{0, 0, 0, 1, 0, 3, 'a', 'b', 'c', 'A'};
    putOption(unterminated, 3, oem);
    const Case cases[] = {{"option longer than declared", overlong, 1},
                          {"length beyond the payload", beyond, 1},
                          {"string without its zero", unterminated, 2}};
    for (const Case& c : cases) {
        Bytes payload = protocolRecord("QBNP", 1, false);
        payload.insert(payload.end(), c.options.begin(), c.options.end());
        Received reply(kPacketHandshake, payload);
        HandshakeReply learned;
        try {
            readHandshakeReply(reply.packet, Protocol::local(), learned);
            // Reached only when the read returns normally. Without it a reply that is wrongly
            // accepted would pass the test unnoticed.
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const ByteBufferException& e) {
            EXPECT_EQ(e.code(), c.code) << c.what;
        }
    }
}

TEST(CommonPackets, ProfileListKeepsSixteenEntriesAndConsumesTheRest) {
    Bytes payload = protocolRecord("QBNP", 1, false);
    // One byte with the value 20, the entry count, not twenty bytes. Twenty entries of three bytes
    // follow, so the value is 61 bytes long.
    Bytes profiles{20};
    for (int i = 0; i < 20; ++i) {
        profiles.insert(profiles.end(), {static_cast<std::uint8_t>(i % 4), 0, 0xFF});
    }
    putOption(payload, 1, profiles);
    // Placed after the profiles to show that the four entries beyond the sixteenth were consumed:
    // the key comes out right only if reading resumes at the end of the list.
    putOption(payload, 4, {5, 6, 7, 8});
    Received reply(kPacketHandshake, payload);
    HandshakeReply learned;
    ASSERT_TRUE(readHandshakeReply(reply.packet, Protocol::local(), learned));
    EXPECT_EQ(learned.profiles.count, 16);
    EXPECT_EQ(learned.profiles.entries[1].profile, 1);
    EXPECT_EQ(learned.profiles.entries[3].profile, 3);
    EXPECT_TRUE(learned.profiles.entries[3].flag);
    EXPECT_EQ(learned.key, (std::array<std::uint8_t, 4>{5, 6, 7, 8}));
}

TEST(CommonPackets, SystemInfoAndSkippedOptions) {
    Bytes payload = protocolRecord("QBNP", 1, false);
    putOption(payload, 8, {2, 1, 13});  // a request list: skipped by its length
    // Six MAC bytes, then signal type 2, 16 cameras, 4 audio, a zero byte, 16 sensors and 4
    // alarms, with the text after them.
    Bytes system{0, 1, 2, 3, 4, 5, 2, 16, 4, 0, 16, 4};
    putText(system, "hardware");
    putOption(payload, 5, system);
    // The presence of this option is what sets newAliveCheck; its two bytes must be passed over
    // without changing the result.
    putOption(payload, 13, {0xAB, 0xCD});  // a value it should not have: skipped whole
    Received reply(kPacketHandshake, payload);
    HandshakeReply learned;
    ASSERT_TRUE(readHandshakeReply(reply.packet, Protocol::local(), learned));
    EXPECT_EQ(learned.system.signalType, 2);
    EXPECT_EQ(learned.system.cameraCount, 16);
    EXPECT_EQ(learned.system.audioCount, 4);
    EXPECT_EQ(learned.system.sensorCount, 16);
    EXPECT_EQ(learned.system.alarmCount, 4);
    EXPECT_STREQ(learned.system.text, "hardware");
    EXPECT_TRUE(learned.newAliveCheck);
    EXPECT_EQ(learned.system.mac[5], 5);
}

TEST(CommonPackets, LoginReplySecondValueIsOptional) {
    // After the code byte and the four-byte first value, three bytes are left, too few for another
    // integer, so secondValue stays -1.
    Received shortReply(kPacketLoginReply, {1, 0, 0, 0, 2, 0, 0, 0});  // 5 bytes padded to 8
    const LoginResult first = readLoginReply(shortReply.packet);
    EXPECT_TRUE(first.isSucceeded());
    EXPECT_EQ(first.firstValue, 2u);
    EXPECT_EQ(first.secondValue, -1);

    // Here the bytes 00 00 01 00 after the first value give 256, and the last three zeros are
    // padding.
    Received fullReply(kPacketLoginReply, {4, 0, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0});
    const LoginResult second = readLoginReply(fullReply.packet);
    EXPECT_EQ(second.code, LoginResult::kInvalidPassword);
    EXPECT_EQ(second.secondValue, 256);

    // A code of 9 is not one the client knows and is reported as 0.
    Received oddCode(kPacketLoginReply, {9, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(readLoginReply(oddCode.packet).code, 0);
}

TEST(CommonPackets, FinRecord) {
    // The reason is a signed byte, so 0xFE reads as -2. The text keeps 15 characters here, not 16
    // as in the product option, and the rest is consumed so that the value after it is read
    // correctly.
    Bytes payload{0xFE};
    putText(payload, "maintenance-window-now");
    payload.insert(payload.end(), {0x12, 0x34});
    Received fin(kPacketFin, payload);
    const FinOption read = readFin(fin.packet);
    EXPECT_EQ(read.reason, -2);
    EXPECT_STREQ(read.text, "maintenance-win");
    EXPECT_EQ(read.value, 0x1234);
}

// ---- MD5

TEST(Md5, RfcTestSuite) {
    // The 62-character input leaves no room in its 64-byte block for the MD5 padding and length,
    // so it needs a second block; the 80-character one has more than a block of data.
    const std::pair<std::string, const char*> suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const auto& [input, digest] : suite) {
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
        EXPECT_EQ(toHex(Md5::of(bytes)), digest) << input;
    }
}

// What `openssl dgst -md5` answers for each input, from one run over one file per input
// (a run per input would cost more than all the digests).
std::vector<std::string> opensslMd5s(const std::vector<Bytes>& inputs) {
    // The folder has to outlive the openssl run, since the command reads the files from it.
    const foundation::testing::TemporaryFolder folder("md5-inputs");
    std::string command = "openssl dgst -md5 -r";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::filesystem::path path = folder.path() / std::to_string(i);
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before openssl opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(inputs[i].data()),
                   static_cast<std::streamsize>(inputs[i].size()));
        // Paths are added in input order and openssl answers in argument order, so digest i
        // belongs to input i.
        command += " '" + path.string() + "'";
    }
    std::vector<std::string> digests;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[4096] = {};
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            // With -r each line starts with the 32 hex digits of the digest, followed by the file
            // name.
            digests.emplace_back(line, 32);
        }
        ::pclose(pipe);
    }
    return digests;
}

TEST(Md5, MatchesOpensslForEveryLengthUpTo200FedInPieces) {
    // A fixed seed gives the same inputs and the same cuts on each run, so a failure can be
    // repeated.
    std::mt19937 rng(1321);
    std::vector<Bytes> inputs;
    std::vector<std::string> digests;
    for (std::size_t length = 0; length <= 200; ++length) {
        Bytes input(length);
        for (auto& byte : input) {
            byte = static_cast<std::uint8_t>(rng());
        }
        Md5 md5;
        std::size_t offset = 0;
        while (offset < input.size()) {
            // Pieces are 1 to 70 bytes, so some updates end inside a 64-byte block and others can
            // cross its end. For length 0 the loop does not run and finish works without an
            // update.
            const std::size_t piece = std::min<std::size_t>(input.size() - offset, 1 + rng() % 70);
            md5.update(std::span(input.data() + offset, piece));
            offset += piece;
        }
        digests.push_back(toHex(md5.finish()));
        inputs.push_back(std::move(input));
    }
    const std::vector<std::string> expected = opensslMd5s(inputs);
    // If openssl could not be run or skipped a file, the counts differ and the test stops here,
    // before the loop indexes expected.
    ASSERT_EQ(expected.size(), inputs.size());
    for (std::size_t length = 0; length < inputs.size(); ++length) {
        EXPECT_EQ(digests[length], expected[length]) << length << " bytes";
    }
}

// The login digest beside: printf 'admin\022\064\126\170' | openssl dgst -md5
TEST(Md5, LoginDigestMatchesOpenssl) {
    const std::array<std::uint8_t, 4> key = {0x12, 0x34, 0x56, 0x78};
    // The octal escapes are the key bytes: 022 is 0x12, 064 is 0x34, 126 is 0x56 and 170 is 0x78.
    // The backslashes are doubled so that printf interprets them, not the C++ compiler.
    FILE* pipe = ::popen("printf 'admin\\022\\064\\126\\170' | openssl dgst -md5 -r", "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(toHex(LoginRequest::digestOf("admin", key)), std::string(line, 32));
}

}  // namespace
}  // namespace network
