/*
 * Runs simulated recorders on real sockets and talks to them as a client would, comparing what
 * arrives on the wire with what the simulator records about itself. A test calls start() first,
 * then bends a recorder's behaviour with setScenario(), drives it through RawClient, and reads the
 * result from the socket or from the counts, sessions and transcripts. The recorder works
 * concurrently with the test, so checks wait on a condition where the record may lag behind the
 * socket. A marker packet sent after the interesting one proves that nothing came in between,
 * since a connection's packets are handled in order.
 */
#include "tools/recsim/Simulator.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "tests/tools/RawClient.h"

namespace recsim {
namespace {

using testing::Bytes;
using testing::RawClient;
using testing::RawPacket;
using namespace std::chrono_literals;

// Upper limit for the waits on a condition, not a delay that the tests rely on: an expectation
// fails when its condition is still false after this time.
constexpr auto kWait = 10s;

// The fixture starts nothing by itself, because the tests need different recorder counts, options
// and ports.
class SimulatorTest : public ::testing::Test {
protected:
    // The recorders argument overwrites options.recorders, so a count set in the options alone has
    // no effect here.
    void start(int recorders = 1, SimulatorOptions options = {}) {
        options.recorders = recorders;
        _simulator = std::make_unique<Simulator>(std::move(options));
        _simulator->start();
    }
    // Valid only after start(); before that the pointer is null.
    Simulator& sim() { return *_simulator; }

    // A client logged in to recorder 0's live port with the default account.
    std::unique_ptr<RawClient> loggedIn(int recorder = 0, PortKind port = PortKind::kLive) {
        auto client = std::make_unique<RawClient>(sim().port(recorder, port));
        const auto outcome = client->logIn("admin", "1234");
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. A failed login is therefore reported with the transcript, and the
        // caller still gets the client.
        EXPECT_TRUE(outcome && outcome->loginReply.payload.at(0) == 1) << sim().transcriptText(recorder);
        return client;
    }

    // Waits until the recorder's transcripts show a packet of the type in the direction.
    bool seen(int recorder, Direction direction, std::uint16_t type, int times = 1) {
        // Compares with >= so that further packets arriving between two looks cannot make the wait
        // miss its moment. The count covers the whole recorder, not one connection.
        return sim().waitUntil([&] { return sim().count(recorder, direction, type) >= times; }, kWait);
    }

    // Lives until the fixture is destroyed, so it outlasts the clients that a test holds as
    // locals.
    std::unique_ptr<Simulator> _simulator;
};

TEST_F(SimulatorTest, ServesThreeConsecutivePortsPerRecorder) {
    start(4);
    for (int i = 0; i < 4; ++i) {
        const std::uint16_t live = sim().livePort(i);
        ASSERT_NE(live, 0);
        EXPECT_EQ(sim().playbackPort(i), live + 1);
        EXPECT_EQ(sim().setupPort(i), live + 2);
        EXPECT_EQ(sim().port(i, PortKind::kSetup), live + 2);
    }
    // With four recorders the valid indexes are 0 to 3; both ends of the range are tried, 4 here
    // and -1 below.
    EXPECT_THROW(sim().livePort(4), SimulatorException);
    EXPECT_THROW(sim().setScenario(-1, "silence"), SimulatorException);
}

TEST_F(SimulatorTest, FixedBasePortUsesItAndATakenPortFailsTheStart) {
    std::uint16_t base = 0;
    {
        // Started without a base port, only to learn a block of ports that can be bound. The inner
        // scope destroys it, which frees the block before the simulator with the fixed base asks
        // for it.
        Simulator finder(1);
        finder.start();
        base = finder.livePort(0);
    }
    SimulatorOptions options;
    options.basePort = base;
    Simulator fixed(options);
    fixed.start();
    EXPECT_EQ(fixed.livePort(0), base);
    EXPECT_EQ(fixed.setupPort(0), base + 2);

    SimulatorOptions clash;
    // One above the base is the playback port of the running simulator. The new block base+1 to
    // base+3 thus overlaps the taken one in two ports, although its own live port number differs.
    clash.basePort = static_cast<std::uint16_t>(base + 1);
    Simulator second(clash);
    EXPECT_THROW(second.start(), SimulatorException);
    // A failed start leaves the live port at 0, not at the requested base.
    EXPECT_EQ(second.livePort(0), 0);
}

TEST_F(SimulatorTest, WellBehavedRecorderOffersThePortsProfileAndLogsTheClientIn) {
    start();
    // Keeps the three clients connected to the end of the test, so that the final count can see
    // all of them at once.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const PortKind port : {PortKind::kLive, PortKind::kPlayback, PortKind::kSetup}) {
        clients.push_back(std::make_unique<RawClient>(sim().port(0, port)));
        const auto outcome = clients.back()->logIn("admin", "1234");
        ASSERT_TRUE(outcome) << sim().transcriptText(0);
        const auto& reply = outcome->reply;
        EXPECT_EQ(reply.name, "QBNP");
        EXPECT_EQ(reply.version, 1);
        EXPECT_EQ(reply.compatible, 0);
        std::vector<int> ids;
        for (const auto& [id, value] : reply.options) {
            ids.push_back(id);
        }
        // Pins the order of the options as well as their presence, as the ids are collected in the
        // order of the reply.
        EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 13}));
        // The second byte is the enumerator's value plus one, so it tells the three ports apart.
        // The size fits a count byte and three bytes for each entry: one entry gives these 4
        // bytes, and the 20 entries asked for by profile-count=20 give 1 + 20 * 3 = 61.
        EXPECT_EQ(*reply.find(1), (Bytes{1, static_cast<std::uint8_t>(static_cast<int>(port) + 1), 1, 0xFF}));
        // The number starts at offset 1, behind a leading byte of the option.
        EXPECT_EQ(testing::be32(*reply.find(2), 1), kDefaultProductCode);
        // If the default were 204, the product=204 case of the switches test would pass even with
        // a switch that did nothing.
        EXPECT_NE(kDefaultProductCode, 204u);
        EXPECT_EQ(reply.find(13)->size(), 0u);

        const Bytes& login = outcome->loginReply.payload;
        // One byte of login code and a 32-bit big-endian word at offset 1 are what the checks
        // below read from these 12 bytes.
        ASSERT_EQ(login.size(), 12u);
        EXPECT_EQ(login[0], 1);
        EXPECT_EQ(testing::be32(login, 1) & 2u, 2u);  // PTZ support
    }
    // Waits instead of comparing at once, because a client may hold its login reply before the
    // recorder has updated its own count.
    EXPECT_TRUE(sim().waitUntil([&] { return sim().loggedInConnections(0) == 3; }, kWait));
}

TEST_F(SimulatorTest, EachConnectionGetsItsOwnKey) {
    start();
    RawClient first(sim().livePort(0));
    RawClient second(sim().livePort(0));
    // Both connections exist before either says hello, so the two keys belong to connections that
    // are open side by side.
    ASSERT_TRUE(first.send(testing::kClientHello));
    ASSERT_TRUE(second.send(testing::kClientHello));
    const auto a = first.receive();
    const auto b = second.receive();
    ASSERT_TRUE(a && b);
    // Two equal random 4-byte keys would happen once in 2^32 runs.
    EXPECT_NE(testing::splitReply(a->payload).key(), testing::splitReply(b->payload).key());
}

TEST_F(SimulatorTest, LoginCodesFollowTheCheckOrTheSwitch) {
    start();
    struct Case {
        // Null leaves the recorder to its own check; otherwise the text goes to setScenario().
        const char* switches;  // nullptr: none
        const char* user;
        const char* password;
        int code;
    };
    // Without a switch the recorder decides: 1 for the right account, 3 for an unknown user, 4 for
    // a wrong password. The switch overrules that check both ways: right credentials can be
    // refused with any listed code, and the last row is accepted with a wrong password.
    const Case cases[] = {
        {nullptr, "admin", "1234", 1},         {nullptr, "root", "1234", 3},
        {nullptr, "admin", "12345", 4},        {"login-code=0", "admin", "1234", 0},
        {"login-code=2", "admin", "1234", 2},  {"login-code=3", "admin", "1234", 3},
        {"login-code=4", "admin", "1234", 4},  {"login-code=5", "admin", "1234", 5},
        {"login-code=1", "admin", "wrong", 1},
    };
    for (const Case& c : cases) {
        // The scenario belongs to the recorder and outlives a connection, so each row has to drop
        // the previous one's switches first.
        sim().clearScenario(0);
        if (c.switches != nullptr) {
            sim().setScenario(0, c.switches);
        }
        RawClient client(sim().livePort(0));
        const auto outcome = client.logIn(c.user, c.password);
        ASSERT_TRUE(outcome) << (c.switches ? c.switches : c.user);
        EXPECT_EQ(outcome->loginReply.payload.at(0), c.code) << (c.switches ? c.switches : c.user);
    }
}

TEST_F(SimulatorTest, HandshakeSwitchesBendTheReply) {
    start();
    struct Case {
        const char* switches;
        // Takes the raw packet, not the split reply, because the channel-full row has no payload
        // to split and the bad-magic row looks at the header.
        std::function<void(const RawPacket&)> check;
    };
    // Each row tests the first packet after the hello. Switches in one text are separated by
    // commas and act together, as in the row that drops option 5 and changes the product code.
    const Case cases[] = {
        {"protocol-name=QBNX",
         [](const RawPacket& p) { EXPECT_EQ(testing::splitReply(p.payload).name, "QBNX"); }},
        {"version=2",
         [](const RawPacket& p) {
             // A different version alone leaves the compatible byte at 0; it takes compatible=yes
             // to turn it into 0xFF.
             EXPECT_EQ(testing::splitReply(p.payload).version, 2);
             EXPECT_EQ(testing::splitReply(p.payload).compatible, 0);
         }},
        {"version=2,compatible=yes",
         [](const RawPacket& p) { EXPECT_EQ(testing::splitReply(p.payload).compatible, 0xFF); }},
        {"channel-full",
         [](const RawPacket& p) {
             // The refusal replaces the usual type 1 reply and consists of the header alone.
             EXPECT_EQ(p.type, 8);
             EXPECT_EQ(p.length, 0u);
         }},
        {"profile-count=20",
         [](const RawPacket& p) { EXPECT_EQ(testing::splitReply(p.payload).find(1)->size(), 61u); }},
        {"no-option=4",
         [](const RawPacket& p) { EXPECT_EQ(testing::splitReply(p.payload).find(4), nullptr); }},
        {"no-option=5,product=204",
         [](const RawPacket& p) {
             const auto reply = testing::splitReply(p.payload);
             EXPECT_EQ(reply.find(5), nullptr);
             EXPECT_EQ(testing::be32(*reply.find(2), 1), 204u);
         }},
        {"no-option=13",
         [](const RawPacket& p) { EXPECT_EQ(testing::splitReply(p.payload).find(13), nullptr); }},
        {"bad-magic=handshake",
         [](const RawPacket& p) {
             // The regular magic 0x0617 with its two bytes swapped; the type stays that of an
             // ordinary reply.
             EXPECT_EQ(p.magic, 0x1706);
             EXPECT_EQ(p.type, 1);
         }},
    };
    for (const Case& c : cases) {
        sim().clearScenario(0);
        sim().setScenario(0, c.switches);
        RawClient client(sim().livePort(0));
        ASSERT_TRUE(client.send(testing::kClientHello));
        const auto reply = client.receive();
        ASSERT_TRUE(reply) << c.switches;
        // The expectations sit in lambdas shared by no other row, and the trace adds the row's
        // switches to their failure messages.
        SCOPED_TRACE(c.switches);
        c.check(*reply);
    }
}

TEST_F(SimulatorTest, WithoutOptionFourTheLoginUsesTheZeroKey) {
    start();
    sim().setScenario(0, "no-option=4");
    RawClient client(sim().livePort(0));
    const auto outcome = client.logIn("admin", "1234");  // splitReply's key is zero without option 4
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->loginReply.payload.at(0), 1);
}

TEST_F(SimulatorTest, AfterLoginSwitchesSendTheirPacketsInOrder) {
    start();
    struct Case {
        const char* switches;
        std::uint16_t magic;
        std::uint16_t type;
        // The length in the header, kept apart from the payload because some rows announce bytes
        // that are never sent.
        std::uint32_t announced;
        Bytes payload;
    };
    // At 0x100000 the whole 1 MiB arrives; one byte more, or -1 seen as 0xFFFFFFFF, arrives as a
    // bare header with the marker right behind it. The type 6 rows hold a code byte, a two-byte
    // length, the text, a zero and a two-byte number, padded to a multiple of four: "bye" takes 1
    // + 2 + 3 + 1 + 2 = 9 bytes, so 12. The cut one announces 10 characters but has only 5 bytes
    // after the length, and the unterminated one has X where the zero belongs.
    const Case cases[] = {
        {"payload-length=0x100000", 0x0617, 4095, 0x100000, Bytes(0x100000, 0)},
        {"payload-length=0x100001", 0x0617, 4095, 0x100001, {}},
        {"payload-length=-1", 0x0617, 4095, 0xFFFFFFFF, {}},
        {"bad-magic", 0x1706, 7, 4, {0, 0, 0, 0}},
        {"cut-fin", 0x0617, 6, 8, {1, 0, 10, 'a', 'b', 'c', 0, 0}},
        {"unterminated-string", 0x0617, 6, 12, {1, 0, 3, 'a', 'b', 'c', 'X', 0, 0, 0, 0, 0}},
        {"fin=5:bye:7", 0x0617, 6, 12, {5, 0, 3, 'b', 'y', 'e', 0, 0, 7, 0, 0, 0}},
        {"unknown-type=300", 0x0617, 300, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        sim().clearScenario(0);
        // A marker packet after the one under test shows that nothing else came in between.
        sim().setScenario(0, std::string(c.switches) + ",unknown-type=777");
        // Logs in only after the scenario is set, because the login is what sets these packets
        // off.
        auto client = loggedIn();
        const auto packet = client->receive();
        ASSERT_TRUE(packet);
        EXPECT_EQ(packet->magic, c.magic);
        EXPECT_EQ(packet->type, c.type);
        EXPECT_EQ(packet->length, c.announced);
        EXPECT_EQ(packet->payload, c.payload);
        // In the last row the same switch stands twice, with 300 and then 777: both packets go
        // out, in the order written.
        const auto marker = client->receive();
        ASSERT_TRUE(marker);
        EXPECT_EQ(marker->type, 777);
    }
}

TEST_F(SimulatorTest, RecordsEveryTypeNineAndAnswersProbes) {
    start();
    auto client = loggedIn();
    // The payload is a big-endian type number: 0x012C is 300, and 0x0FFF in the next packet is
    // 4095.
    ASSERT_TRUE(client->send(testing::packetBytes(9, {0x01, 0x2C})));
    ASSERT_TRUE(client->send(testing::packetBytes(9, {0x0F, 0xFF})));
    ASSERT_TRUE(client->send(testing::packetBytes(7, {0xFF})));  // an answer: not answered
    ASSERT_TRUE(client->send(testing::packetBytes(7, {})));      // empty: not answered
    ASSERT_TRUE(client->send(testing::packetBytes(7, {0x00})));  // a probe
    const auto answer = client->receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, 7);
    // A leading 0xFF marks an answer and 0 a probe; the one meaningful byte is padded to four.
    EXPECT_EQ(answer->payload, (Bytes{0xFF, 0, 0, 0}));
    // The recorder handles packets in order, so an answer to either of the first two would be
    // recorded before the answer to the probe.
    EXPECT_TRUE(seen(0, Direction::kOut, 7));
    // All three type 7 packets are recorded as received, also the two that got no answer. The wait
    // just before makes the outgoing count of 1 reliable.
    EXPECT_EQ(sim().count(0, Direction::kIn, 7), 3);
    EXPECT_EQ(sim().count(0, Direction::kOut, 7), 1);
    EXPECT_EQ(sim().unsupportedTypes(0), (std::vector<std::uint16_t>{300, 4095}));
}

TEST_F(SimulatorTest, SendsFinAndProbesOnRequestToLoggedInConnectionsOnly) {
    start(2);
    RawClient waiting(sim().livePort(0));  // connected, never logged in
    auto client = loggedIn();
    // The return value is the number of connections reached; nobody is logged in to recorder 1.
    EXPECT_EQ(sim().sendFin(1, 1, "x", 1), 0);
    EXPECT_EQ(sim().sendProbe(0), 1) << sim().transcriptText(0);
    // The arguments are chosen to show the encoding: -7 becomes the byte 0xF9, and 513 is 0x0201,
    // whose two bytes differ and so reveal their order.
    EXPECT_EQ(sim().sendFin(0, -7, "maintenance", 513), 1);
    const auto probe = client->receive();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->type, 7);
    EXPECT_EQ(probe->payload.at(0), 0);
    const auto fin = client->receive();
    ASSERT_TRUE(fin);
    EXPECT_EQ(fin->type, 6);
    // The code byte, then the text length 11 as two big-endian bytes.
    Bytes expected = {0xF9, 0, 11};
    const std::string text = "maintenance";
    expected.insert(expected.end(), text.begin(), text.end());
    // The text's terminating zero, 513 as two bytes, and three bytes of padding: 1 + 2 + 11 + 1 +
    // 2 = 17, rounded up to 20.
    expected.insert(expected.end(), {0, 0x02, 0x01, 0, 0, 0});  // 17 bytes, padded to 20
    EXPECT_EQ(fin->payload, expected);
    // The counts of 1 above already leave this connection out; its socket must agree.
    EXPECT_TRUE(waiting.nothingPending());
}

TEST_F(SimulatorTest, ProbesOnItsOwnWhenAsked) {
    start();
    sim().setScenario(0, "probe-every=0.02");
    auto client = loggedIn();
    // A second probe shows that the switch repeats, and that it does so although the client never
    // answered the first.
    for (int i = 0; i < 2; ++i) {
        const auto probe = client->receive();
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->type, 7);
        EXPECT_EQ(probe->payload.at(0), 0);
    }
}

TEST_F(SimulatorTest, SilenceStopsEverySendUntilCleared) {
    start();
    auto client = loggedIn();
    // Set after the login, so the switch has to reach a connection that is already open.
    sim().setScenario(0, "silence");
    ASSERT_TRUE(client->send(testing::packetBytes(7, {0x00})));
    // Type 500 serves as a marker here: it needs no answer but is recorded on arrival.
    ASSERT_TRUE(client->send(testing::packetBytes(500)));
    // The recorder handles a connection's packets in order: once 500 is recorded, an answer to
    // the probe would already be in our socket.
    ASSERT_TRUE(seen(0, Direction::kIn, 500));
    EXPECT_TRUE(client->nothingPending());
    EXPECT_EQ(sim().sendFin(0, 1, "forced", 0), 1);  // explicit requests still go out
    // Takes the forced packet off the socket, so that the next receive() returns the answer to the
    // probe sent after the clearing.
    ASSERT_TRUE(client->receive());

    sim().clearScenario(0);
    ASSERT_TRUE(client->send(testing::packetBytes(7, {0x00})));
    const auto answer = client->receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, 7);
}

TEST_F(SimulatorTest, SilenceAfterLoginStillSendsTheLoginReply) {
    start();
    // With the value 0 the silence begins once the login is done, which is why loggedIn() still
    // succeeds with the switch already in force.
    sim().setScenario(0, "silence=0");
    auto client = loggedIn();
    ASSERT_TRUE(client->send(testing::packetBytes(7, {0x00})));
    ASSERT_TRUE(client->send(testing::packetBytes(500)));
    ASSERT_TRUE(seen(0, Direction::kIn, 500));
    EXPECT_TRUE(client->nothingPending());
    // Confirms from the recorder's own records what the empty socket suggests: the answer was not
    // even attempted.
    EXPECT_EQ(sim().count(0, Direction::kOut, 7), 0);
}

TEST_F(SimulatorTest, ClosesOrResetsAfterTheLogin) {
    start();
    sim().setScenario(0, "close-after=0");
    {
        auto client = loggedIn();
        // 0 stands for an orderly end of the stream; the reset below shows up as ECONNRESET
        // instead.
        EXPECT_EQ(client->waitForClose(), 0);
    }
    // Removes close-after, which could otherwise end the next connection before the reset does.
    sim().clearScenario(0);
    sim().setScenario(0, "reset-after=0");
    {
        auto client = loggedIn();
        EXPECT_EQ(client->waitForClose(), ECONNRESET);
    }
    EXPECT_TRUE(sim().waitUntil([&] { return sim().openConnections(0) == 0; }, kWait));
}

TEST_F(SimulatorTest, SlowReaderLetsTheClientsSendBufferFillAndStillSeesItsClose) {
    start();
    sim().setScenario(0, "slow-reader");
    // The login still goes through under this switch; it is the packets after it that stay unread.
    auto client = loggedIn();
    // Eight header bytes and 65528 payload bytes make 64 KiB, so the 1024 rounds below come to 64
    // MiB.
    const Bytes chunk = testing::packetBytes(500, Bytes(65536 - 8, 0));
    bool blocked = false;
    for (int i = 0; i < 1024 && !blocked; ++i) {  // at most 64 MiB
        // MSG_DONTWAIT turns a full send buffer into EAGAIN instead of hanging the test, and
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would kill the
        // process.
        const ssize_t sent = ::send(client->fd(), chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        blocked = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        // A partial send counts as progress. The next chunk then starts in the middle of a packet,
        // which does not matter as nobody reads the bytes.
        ASSERT_TRUE(sent > 0 || blocked) << std::strerror(errno);
    }
    EXPECT_TRUE(blocked);
    // The kernels' buffers took the bytes, but the recorder has not read a single packet of them.
    EXPECT_EQ(sim().count(0, Direction::kIn, 500), 0);
    // A plain close would wait behind the unread bytes for a window that never opens; a reset
    // reaches the recorder at once.
    const linger abortive{1, 0};
    ::setsockopt(client->fd(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    client->close();
    EXPECT_TRUE(sim().waitUntil([&] { return sim().openConnections(0) == 0; }, kWait));
}

TEST_F(SimulatorTest, MalformedClientBytesEndOnlyThatConnection) {
    start(2);
    // Logged in to the other recorder, to show at the end that the broken connections on recorder
    // 0 left it alone.
    auto healthy = loggedIn(1);
    struct Case {
        const char* name;
        Bytes bytes;
        bool afterLogin;
    };
    Bytes badUser;
    testing::appendString(badUser, "admin");
    // Overwrites the last byte of the appended string, the place of its terminator, and leaves the
    // rest of the name intact.
    badUser[badUser.size() - 1] = 'X';
    // Bytes after the name, so that the payload does not simply stop at the damaged string.
    badUser.insert(badUser.end(), 17, 0);
    // 0x00100001 is one byte above the 1 MiB limit, and 0xFFFFFFFC is -4 as a signed number. An
    // empty type 9 lacks the two-byte number it should carry and ends the connection, whereas an
    // empty type 7 is merely left unanswered.
    const Case cases[] = {
        {"bad magic", {0x17, 0x06, 0, 7, 0, 0, 0, 0}, true},
        {"payload above 1 MiB", {0x06, 0x17, 0, 7, 0x00, 0x10, 0x00, 0x01}, true},
        {"negative payload", {0x06, 0x17, 0, 7, 0xFF, 0xFF, 0xFF, 0xFC}, true},
        {"other type first", testing::packetBytes(2, {0, 0, 0, 0}), false},
        {"unknown protocol", {0x06, 0x17, 0, 1, 0, 0, 0, 8, 'X', 'B', 'N', 'P', 1, 0, 1, 1}, false},
        {"unterminated user", testing::packetBytes(2, badUser), false},
        {"cut type 9", testing::packetBytes(9, {}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<RawClient> client;
        if (c.afterLogin) {
            client = loggedIn();
        } else {
            client = std::make_unique<RawClient>(sim().livePort(0));
            // This row needs the hello and its reply first. Sent as the opening packet, its type 2
            // would be refused for its type alone, as in the "other type first" row, and the name
            // would never be looked at.
            if (std::string_view(c.name) == "unterminated user") {
                ASSERT_TRUE(client->send(testing::kClientHello));
                ASSERT_TRUE(client->receive());
            }
        }
        ASSERT_TRUE(client->send(c.bytes));
        // The recorder ends the stream in order, without a reset.
        EXPECT_EQ(client->waitForClose(), 0);
    }
    ASSERT_TRUE(healthy->send(testing::packetBytes(7, {0x00})));
    const auto answer = healthy->receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, 7);
    EXPECT_EQ(sim().loggedInConnections(1), 1);
}

TEST_F(SimulatorTest, TranscriptsShowBothDirectionsButNoSecrets) {
    SimulatorOptions options;
    options.user = "viewer";
    options.password = "Sekr3t-Passw0rd";
    // Guards lines, because the trace callback can run on other threads than the test's.
    std::mutex traced;
    std::vector<std::string> lines;
    options.trace = [&](std::string_view line) {
        std::lock_guard lock(traced);
        lines.emplace_back(line);
    };
    start(1, options);
    {
        RawClient client(sim().livePort(0));
        const auto outcome = client.logIn("viewer", "Sekr3t-Passw0rd");
        ASSERT_TRUE(outcome);
        ASSERT_EQ(outcome->loginReply.payload.at(0), 1);
        const auto key = outcome->reply.key();
        ASSERT_TRUE(client.send(testing::packetBytes(7, {0x00})));
        ASSERT_TRUE(client.receive());
        client.close();
        // Once the connection counts as closed its transcript is complete, so the text and the
        // records read below no longer change.
        ASSERT_TRUE(sim().waitUntil([&] { return sim().openConnections(0) == 0; }, kWait));

        const std::string text = sim().transcriptText(0);
        // Searching for the beginning of the password also catches a text that prints only part of
        // it.
        EXPECT_EQ(text.find("Sekr3t"), std::string::npos) << text;
        // The masks have to be present as well: a transcript that left the fields out would pass
        // the searches for the secrets just as well.
        EXPECT_NE(text.find("digest ***"), std::string::npos) << text;
        EXPECT_NE(text.find("key ***"), std::string::npos) << text;
        // Four key bytes as eight hex digits, and the terminating zero.
        char keyHex[9];
        std::snprintf(keyHex, sizeof keyHex, "%02x%02x%02x%02x", key[0], key[1], key[2], key[3]);
        EXPECT_EQ(text.find(keyHex), std::string::npos);
    }
    const auto records = sim().connections(0);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].open);
    EXPECT_TRUE(records[0].loggedIn);
    std::vector<std::pair<Direction, int>> seenTypes;
    for (const TranscriptEntry& entry : records[0].entries) {
        // Event entries describe no packet, so they stay out of the comparison of packet types.
        if (entry.direction != Direction::kEvent) {
            seenTypes.emplace_back(entry.direction, entry.type);
        }
    }
    // The whole conversation: hello and reply are type 1 each, the login is type 2 with its answer
    // type 3, then the probe and its answer.
    const std::vector<std::pair<Direction, int>> expected = {{Direction::kIn, 1}, {Direction::kOut, 1},
                                                             {Direction::kIn, 2}, {Direction::kOut, 3},
                                                             {Direction::kIn, 7}, {Direction::kOut, 7}};
    EXPECT_EQ(seenTypes, expected);
    for (std::size_t i = 1; i < records[0].entries.size(); ++i) {
        // Equal times are allowed, since two entries can fall into the same clock tick.
        EXPECT_LE(records[0].entries[i - 1].time, records[0].entries[i].time);
    }
    std::lock_guard lock(traced);
    // The trace got one line for each transcript entry; this works as a plain count because there
    // was only one connection.
    EXPECT_EQ(lines.size(), records[0].entries.size());
}

// A service plugged in above the common layer: answers type 300 with type 301.
class EchoService : public IService {
public:
    // Returns false for a packet the service does not take. For type 300 it passes on the result
    // of the send.
    bool handle(IServiceLink& link, network::Packet& packet) override {
        if (packet.type() != 300) {
            return false;
        }
        // begin() and finish() with nothing between them make a packet with an empty payload.
        network::Packet reply;
        reply.begin(301);
        reply.finish();
        // The note ends up behind the received packet in the transcript, as "type 300 length 0:
        // echoed".
        link.note("echoed");
        return link.send(reply);
    }
};

TEST_F(SimulatorTest, HandsOtherPacketsToThePortsServiceOrIgnoresThem) {
    SimulatorOptions options;
    // The factory is asked by recorder and port kind, and may return null for a port that gets no
    // service.
    options.services = [](int, PortKind port) -> std::unique_ptr<IService> {
        return port == PortKind::kLive ? std::make_unique<EchoService>() : nullptr;
    };
    start(1, options);
    auto live = loggedIn(0, PortKind::kLive);
    ASSERT_TRUE(live->send(testing::packetBytes(300)));
    const auto echoed = live->receive();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->type, 301);

    auto setup = loggedIn(0, PortKind::kSetup);
    ASSERT_TRUE(setup->send(testing::packetBytes(300)));
    ASSERT_TRUE(setup->send(testing::packetBytes(7, {0})));
    const auto next = setup->receive();  // the probe's answer: 300 was ignored
    ASSERT_TRUE(next);
    EXPECT_EQ(next->type, 7);
    // Both connections belong to recorder 0, so one transcript text holds the echoed and the
    // ignored packet.
    const std::string text = sim().transcriptText(0);
    EXPECT_NE(text.find("type 300 length 0: echoed"), std::string::npos) << text;
    EXPECT_NE(text.find("type 300 length 0: ignored"), std::string::npos) << text;
}

TEST_F(SimulatorTest, SessionsAreCountedPerRecorderAndPortOnlyWhenTheLoginPassed) {
    start(2);
    auto live = loggedIn(0, PortKind::kLive);
    auto second = loggedIn(0, PortKind::kLive);
    auto playback = loggedIn(1, PortKind::kPlayback);
    // A refused login and a connection that never logs in are no sessions.
    RawClient refused(sim().livePort(0));
    // The right user with a wrong password, refused with code 4; the live count of recorder 0 must
    // stay at 2.
    const auto outcome = refused.logIn("admin", "wrong");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->loginReply.payload.at(0), 4);
    RawClient idle(sim().livePort(1));
    // The playback client and the idle one. Without this wait the idle connection might not be
    // accepted yet, and the zero for recorder 1's live port would prove nothing.
    ASSERT_TRUE(sim().waitUntil([&] { return sim().openConnections(1) == 2; }, kWait));

    // The first number counts the sessions so far, the second those still open: after one of the
    // two closes, {2, 2} turns into {2, 1}.
    EXPECT_EQ(sim().sessions(0, PortKind::kLive), (SessionCount{2, 2}));
    EXPECT_EQ(sim().sessions(0, PortKind::kPlayback), (SessionCount{0, 0}));
    EXPECT_EQ(sim().sessions(1, PortKind::kPlayback), (SessionCount{1, 1}));
    EXPECT_EQ(sim().sessions(1, PortKind::kLive), (SessionCount{0, 0}));
    EXPECT_EQ(sim().sessions(1, PortKind::kSetup), (SessionCount{0, 0}));

    // A closed session stays counted, no longer open.
    second.reset();
    EXPECT_TRUE(sim().waitUntil(
        [&] {
            return sim().sessions(0, PortKind::kLive) == SessionCount{2, 1};
        },
        kWait));
    EXPECT_THROW(sim().sessions(2, PortKind::kLive), SimulatorException);
}

TEST_F(SimulatorTest, ManyClientsLogInAtOnceAcrossRecorders) {
    constexpr int kRecorders = 16;
    start(kRecorders);
    std::atomic<int> ok{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kRecorders; ++i) {
        for (const PortKind port : {PortKind::kLive, PortKind::kPlayback, PortKind::kSetup}) {
            // The recorder and port are copied because the loop variables move on while the thread
            // runs; what is captured by reference outlives the threads, which are joined below.
            clients.emplace_back([&, i, port] {
                RawClient client(sim().port(i, port));
                const auto outcome = client.logIn("admin", "1234");
                // The threads only count their successes, and the test checks the total once after
                // the joins. With 16 recorders of three ports each that total is 48.
                if (outcome && outcome->loginReply.payload.at(0) == 1) {
                    ++ok;
                }
                // Stay until every client is in, so that the counts below see them open.
                sim().waitUntil([&] { return ok.load() == 3 * kRecorders; }, kWait);
                client.send(testing::packetBytes(7, {0}));
                client.receive();
            });
        }
    }
    // Change scenarios of other recorders while the connections run.
    for (int round = 0; round < 50; ++round) {
        // The switch must send nothing of its own during the test: a probe is an outgoing type 7
        // too and would upset the exact count of 3 below. The 50 rounds visit recorders 0 and 1
        // four times and the others three times.
        sim().setScenario(round % kRecorders, "probe-every=60");
        sim().clearScenario(round % kRecorders);
        (void)sim().loggedInConnections(round % kRecorders);
    }
    for (auto& thread : clients) {
        thread.join();
    }
    EXPECT_EQ(ok.load(), 3 * kRecorders);
    for (int i = 0; i < kRecorders; ++i) {
        // A client may have read its answer before the recorder recorded sending it.
        EXPECT_TRUE(sim().waitUntil([&] { return sim().count(i, Direction::kOut, 7) == 3; }, kWait)) << i;
    }
    // After stop() the open counts are compared without a wait, so it must not return before the
    // connections are closed.
    sim().stop();
    for (int i = 0; i < kRecorders; ++i) {
        EXPECT_EQ(sim().openConnections(i), 0);
    }
}

TEST_F(SimulatorTest, StopClosesOpenConnectionsAndKeepsTheRecords) {
    start();
    auto client = loggedIn();
    // Affects only the connection opened next in its reading; stop() must also get past a
    // connection that is not being read.
    sim().setScenario(0, "slow-reader");
    auto slow = loggedIn();
    sim().stop();
    EXPECT_EQ(client->waitForClose(), 0);
    EXPECT_EQ(sim().openConnections(0), 0);
    // The records outlive both the connections and the stop.
    EXPECT_EQ(sim().connections(0).size(), 2u);
    sim().stop();  // a second stop does nothing
}

}  // namespace
}  // namespace recsim
