// peer.py's recorder mode against a client written out byte by byte: the independent python
// peer reads the client's golden type 1 and serves the login.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/tools/RawClient.h"

namespace recsim {
namespace {

using testing::Bytes;
using testing::ChildProcess;
using testing::RawClient;

// MD5("1234" followed by the key 12 34 56 78):
//   python3 -c "import hashlib; print(hashlib.md5(b'1234' + bytes([0x12,0x34,0x56,0x78])).hexdigest())"
//   printf '1234\022\064\126\170' | openssl dgst -md5
const Bytes kDigest = {0xb6, 0x56, 0x25, 0x83, 0x31, 0x49, 0x90, 0xaf,
                       0xa2, 0x3b, 0xff, 0x34, 0x9a, 0xec, 0x84, 0x09};

// Builds a type 2 packet. Each of the three fields has a two-byte length in front, high byte
// first: 5 for admin, 16 for the digest, 3 for md5. With the closing zero byte the payload is 31
// bytes long.
Bytes login(const Bytes& digest) {
    Bytes payload = {0x00, 0x05, 'a', 'd', 'm', 'i', 'n', 0x00, 0x10};
    payload.insert(payload.end(), digest.begin(), digest.end());
    payload.insert(payload.end(), {0x00, 0x03, 'm', 'd', '5', 0x00});
    return testing::packetBytes(2, payload);
}

TEST(PeerRecorder, ReadsTheGoldenHandshakeAndServesTheLogin) {
    // A fixed key makes the digest a constant that can be worked out beforehand. The two
    // connections match the two client blocks below, after which the peer exits by itself.
    ChildProcess peer({PYTHON3_EXECUTABLE, PEER_PY, "recorder", "--key", "12345678", "--connections", "2"},
                      {"TORVO_PASSWORD"});
    // The peer's first line carries the port, so it has to be read before any client can connect.
    // The number starts at offset 10, right after the word listening and its space.
    const auto listening = peer.readLine();
    ASSERT_TRUE(listening && listening->rfind("listening ", 0) == 0) << peer.readAll(1000);
    const auto port = static_cast<std::uint16_t>(std::stoi(listening->substr(10)));

    {
        // The inner scope ends this client before the second one connects, and the peer logs that
        // as closed by the client.
        RawClient client(port);
        ASSERT_TRUE(client.send(testing::kClientHello));
        const auto reply = client.receive();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->magic, 0x0617);
        EXPECT_EQ(reply->type, 1);
        EXPECT_EQ(reply->length % 4, 0u);
        const auto options = testing::splitReply(reply->payload);
        EXPECT_EQ(options.name, "QBNP");
        EXPECT_EQ(options.version, 1);
        // Stops the test if option 4 is absent, because the next line dereferences the result.
        ASSERT_NE(options.find(4), nullptr);
        EXPECT_EQ(*options.find(4), (Bytes{0x12, 0x34, 0x56, 0x78}));
        EXPECT_EQ(*options.find(1), (Bytes{1, 1, 1, 0xFF}));
        ASSERT_NE(options.find(13), nullptr);

        ASSERT_TRUE(client.send(login(kDigest)));
        const auto result = client.receive();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->type, 3);
        // The first byte is the outcome: 1 for this accepted login, 4 for the wrong digest in the
        // second connection.
        EXPECT_EQ(result->payload, (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));

        ASSERT_TRUE(client.send(testing::packetBytes(7, {0x00})));
        const auto answer = client.receive();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->type, 7);
        EXPECT_EQ(answer->payload, (Bytes{0xFF, 0, 0, 0}));
        // 0x01 0x2C is 300 with the high byte first, the number the peer reports as unsupported.
        // No answer is awaited.
        ASSERT_TRUE(client.send(testing::packetBytes(9, {0x01, 0x2C})));
    }
    {
        RawClient client(port);
        ASSERT_TRUE(client.send(testing::kClientHello));
        ASSERT_TRUE(client.receive());
        Bytes wrong = kDigest;
        // Flipping one bit turns 0xb6 into 0xb7, so the packet stays well formed and only the
        // digest is wrong.
        wrong[0] ^= 1;
        ASSERT_TRUE(client.send(login(wrong)));
        const auto result = client.receive();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->payload.at(0), 4);
    }

    // The text is collected before the exit status is checked, so a failing status can be shown
    // with it. It includes the listening line that was already read above.
    const std::string said = peer.readAll();
    EXPECT_EQ(peer.wait(), 0) << said;
    EXPECT_EQ(said, "listening " + std::to_string(port) +
                        "\n"
                        "hello name=QBNP version=1 compatible=no profiles=1,1 options=13:0\n"
                        "login ok user=admin method=md5\n"
                        "alive probe\n"
                        "unsupported 300\n"
                        "closed by the client\n"
                        "hello name=QBNP version=1 compatible=no profiles=1,1 options=13:0\n"
                        "login failed code 4 user=admin method=md5\n");
}

}  // namespace
}  // namespace recsim
