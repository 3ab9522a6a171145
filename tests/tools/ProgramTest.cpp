// The recsim program as a new user runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/ChildProcess.h"

namespace recsim {
namespace {

using testing::ChildProcess;
using testing::runToEnd;

// The three ports one recorder prints. Zero stands for a port not yet read.
struct Ports {
    int live = 0;
    int playback = 0;
    int setup = 0;
};

// Reads the port lines up to "ready"; false when the output differs from the documented form.
bool readPorts(ChildProcess& program, int recorders, std::vector<Ports>& ports, std::string& seen) {
    // Recorder lines have to come in index order from 0. Each line is added to seen before it is
    // checked, so a failing assertion can print the line that was refused.
    for (int i = 0; i < recorders; ++i) {
        const auto line = program.readLine();
        if (!line) {
            return false;
        }
        seen += *line + "\n";
        int index = -1;
        Ports p;
        int used = 0;
        // %n does not count towards sscanf's result, so four numbers give 4, and used tells where
        // the match ended: text after the setup port makes it differ from the line's size.
        // Rebuilding the line catches what sscanf lets through, such as "live=+8000", "live= 8000"
        // or leading zeros.
        if (std::sscanf(line->c_str(), "recorder %d live=%d playback=%d setup=%d%n", &index, &p.live,
                        &p.playback, &p.setup, &used) != 4 ||
            index != i || static_cast<std::size_t>(used) != line->size() ||
            *line != "recorder " + std::to_string(i) + " live=" + std::to_string(p.live) +
                         " playback=" + std::to_string(p.playback) + " setup=" + std::to_string(p.setup)) {
            return false;
        }
        ports.push_back(p);
    }
    const auto ready = program.readLine();
    seen += ready.value_or("<none>") + "\n";
    // An optional without a line compares unequal to "ready", so an output that ends here also
    // gives false.
    return ready == "ready";
}

// Runs the Python peer as a client to its end, once per call, and hands back its output and status
// for the caller to check. The extra arguments go behind the port.
testing::Finished peerClient(int port, const std::vector<std::string>& environment = {"TORVO_PASSWORD"},
                             const std::vector<std::string>& extra = {}) {
    std::vector<std::string> arguments = {PYTHON3_EXECUTABLE, PEER_PY, "client", "--port",
                                          std::to_string(port)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runToEnd(arguments, environment);
}

TEST(Program, RunsThreeRecordersOnNinePortsOfLoopback) {
    // With base port 0 the test assumes no port numbers and takes them from the printed lines. The
    // long duration leaves SIGTERM below as the expected reason for the end.
    ChildProcess program({RECSIM_PROGRAM, "--recorders", "3", "--base-port", "0", "--duration", "600"},
                         {"TORVO_PASSWORD"});
    std::vector<Ports> ports;
    std::string seen;
    // The later uses of ports[0] rely on this assertion, which leaves the test when the lines are
    // not as expected.
    ASSERT_TRUE(readPorts(program, 3, ports, seen)) << seen << program.readAll(1000);
    std::set<int> printed;
    for (const Ports& p : ports) {
        EXPECT_EQ(p.playback, p.live + 1);
        EXPECT_EQ(p.setup, p.live + 2);
        printed.insert({p.live, p.playback, p.setup});
    }
    // A set drops duplicates, so 3 recorders with 3 ports each give 9 entries only if no port is
    // shared.
    EXPECT_EQ(printed.size(), 9u);

    const auto login = peerClient(ports[0].live);
    EXPECT_EQ(login.output, "login ok\n");
    EXPECT_EQ(login.status, 0);

    // Every listening socket of the program, as the system lists them.
    const auto listing = runToEnd({SS_PROGRAM, "-Hltnp"});
    ASSERT_EQ(listing.status, 0) << listing.output;
    // The comma closes the number: without it, pid=12 would also match the sockets of pid=123.
    const std::string owner = "pid=" + std::to_string(program.pid()) + ",";
    // Fields: state, receive queue, send queue, local address:port, peer, process.
    std::set<int> listed;
    std::istringstream lines(listing.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(owner) == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string state, receiveQueue, sendQueue, local;
        fields >> state >> receiveQueue >> sendQueue >> local;
        // The port follows the last colon. An IPv6 address such as [::1]:8000 has colons of its
        // own, and searching from the front would cut it in the wrong place.
        const std::size_t colon = local.rfind(':');
        ASSERT_NE(colon, std::string::npos) << line;
        EXPECT_EQ(state, "LISTEN") << line;
        EXPECT_EQ(local.substr(0, colon), "127.0.0.1") << line;
        // insert answers false in second when the port is already there, so a port listed twice
        // fails here.
        EXPECT_TRUE(listed.insert(std::stoi(local.substr(colon + 1))).second) << line;
    }
    // Equal sets check both directions: a printed port nobody listens on fails, and so does a
    // listening port that was not printed.
    EXPECT_EQ(listed, printed) << listing.output;
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30000), 0);
}

TEST(Program, EndsByItselfAfterItsDuration) {
    // No signal is sent in this test, so the exit has to come from the duration of 1.
    ChildProcess program({RECSIM_PROGRAM, "--recorders", "2", "--duration", "1"}, {"TORVO_PASSWORD"});
    std::vector<Ports> ports;
    std::string seen;
    ASSERT_TRUE(readPorts(program, 2, ports, seen)) << seen << program.readAll(1000);
    // The bound only keeps a hung program from hanging the test.
    EXPECT_EQ(program.wait(30000), 0);
}

TEST(Program, EndsOnSigtermAndSigint) {
    // Each signal gets a program of its own. Without --recorders exactly one recorder line is
    // expected before "ready".
    for (const int number : {SIGTERM, SIGINT}) {
        ChildProcess program({RECSIM_PROGRAM, "--duration", "600"}, {"TORVO_PASSWORD"});
        std::vector<Ports> ports;
        std::string seen;
        ASSERT_TRUE(readPorts(program, 1, ports, seen)) << seen;
        program.signal(number);
        EXPECT_EQ(program.wait(30000), 0) << number;
    }
}

// Gives each test a path for a password file, which write() creates with a chosen mode and
// TearDown removes.
class ProgramPassword : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time from using each other's
        // file.
        _path = std::filesystem::temp_directory_path() / ("recsim-program-pw-" + std::to_string(::getpid()));
    }
    // Removing a path that does not exist is no error, so a test need not have written the file.
    void TearDown() override { std::filesystem::remove(_path); }
    void write(const std::string& content, mode_t mode) {
        std::filesystem::remove(_path);
        // O_EXCL fails on an existing path, hence the removal before it. The file starts with no
        // more than 0600, and fchmod then sets the wanted mode without the umask taking bits away,
        // so 0644 stays 0644 even under a umask of 077.
        const int fd = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        ::fchmod(fd, mode);
        ::close(fd);
    }
    std::filesystem::path _path;
};

TEST_F(ProgramPassword, ComesFromTheFileOrTheEnvironmentNeverTheCommandLine) {
    // The newline is not part of the password: the client below logs in with "file-secret" alone.
    write("file-secret\n", 0600);
    {
        // File and environment hold different passwords, so the two logins below tell which one
        // the program took.
        ChildProcess program({RECSIM_PROGRAM, "--duration", "30", "--password-file", _path.string()},
                             {"TORVO_PASSWORD=env-secret"});
        std::vector<Ports> ports;
        std::string seen;
        ASSERT_TRUE(readPorts(program, 1, ports, seen)) << seen << program.readAll(1000);
        EXPECT_EQ(peerClient(ports[0].live, {"TORVO_PASSWORD=file-secret"}, {"--password-env"}).output,
                  "login ok\n");
        // The environment's password has to fail, which shows that the file replaces it and is not
        // merely accepted beside it.
        EXPECT_EQ(peerClient(ports[0].live, {"TORVO_PASSWORD=env-secret"}, {"--password-env"}).output,
                  "login failed: code 4\n");
    }
    {
        // Without a file the environment's password counts. The client has to give the same user
        // name as the program was started with.
        ChildProcess program({RECSIM_PROGRAM, "--duration", "30", "--user", "operator"},
                             {"TORVO_PASSWORD=env-secret"});
        std::vector<Ports> ports;
        std::string seen;
        ASSERT_TRUE(readPorts(program, 1, ports, seen)) << seen << program.readAll(1000);
        EXPECT_EQ(
            peerClient(ports[0].live, {"TORVO_PASSWORD=env-secret"}, {"--password-env", "--user", "operator"})
                .output,
            "login ok\n");
    }

    // Same content as before, now readable by group and others, so the mode is the only reason
    // left for the refusal.
    write("file-secret\n", 0644);
    const auto refused = runToEnd({RECSIM_PROGRAM, "--duration", "1", "--password-file", _path.string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("mode 0600"), std::string::npos) << refused.output;

    const auto onCommandLine = runToEnd({RECSIM_PROGRAM, "--password", "secret"});
    EXPECT_EQ(onCommandLine.status, 2);
    EXPECT_NE(onCommandLine.output.find("not taken from the command line"), std::string::npos)
        << onCommandLine.output;
}

TEST(Program, AppliesScenariosAndTracesWithoutSecrets) {
    // The scenario's index counts from 0, so it changes the second recorder and leaves recorder 0
    // as the comparison.
    ChildProcess program(
        {RECSIM_PROGRAM, "--recorders", "2", "--duration", "30", "--trace", "--scenario", "1:login-code=4"},
        {"TORVO_PASSWORD=traced-secret"});
    std::vector<Ports> ports;
    std::string seen;
    ASSERT_TRUE(readPorts(program, 2, ports, seen)) << seen;
    // The password is right, so code 4 can only come from the scenario.
    EXPECT_EQ(peerClient(ports[1].live, {"TORVO_PASSWORD=traced-secret"}, {"--password-env"}).output,
              "login failed: code 4\n");
    EXPECT_EQ(peerClient(ports[0].live, {"TORVO_PASSWORD=traced-secret"}, {"--password-env"}).output,
              "login ok\n");
    // The signal comes before the reading, so that the trace ends soon and not after the full
    // duration.
    program.signal(SIGTERM);
    const std::string trace = program.readAll();
    EXPECT_EQ(program.wait(30000), 0);
    EXPECT_NE(trace.find("recorder 1 live #0"), std::string::npos) << trace;
    // Length 32 adds up from 8 bytes for "admin" (2 of length, 5 letters, a zero), 1 for the
    // digest's size, 16 of digest and 6 for "md5": 31, padded to a multiple of 4.
    EXPECT_NE(trace.find("in  type 2 length 32: user admin digest *** method md5 (login-code switch)"),
              std::string::npos)
        << trace;
    // Code 4 answers the login on recorder 1, code 1 the accepted one on recorder 0.
    EXPECT_NE(trace.find("out type 3 length 12: code 4"), std::string::npos) << trace;
    EXPECT_NE(trace.find("out type 3 length 12: code 1"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("traced-secret"), std::string::npos) << trace;
}

TEST(Program, RefusesBadCommandLines) {
    // With one recorder by default, "1:silence" names an index that does not exist, while
    // "0:no-such-switch" has a good index and an unknown switch.
    const std::vector<std::vector<std::string>> bad = {
        {"--duration", "3601"},
        {"--recorders", "0"},
        {"--scenario", "1:silence"},
        {"--scenario", "0:no-such-switch"},
        {"--unknown"},
    };
    // Each entry is copied because the program's path is put in front of it; the refused option is
    // then arguments[1].
    for (auto arguments : bad) {
        arguments.insert(arguments.begin(), RECSIM_PROGRAM);
        const auto run = runToEnd(arguments, {"TORVO_PASSWORD"});
        EXPECT_EQ(run.status, 2) << arguments[1];
        EXPECT_NE(run.output.find("usage: recsim"), std::string::npos) << run.output;
    }
    const auto help = runToEnd({RECSIM_PROGRAM, "--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 can match only at the start, so the help has to begin with the usage
    // line. For the refusals above it may stand anywhere.
    EXPECT_EQ(help.output.rfind("usage: recsim", 0), 0u);
}

// The variants a text names after "make-fixtures.sh" (up to the punctuation that ends the
// command), with bash's {A..B} ranges spelled out.
std::set<std::string> variantsNamed(const std::string& text) {
    std::set<std::string> names;
    // Group 1 takes all words behind the script's name, each after a single space. A comma, full
    // stop, semicolon or line break ends it.
    const std::regex command(R"(make-fixtures\.sh((?: (?:[a-z0-9-]|\{\d+\.\.\d+\})+)+))");
    const std::regex range(R"(^([a-z0-9-]*)\{(\d+)\.\.(\d+)\}$)");
    for (std::sregex_iterator at(text.begin(), text.end(), command), end; at != end; ++at) {
        std::istringstream words((*at)[1].str());
        for (std::string word; words >> word;) {
            std::smatch parts;
            if (std::regex_match(word, parts, range)) {
                // Both ends belong to the range: "cam-solid{1..3}" gives cam-solid1, cam-solid2
                // and cam-solid3.
                for (int n = std::stoi(parts[2].str()); n <= std::stoi(parts[3].str()); ++n) {
                    names.insert(parts[1].str() + std::to_string(n));
                }
            } else {
                names.insert(word);
            }
        }
    }
    return names;
}

TEST(Program, HelpNamesOnlyFixtureVariantsTheScriptMakes) {
    const auto help = runToEnd({RECSIM_PROGRAM, "--help"});
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> named = variantsNamed(help.output);
    // The defaults of the three ports and the per-camera streams.
    for (const char* expected : {"cam704", "cam352", "setup-tiles", "cam-solid1", "cam-solid16"}) {
        // cam-solid1 and cam-solid16 are the two ends of a range, so they also check that it was
        // spelled out.
        EXPECT_EQ(named.count(expected), 1u) << expected << " in\n" << help.output;
    }

    // The script's own help lists every variant it makes, on two lines.
    const auto script = runToEnd({BASH_PROGRAM, MAKE_FIXTURES, "--help"});
    ASSERT_EQ(script.status, 0) << script.output;
    std::set<std::string> known;
    std::istringstream lines(script.output);
    for (std::string line; std::getline(lines, line);) {
        std::string list;
        // 11 is the length of "(variants: " and 22 below that of "made only when named: ". The
        // first list ends at the semicolon, the second with its line; other lines leave the list
        // empty and add nothing.
        if (const auto at = line.find("(variants: "); at != std::string::npos) {
            list = line.substr(at + 11, line.find(';', at) - at - 11);
        } else if (line.rfind("made only when named: ", 0) == 0) {
            list = line.substr(22);
        }
        std::istringstream words(list);
        for (std::string word; words >> word;) {
            known.insert(word);
        }
    }
    // Guards the parsing above: if the script's help changed its wording, this fails with the text
    // instead of blaming each name.
    ASSERT_GT(known.size(), 20u) << script.output;
    // Checked in one direction only: the script may make variants that the program's help does not
    // name.
    for (const std::string& name : named) {
        EXPECT_EQ(known.count(name), 1u)
            << "recsim --help names '" << name << "', which make-fixtures.sh does not make";
    }
}

// Without its fixtures the program still serves, and names once each the command that makes what
// it goes without.
TEST(Program, NamesTheFixtureCommandForEachMissingDefault) {
    const std::filesystem::path empty =
        std::filesystem::temp_directory_path() / ("recsim-nofixtures-" + std::to_string(::getpid()));
    std::filesystem::create_directories(empty);
    // The directory exists but is empty, so every default fixture is missing. No duration is
    // given; SIGTERM ends the program.
    ChildProcess program({RECSIM_PROGRAM}, {"TORVO_PASSWORD", "TORVO_FIXTURES_DIR=" + empty.string()});
    std::vector<Ports> ports;
    std::string seen;
    ASSERT_TRUE(readPorts(program, 1, ports, seen)) << seen;
    std::string notes;
    // The notes follow "ready", so they can be read only after readPorts has taken the lines
    // before them.
    for (int i = 0; i < 3; ++i) {
        notes += program.readLine().value_or("<none>") + "\n";
    }
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(30000), 0);
    std::filesystem::remove_all(empty);
    for (const std::string variant : {"cam704", "cam352", "setup-tiles"}) {
        // The line break is part of the search, so the variant has to end its line and a longer
        // name cannot match.
        const std::string command = "; make it with tools/fixtures/make-fixtures.sh " + variant + "\n";
        const std::size_t at = notes.find(command);
        EXPECT_NE(at, std::string::npos) << variant << " in\n" << notes;
        // Searching on from the next character finds a repeat. If the first search found nothing,
        // npos + 1 wraps to 0 and this one finds nothing either.
        EXPECT_EQ(notes.find(command, at + 1), std::string::npos) << notes;
    }
    EXPECT_NE(notes.find("recsim: no screen tiles at " + (empty / "setup-tiles.pngs").string() +
                         ", so the setup screen is blank"),
              std::string::npos)
        << notes;
}

}  // namespace
}  // namespace recsim
