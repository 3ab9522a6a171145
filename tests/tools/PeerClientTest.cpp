// peer.py's client mode, an independent reader of the wire layout, against the in-process
// simulator.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tools/recsim/Simulator.h"

namespace recsim {
namespace {

using testing::runToEnd;

// Blocks until the python client has exited, then hands back its exit status and output. The extra
// arguments follow the port, so a test can append options such as --verbose.
testing::Finished peerClient(std::uint16_t port, const std::vector<std::string>& extra = {},
                             const std::vector<std::string>& environment = {"TORVO_PASSWORD"}) {
    std::vector<std::string> arguments = {PYTHON3_EXECUTABLE, PEER_PY, "client", "--port",
                                          std::to_string(port)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runToEnd(arguments, environment);
}

TEST(PeerClient, LogsInOnEveryPortOfEveryRecorder) {
    // Two recorders with three ports each give six separate logins, all against one running
    // simulator. The ports are asked for only after start.
    Simulator simulator(2);
    simulator.start();
    for (int i = 0; i < 2; ++i) {
        for (const PortKind port : {PortKind::kLive, PortKind::kPlayback, PortKind::kSetup}) {
            const auto run = peerClient(simulator.port(i, port));
            // On failure the simulator's transcript for that recorder is printed too, which shows
            // the other side of the conversation.
            EXPECT_EQ(run.status, 0) << run.output << simulator.transcriptText(i);
            EXPECT_EQ(run.output, "login ok\n");
        }
    }
}

TEST(PeerClient, ReadsEveryDefaultRecordOfTheReply) {
    Simulator simulator(1);
    simulator.start();
    const auto run = peerClient(simulator.livePort(0), {"--verbose"});
    EXPECT_EQ(run.status, 0) << run.output;
    // The fragments are python's own printed form of the parsed values, so quotes, spaces and True
    // must match exactly. Searching for each one separately leaves the rest of the verbose output
    // free to change.
    for (const char* part :
         {"'profiles': [(1, 1, True)]", "'new_alive_check': True", "'product': (1, 1016, 'recsim', '1.2.0')",
          "'oem': (1, 'Torvo recorder simulator')",
          "'system': ('02:52:53:00:00:00', 1, (16, 4, 1, 16, 4), 'recsim recorder 0')",
          "login ok first=2 second=0"}) {
        EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
    }
}

// A recorder that streams N cameras says N in its system information on every port, as its
// live camera list does, so a client does not show cameras it does not have.
TEST(PeerClient, TheSystemInformationCountsTheLiveCameras) {
    // In these cases the first number of the tuple is the camera count and the second is the
    // smaller of that count and 4: 2 gives 2, 2, while 16 gives 16, 4. The last three numbers stay
    // the same.
    struct Case {
        int cameras;
        const char* counts;
    };
    for (const Case& c :
         {Case{4, "(4, 4, 1, 16, 4)"}, Case{2, "(2, 2, 1, 16, 4)"}, Case{16, "(16, 4, 1, 16, 4)"}}) {
        SCOPED_TRACE(c.cameras);
        SimulatorOptions options;
        // The live settings are optional and have to be created before the camera count can be
        // written through them.
        options.live.emplace();
        options.live->cameras = c.cameras;
        Simulator simulator(options);
        simulator.start();
        for (const PortKind port : {PortKind::kLive, PortKind::kPlayback}) {
            const auto run = peerClient(simulator.port(0, port), {"--verbose"});
            EXPECT_EQ(run.status, 0) << run.output;
            // The expected text stops after the counts, so the recorder's name that follows them
            // is not compared.
            const std::string system = std::string("'system': ('02:52:53:00:00:00', 1, ") + c.counts;
            EXPECT_NE(run.output.find(system), std::string::npos) << system << "\n" << run.output;
        }
    }
}

TEST(PeerClient, UsesThePasswordFromTheEnvironment) {
    SimulatorOptions options;
    options.password = "from-the-env";
    Simulator simulator(options);
    simulator.start();
    const auto good = peerClient(simulator.livePort(0), {"--password-env"}, {"TORVO_PASSWORD=from-the-env"});
    EXPECT_EQ(good.output, "login ok\n");
    // Only the password differs from the run above, which ties code 4 and exit status 1 to a wrong
    // password.
    const auto bad = peerClient(simulator.livePort(0), {"--password-env"}, {"TORVO_PASSWORD=something-else"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.output, "login failed: code 4\n");
    // Here the password is right and the user is not, and the answer is code 3 instead of 4.
    const auto user = peerClient(simulator.livePort(0), {"--password-env", "--user", "guest"},
                                 {"TORVO_PASSWORD=from-the-env"});
    EXPECT_EQ(user.output, "login failed: code 3\n");
}

// What an independent client makes of each switch of the handshake reply.
TEST(PeerClient, SeesEachHandshakeSwitchAsTheLayoutSays) {
    struct Case {
        const char* switches;
        int status;
        const char* outputStart;
    };
    // The exit status tells the outcomes apart: 0 for a login, 1 for a refused login, 2 for a
    // reply the client cannot parse and 3 for a handshake it turns down. Code 0 still counts as a
    // refusal. Version 2 passes only together with the compatible switch, while version 0 passes
    // without it. The bad magic 0x1706 is 0x0617 with its two bytes swapped.
    const Case cases[] = {
        {"login-code=5", 1, "login failed: code 5"},
        {"login-code=0", 1, "login failed: code 0"},
        {"channel-full", 3, "handshake failed: channel full"},
        {"protocol-name=QBNX", 3, "handshake failed: protocol name"},
        {"version=2", 3, "handshake failed: protocol version 2"},
        {"version=2,compatible", 0, "login ok"},
        {"version=0", 0, "login ok"},
        {"no-option=4", 0, "login ok"},
        {"no-option=5,no-option=13,product=204", 0, "login ok"},
        {"profile-count=20", 0, "login ok"},
        {"all-profiles", 0, "login ok"},
        {"option-slack=2:5,option-slack=5:3,option-slack=13:2", 0, "login ok"},
        {"option-length=2:4", 2, "client failed: record runs past its end"},
        {"option-length=5:1000", 2, "client failed: record runs past its end"},
        {"unterminated-string=handshake", 2, "client failed: string without its terminating zero"},
        {"bad-magic=handshake", 2, "client failed: bad magic 0x1706"},
    };
    Simulator simulator(1);
    simulator.start();
    for (const Case& c : cases) {
        // All rows share one simulator, so the previous row's switches are cleared first;
        // otherwise a failure could come from a leftover switch.
        simulator.clearScenario(0);
        simulator.setScenario(0, c.switches);
        const auto run = peerClient(simulator.livePort(0));
        EXPECT_EQ(run.status, c.status) << c.switches << ": " << run.output;
        // A reverse search limited to position 0 is a prefix test: the output must begin with the
        // expected text, and whatever follows is ignored.
        EXPECT_EQ(run.output.rfind(c.outputStart, 0), 0u) << c.switches << ": " << run.output;
    }
}

}  // namespace
}  // namespace recsim
