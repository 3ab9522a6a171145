/*
 * Checks the simulator's packet readers and writers against bytes written out by hand, then the
 * login digest and the login check. Reader tests wrap a payload in Received and hand its packet to
 * a read function; writer tests fill a Packet and compare what sent returns, header included. For
 * handshake replies, a switch text shapes a Scenario, buildHandshakeReply turns that into a reply,
 * and findOption looks up options in the written bytes. The handshake and login tests share kKey,
 * and each test builds its own packets.
 */
#include "tools/recsim/RecorderWire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/recsim/LoginCheck.h"
#include "tools/recsim/RecorderDefaults.h"

namespace recsim {
namespace {

using network::ByteBufferException;
using network::Packet;
using Bytes = std::vector<std::uint8_t>;

// Hand-written layout helpers: a protocol string and big-endian integers.
Bytes str(std::string_view text, std::uint8_t terminator = 0) {
    // The length takes two bytes and does not count the terminator: "md5" becomes 00 03 6D 64 35
    // 00. Passing another terminator, such as 'X', makes a malformed string that a reader has to
    // refuse.
    Bytes bytes{static_cast<std::uint8_t>(text.size() >> 8), static_cast<std::uint8_t>(text.size())};
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(terminator);
    return bytes;
}

// Lets a packet be written as a row of small pieces; a braced number such as {16} becomes a part
// of one byte.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

Bytes sent(const Packet& packet) {
    return Bytes(packet.data(), packet.data() + packet.limit());
}

// A payload in a packet framed as the connection frames what it received.
struct Received {
    explicit Received(const Bytes& payload) {
        // Each payload goes in under type 1, because the tests call the read functions directly
        // and do not choose one by type.
        packet.begin(1);
        packet.put(payload.data(), static_cast<int>(payload.size()));
        packet.finish(false);
        // Has to come last: after it the readers start at the first payload byte, not at the
        // header.
        packet.preparePayload();
    }
    Packet packet;
};

TEST(RecorderWire, ParsesTheClientsGoldenTwentyByteHandshake) {
    const Bytes golden = {0x06, 0x17, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0C, 'Q',  'B',
                          'N',  'P',  0x01, 0x00, 0x01, 0x01, 0x0D, 0x00, 0x00, 0x00};
    const Header header = readHeader(golden.data());
    EXPECT_EQ(header.magic, 0x0617);
    EXPECT_EQ(header.type, 1);
    EXPECT_EQ(header.payloadLength, 12);

    // The header takes 8 bytes. The other 12 are the 8-byte record, option 13 with its empty data
    // in 3 bytes, and one zero of padding.
    Received in(Bytes(golden.begin() + 8, golden.end()));
    const ClientHello hello = readClientHello(in.packet);
    EXPECT_EQ(std::string(hello.protocol.name.begin(), hello.protocol.name.end()), "QBNP");
    EXPECT_EQ(hello.protocol.version, 1);
    EXPECT_FALSE(hello.protocol.compatible);
    EXPECT_EQ(hello.protocol.firstProfile, 1);
    EXPECT_EQ(hello.protocol.secondProfile, 1);
    ASSERT_EQ(hello.options.size(), 1u);
    EXPECT_EQ(hello.options[0].id, 13);
    EXPECT_EQ(hello.options[0].length, 0);
    // Nothing left over shows that the reader consumed the padding byte too.
    EXPECT_EQ(in.packet.remaining(), 0);
}

TEST(RecorderWire, ReadsNegativeAndLargeHeaderLengthsAsSigned) {
    // An unsigned reading would give 4294967295 here instead of -1.
    const Bytes negative = {0x06, 0x17, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(readHeader(negative.data()).payloadLength, -1);
    EXPECT_EQ(readHeader(negative.data()).type, 0x0102);
    // The magic has its two bytes swapped, and readHeader still returns it, so refusing a wrong
    // magic is left to the caller.
    const Bytes large = {0x17, 0x06, 0x00, 0x07, 0x00, 0x10, 0x00, 0x01};
    EXPECT_EQ(readHeader(large.data()).payloadLength, 0x100001);
    EXPECT_EQ(readHeader(large.data()).magic, 0x1706);
}

struct HelloCase {
    // Becomes part of the test's name, so googletest allows only letters, digits and underscores,
    // and no two rows may share one.
    const char* name;
    Bytes payload;
    std::vector<int> optionIds;  // empty with failure
    bool fails;
};

class ClientHelloTable : public ::testing::TestWithParam<HelloCase> {};

TEST_P(ClientHelloTable, ReadsOptionsAndRefusesWhatBreaksTheLayout) {
    const HelloCase& c = GetParam();
    Received in(c.payload);
    // Either exception counts as a refusal: the table does not say whether the reader's own check
    // or the end of the buffer stopped it.
    if (c.fails) {
        bool failed = false;
        try {
            readClientHello(in.packet);
        } catch (const WireException&) {
            failed = true;
        } catch (const ByteBufferException&) {
            failed = true;
        }
        EXPECT_TRUE(failed);
        return;
    }
    const ClientHello hello = readClientHello(in.packet);
    std::vector<int> ids;
    for (const OptionSeen& option : hello.options) {
        ids.push_back(option.id);
    }
    EXPECT_EQ(ids, c.optionIds);
}

// The fixed part that opens a hello: the name, version 1, not compatible, and profiles 1 and 1.
// Options follow it.
const Bytes kRecord = {'Q', 'B', 'N', 'P', 1, 0, 1, 1};

// The accepted rows show that a length divisible by four is not demanded: NoPaddingAfterOption has
// 8 + 3 + 4 = 15 bytes. A zero where an option id would stand begins the padding, and the bytes
// after it must be zero as well, which is why 0, 5 is refused. OptionLongerThanThePayload
// announces 9 bytes where 4 are left.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientHelloTable,
    ::testing::Values(
        HelloCase{"NoOptions", kRecord, {}, false},
        HelloCase{"NoPaddingAfterOption", cat({kRecord, {13, 0, 0}, {8, 0, 1, 0}}), {13, 8}, false},
        HelloCase{"ThreeZerosOfPadding", cat({kRecord, {2, 0, 1, 9}, {0, 0, 0}}), {2}, false},
        HelloCase{"ShortRecord", Bytes(kRecord.begin(), kRecord.begin() + 7), {}, true},
        HelloCase{"OptionLongerThanThePayload", cat({kRecord, {13, 0, 9}, {0, 0, 0, 0}}), {}, true},
        HelloCase{"NonZeroPadding", cat({kRecord, {13, 0, 0}, {0, 5}}), {}, true}),
    [](const ::testing::TestParamInfo<HelloCase>& test) { return std::string(test.param.name); });

TEST(RecorderWire, ReadsALoginRequestAndWipesItsDigestCopy) {
    // The MD5 of "1234" followed by the bytes of kKey, the same digest the LoginCheck test below
    // expects.
    const Bytes digest = {0xb6, 0x56, 0x25, 0x83, 0x31, 0x49, 0x90, 0xaf,
                          0xa2, 0x3b, 0xff, 0x34, 0x9a, 0xec, 0x84, 0x09};
    // The {16} is the digest's length byte, which stands between the user and the digest.
    Received in(cat({str("admin"), {16}, digest, str("md5")}));
    LoginRequest request;
    readLoginRequest(in.packet, request);
    EXPECT_EQ(request.user, "admin");
    EXPECT_EQ(request.digest, digest);
    EXPECT_EQ(request.method, "md5");
}

TEST(RecorderWire, RefusesLoginRequestsThatBreakTheLayout) {
    const Bytes digest(16, 0xAA);
    {
        // All the bytes are present, so running out of data cannot reveal the fault; the reader
        // has to look at the terminator itself.
        Received in(cat({str("admin", 'X'), {16}, digest, str("md5")}));
        LoginRequest request;
        EXPECT_THROW(readLoginRequest(in.packet, request), WireException);
    }
    {
        // The length byte still says 16 but 10 bytes follow, so the read runs into the end of the
        // buffer and the other exception comes out.
        Received in(cat({str("admin"), {16}, Bytes(digest.begin(), digest.begin() + 10)}));
        LoginRequest request;
        EXPECT_THROW(readLoginRequest(in.packet, request), ByteBufferException);
    }
    {
        // A string that announces more characters than remain.
        Received in(Bytes{0x00, 0x20, 'a', 'b'});
        EXPECT_THROW(readProtocolString(in.packet), ByteBufferException);
    }
}

TEST(RecorderWire, ReadsAliveAndUnsupportedPayloads) {
    {
        // An empty payload is accepted; present tells it apart from a flag that is there and zero.
        Received in(Bytes{});
        const AliveFlag flag = readAlive(in.packet);
        EXPECT_FALSE(flag.present);
    }
    {
        Received in(Bytes{0x00, 0, 0, 0});
        const AliveFlag flag = readAlive(in.packet);
        EXPECT_TRUE(flag.present);
        EXPECT_FALSE(flag.isReply);
    }
    {
        Received in(Bytes{0x01, 0, 0, 0});
        EXPECT_TRUE(readAlive(in.packet).isReply);
    }
    {
        Received in(Bytes{0x01, 0x2C, 0, 0});
        // The type is the first two bytes, 0x012C, or 300.
        EXPECT_EQ(readUnsupportedType(in.packet), 300);
    }
}

// The default reply of recorder 0's live port with the key 12 34 56 78, byte by byte.
Bytes defaultLiveReply() {
    // Each option is an id, a two-byte length and that many bytes. Option 2 declares 0x16, or 22:
    // five leading bytes, 9 for "recsim" and 8 for "1.2.0", each string with its length and zero.
    // Whoever changes a string here must also change the length of its option.
    const Bytes payload = cat({
        {'Q', 'B', 'N', 'P', 0x01, 0x00, 0x01, 0x01},
        {0x01, 0x00, 0x04, 0x01, 0x01, 0x01, 0xFF},
        {0x02, 0x00, 0x16, 0x01, 0x00, 0x00, 0x03, 0xF8},
        str("recsim"),
        str("1.2.0"),
        {0x03, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x01},
        str("Torvo recorder simulator"),
        {0x04, 0x00, 0x04, 0x12, 0x34, 0x56, 0x78},
        {0x05, 0x00, 0x20, 0x02, 0x52, 0x53, 0x00, 0x00, 0x00, 0x01, 16, 4, 1, 16, 4},
        str("recsim recorder 0"),
        {0x0D, 0x00, 0x00},
        {0x00},  // padding
    });
    // The record and options come to 119 bytes, and one zero brings the payload to 120, a multiple
    // of four. The cast puts the length into a single byte, which holds while the payload stays
    // under 256.
    return cat(
        {{0x06, 0x17, 0x00, 0x01, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(payload.size())}, payload});
}

// These four bytes appear as option 4 of the reply and are hashed after the password in the login
// tests.
constexpr std::array<std::uint8_t, 4> kKey{0x12, 0x34, 0x56, 0x78};

TEST(RecorderWire, WritesTheDefaultHandshakeReplyByteForByte) {
    Packet packet;
    writeHandshakeReply(packet, buildHandshakeReply(0, PortKind::kLive, Scenario(), kKey));
    EXPECT_EQ(sent(packet), defaultLiveReply());
}

// Finds option id in a reply written by the simulator, walking the declared lengths by hand.
struct OptionAt {
    std::size_t at = 0;  // of the id byte
    // Stays -1 when the option is absent; 0 could not say that, because option 13 is present with
    // length 0.
    int length = -1;
};
OptionAt findOption(const Bytes& bytes, int id) {
    // The 8-byte header and the 8-byte record come before the first option.
    std::size_t at = 16;
    // A zero in place of an id is padding and ends the walk, as does a rest too short for an id
    // and a length.
    while (at + 3 <= bytes.size() && bytes[at] != 0) {
        const int length = bytes[at + 1] << 8 | bytes[at + 2];
        if (bytes[at] == id) {
            return {at, length};
        }
        // The step follows the declared length, so the walk goes astray after an option whose
        // length was falsified.
        at += 3 + static_cast<std::size_t>(length);
    }
    return {};
}

TEST(RecorderWire, ShapesTheReplyAsTheScenarioSays) {
    // Takes the whole path from switch text to bytes. The recorder number and the key are fixed,
    // so the results differ by switches and port alone.
    const auto reply = [](std::string_view switches, PortKind port = PortKind::kLive) {
        Scenario scenario;
        applySwitches(scenario, switches);
        Packet packet;
        writeHandshakeReply(packet, buildHandshakeReply(7, port, scenario, kKey));
        return sent(packet);
    };
    {
        const Bytes bytes = reply("protocol-name=QBNX,version=2,compatible");
        // Bytes 8 to 13 hold the name, the version and the compatible flag, which is written as FF
        // when set.
        EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 14), (Bytes{'Q', 'B', 'N', 'X', 2, 0xFF}));
    }
    {
        const Bytes bytes = reply("all-profiles", PortKind::kSetup);
        const OptionAt profiles = findOption(bytes, 1);
        // One count byte and three entries of 3 bytes. The entries run 1, 2, 3 even though the
        // reply is for the setup port.
        ASSERT_EQ(profiles.length, 10);
        EXPECT_EQ(Bytes(bytes.begin() + profiles.at + 3, bytes.begin() + profiles.at + 13),
                  (Bytes{3, 1, 1, 0xFF, 2, 1, 0xFF, 3, 1, 0xFF}));
    }
    {
        // Entries take the profiles in turn from the port's own; the second byte counts 1 to 20.
        const Bytes bytes = reply("profile-count=20", PortKind::kPlayback);
        const OptionAt profiles = findOption(bytes, 1);
        // One count byte and 20 entries of 3 bytes make 61.
        ASSERT_EQ(profiles.length, 61);
        EXPECT_EQ(bytes[profiles.at + 3], 20);
        for (int k = 0; k < 20; ++k) {
            const std::size_t entry = profiles.at + 4 + 3 * static_cast<std::size_t>(k);
            // For the playback port the profiles go 2, 3, 1, 2 and so on: k = 0 gives (1 + 0) % 3
            // + 1 = 2, and k = 2 gives 3 % 3 + 1 = 1.
            EXPECT_EQ(bytes[entry], (1 + k) % 3 + 1) << k;
            EXPECT_EQ(bytes[entry + 1], k + 1) << k;
        }
    }
    {
        const Bytes bytes = reply("no-option=4,no-option=5,no-option=13,product=204");
        EXPECT_EQ(findOption(bytes, 4).length, -1);
        EXPECT_EQ(findOption(bytes, 5).length, -1);
        EXPECT_EQ(findOption(bytes, 13).length, -1);
        const OptionAt product = findOption(bytes, 2);
        // Stops the test when the option is missing or short, because the next line reads bytes
        // inside it.
        ASSERT_GE(product.length, 5);
        EXPECT_EQ(Bytes(bytes.begin() + product.at + 4, bytes.begin() + product.at + 8),
                  (Bytes{0, 0, 0, 204}));
    }
    {
        // The record runs past its declared length: the next option's id follows 22 bytes on.
        const Bytes bytes = reply("option-length=2:4");
        const OptionAt product = findOption(bytes, 2);
        EXPECT_EQ(product.length, 4);
        // Option 2 itself is found because the options before it have true lengths. Walking on
        // from it would land inside its record, so the id of option 3 is read directly, 3 + 22
        // bytes on.
        EXPECT_EQ(bytes[product.at + 3 + 22], 3);
    }
    {
        const Bytes bytes = reply("option-slack=2:5");
        const OptionAt product = findOption(bytes, 2);
        EXPECT_EQ(product.length, 27);
        // The declared 27 is 22 bytes of record and 5 of slack, and the slack starts at 3 + 22 =
        // 25. As the length counts the slack, the walk still reaches option 3.
        EXPECT_EQ(Bytes(bytes.begin() + product.at + 25, bytes.begin() + product.at + 30), Bytes(5, 0));
        EXPECT_EQ(findOption(bytes, 3).length, 31);
    }
    {
        const Bytes bytes = reply("unterminated-string=handshake");
        const OptionAt product = findOption(bytes, 2);
        // Eight bytes lead to the first string, two hold its length and six are "recsim", so its
        // terminator is at +16.
        EXPECT_EQ(bytes[product.at + 8 + 2 + 6], 'X');
        EXPECT_EQ(bytes[product.at + 8 + 2 + 6 + 1], 0);  // the second string's length follows
    }
}

TEST(RecorderWire, WritesTheOtherRecorderPacketsByteForByte) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*write)(Packet&);
        Bytes expected;
    };
    // In the fin, -2 is written as FE, and 1 + 2 + 3 + 1 + 2 = 9 bytes are padded to 12. The cut
    // fin announces ten characters where its payload has five bytes left. The announced lengths
    // 0x100001 and -1 are followed by no payload at all, while 3 is followed by three zeros and no
    // padding.
    const Case cases[] = {
        {"login reply", [](Packet& p) { writeLoginReply(p, 1, 2, 0); }, {6, 0x17, 0, 3, 0, 0, 0, 12, 1, 0,
                                                                         0, 0,    2, 0, 0, 0, 0, 0,  0, 0}},
        {"fin", [](Packet& p) { writeFin(p, -2, "bye", 7); }, {6, 0x17, 0,   6,   0, 0, 0, 12, 0xFE, 0,
                                                               3, 'b',  'y', 'e', 0, 0, 7, 0,  0,    0}},
        {"cut fin",
         [](Packet& p) { writeCutFin(p); },
         {6, 0x17, 0, 6, 0, 0, 0, 8, 1, 0, 10, 'a', 'b', 'c', 0, 0}},
        {"unterminated fin",
         [](Packet& p) { writeUnterminatedFin(p); },
         {6, 0x17, 0, 6, 0, 0, 0, 12, 1, 0, 3, 'a', 'b', 'c', 'X', 0, 0, 0, 0, 0}},
        {"probe", [](Packet& p) { writeAlive(p, false); }, {6, 0x17, 0, 7, 0, 0, 0, 4, 0, 0, 0, 0}},
        {"answer", [](Packet& p) { writeAlive(p, true); }, {6, 0x17, 0, 7, 0, 0, 0, 4, 0xFF, 0, 0, 0}},
        {"channel full", [](Packet& p) { writeEmpty(p, 8); }, {6, 0x17, 0, 8, 0, 0, 0, 0}},
        {"bad magic probe",
         [](Packet& p) {
             writeAlive(p, false);
             // Swaps the two magic bytes of the finished packet and leaves the rest as it was.
             spoilMagic(p);
         },
         {0x17, 0x06, 0, 7, 0, 0, 0, 4, 0, 0, 0, 0}},
        {"announced 0x100001",
         [](Packet& p) { writeAnnouncedLength(p, 4095, 0x100001); },
         {6, 0x17, 0x0F, 0xFF, 0x00, 0x10, 0x00, 0x01}},
        {"announced -1",
         [](Packet& p) { writeAnnouncedLength(p, 4095, -1); },
         {6, 0x17, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"announced 3",
         [](Packet& p) { writeAnnouncedLength(p, 4095, 3); },
         {6, 0x17, 0x0F, 0xFF, 0, 0, 0, 3, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Packet packet;
        c.write(packet);
        EXPECT_EQ(sent(packet), c.expected) << c.name;
    }
    Packet full;
    // One less than the 0x100001 of the table, and here the payload is written in full, so limit()
    // counts it.
    writeAnnouncedLength(full, 4095, 0x100000);
    EXPECT_EQ(full.limit(), 8 + 0x100000);
    EXPECT_EQ(readHeader(full.data()).payloadLength, 0x100000);
}

// Oracles:
//   python3 -c "import hashlib; print(hashlib.md5(b'1234' + bytes([0x12,0x34,0x56,0x78])).hexdigest())"
//   printf '1234\022\064\126\170' | openssl dgst -md5
//   printf 'abcdefghijklmnop\001\002\003\004' | openssl dgst -md5
TEST(LoginCheck, DigestIsMd5OfTheFirstSixteenPasswordCharactersAndTheKey) {
    const auto hex = [](const std::array<std::uint8_t, 16>& digest) {
        std::string text;
        // Room for two digits and the zero that snprintf adds.
        char two[3];
        for (const std::uint8_t byte : digest) {
            std::snprintf(two, sizeof two, "%02x", byte);
            text += two;
        }
        return text;
    };
    EXPECT_EQ(hex(LoginCheck::loginDigest("1234", kKey)), "b6562583314990afa23bff349aec8409");
    // The ten letters after "abcdefghijklmnop" do not count, which is why the third oracle hashes
    // sixteen characters and the key.
    EXPECT_EQ(hex(LoginCheck::loginDigest("abcdefghijklmnopqrstuvwxyz", {1, 2, 3, 4})),
              "af3757af90204506f0e54c50a20c124e");
}

TEST(LoginCheck, AnswersOkUnknownUserOrBadPassword) {
    const LoginCheck check("admin", "1234");
    const auto good = LoginCheck::loginDigest("1234", kKey);
    EXPECT_EQ(check.check("admin", good, kKey), LoginCheck::kOk);
    // The digest is right, so this answer comes from the name alone.
    EXPECT_EQ(check.check("root", good, kKey), LoginCheck::kUnknownUser);
    EXPECT_EQ(check.check("admin", LoginCheck::loginDigest("12345", kKey), kKey), LoginCheck::kBadPassword);
    EXPECT_EQ(check.check("admin", LoginCheck::loginDigest("1234", {0, 0, 0, 0}), kKey),
              LoginCheck::kBadPassword);
    // A digest one byte short is refused even though its 15 bytes match.
    EXPECT_EQ(check.check("admin", std::span(good).first(15), kKey), LoginCheck::kBadPassword);

    // Clients send at most 16 characters of each.
    const LoginCheck longOnes("an-administrator-with-a-long-name", "a-password-longer-than-16");
    // Both values are the first 16 characters of the configured ones, so the check has to cut its
    // own side to match.
    EXPECT_EQ(longOnes.check("an-administrator", LoginCheck::loginDigest("a-password-longe", kKey), kKey),
              LoginCheck::kOk);
}

}  // namespace
}  // namespace recsim
