/*
 * Runs the channel's server and client against each other over real Unix sockets, with a headless
 * loop in the place of the window. A request line goes from the client through the server to the
 * loop, the handler runs on whichever thread pumps that loop, and the reply travels back the same
 * way. The fixture puts a fake clock in the process clock's place, so its time-outs pass when a
 * test advances it. The tests wait on the server's counters before moving the clock or stopping
 * the server, so that the request has reached the intended stage. Python and stub child processes
 * stand in for foreign clients.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread/Clock.h"
#include "platform/HeadlessUiLoop.h"
#include "platform/ProgramChannel.h"
#include "tests/platform/ChannelTestSupport.h"

// POSIX leaves this declaration to the program. It stands outside the namespaces so that it names
// the C library's variable.
extern char** environ;

namespace platform {
namespace {

using foundation::FakeClock;
using foundation::ScopedClock;
using testing::ChannelTempFolder;

// Waits for a condition another thread makes true; the limit is a hang guard only.
void waitUntil(const std::function<bool()>& condition) {
    // Measured on the real steady clock, because a fake clock stands still while nobody advances
    // it and the guard would never fire.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        // A failed ASSERT returns from this helper alone; the calling test is marked failed but
        // runs on.
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "hang guard";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A child process whose standard output the test reads line by line.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& extraEnvironment = {}) {
        int pipeFds[2];
        // Close-on-exec keeps both original ends out of the child. The copy that dup2 makes on
        // standard output does not inherit the flag and stays open.
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<std::string> environment(extraEnvironment);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        // Pointers are taken only once the environment is complete, since a growing vector may
        // move its strings and leave earlier pointers dangling.
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so the first argument must be the program's path. It
        // returns 0 on success and an error number otherwise.
        _spawned = posix_spawn(&_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The parent's write end is already closed; were it still open, reading would never reach
        // the end after the child exits.
        _output = ::fdopen(pipeFds[0], "r");
    }
    ~ChildProcess() {
        // Reaps the child before the read end is closed, so a child still writing does not lose
        // its reader.
        wait();
        if (_output != nullptr) {
            std::fclose(_output);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool spawned() const { return _spawned; }
    // The next line without its "\n"; "<eof>" at the end.
    std::string readLine() {
        char line[1024];
        // A pipe that was never opened also reads as the end. A line over 1023 characters comes
        // back in pieces.
        if (_output == nullptr || std::fgets(line, sizeof line, _output) == nullptr) {
            return "<eof>";
        }
        std::string text(line);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
    // The exit status, -1 when it did not exit normally.
    int wait() {
        // A process can be reaped only once, so the first call keeps the status and later ones
        // return it. A child that never started gives -1.
        if (_spawned && !_waited) {
            int status = 0;
            ::waitpid(_pid, &status, 0);
            _waited = true;
            _status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return _status;
    }

private:
    pid_t _pid = -1;
    bool _spawned = false;
    bool _waited = false;
    int _status = -1;
    std::FILE* _output = nullptr;
};

// The window's handler: records what reached it and on which thread, and answers as told.
class RecordingHandler final : public IUiMessageHandler {
public:
    struct Seen {
        std::uint32_t id;
        std::uint32_t flags;
        std::thread::id thread;
    };

    void handleMessage(UiMessage& message) override {
        // A message that carries no reply gives null and is only recorded.
        ProgramReply* reply = programReplyOf(message);
        // The handler runs on the pumping thread while the test reads and sets these fields from
        // its own.
        std::lock_guard lock(_mutex);
        _seen.push_back({message.id, static_cast<std::uint32_t>(message.lParam), std::this_thread::get_id()});
        if (reply != nullptr) {
            reply->error = _error;
        }
    }
    void answerWith(std::string error) {
        std::lock_guard lock(_mutex);
        _error = std::move(error);
    }
    std::vector<Seen> seen() const {
        std::lock_guard lock(_mutex);
        return _seen;
    }

private:
    mutable std::mutex _mutex;
    std::vector<Seen> _seen;
    std::string _error;
};

// Starts the server but no pump, so a test chooses whether the window answers by calling
// startPumping or leaving it out.
class ProgramChannelServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop.setHandler(&handler);
        server = std::make_unique<ProgramChannelServer>(socket, loop);
        server->start();
    }
    void TearDown() override {
        // The server goes first, so that it hands over nothing more once the pump has ended. A
        // test may have stopped it already, so a second stop must do no harm.
        server->stop();
        stopPumping();
    }

    // Plays the window's thread.
    void startPumping() {
        // Set before the thread exists, or its loop could read false and end at once.
        pumping = true;
        pump = std::thread([this] {
            pumpThread = std::this_thread::get_id();
            while (pumping) {
                loop.pumpOne(std::chrono::milliseconds(20));
            }
        });
    }
    void stopPumping() {
        pumping = false;
        // Tests that never started the pump have no thread to join.
        if (pump.joinable()) {
            pump.join();
        }
    }

    std::string request(std::string_view line,
                        std::uint32_t timeoutMs = ProgramChannelClient::kDefaultTimeoutMs) {
        return ProgramChannelClient::request(socket, line, timeoutMs);
    }

    // A python3 client sending payload; it prints "ready" once sent.
    std::unique_ptr<ChildProcess> pythonClient(const std::string& payload) {
        auto child = std::make_unique<ChildProcess>(
            std::vector<std::string>{TORVO_PYTHON3, TORVO_CHANNEL_CLIENT, socket.string(), payload});
        EXPECT_TRUE(child->spawned());
        EXPECT_EQ(child->readLine(), "ready");
        return child;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // server goes before the loop, the handler, the folder and the clock it works with.
    FakeClock clock;
    ScopedClock scopedClock{clock};
    ChannelTempFolder folder;
    std::filesystem::path socket = folder.path() / "callback2.sock";
    HeadlessUiLoop loop;
    RecordingHandler handler;
    std::atomic<bool> pumping{false};
    std::thread pump;
    // Not atomic: the pump writes it before its first message, and the test reads it only after a
    // request has been answered.
    std::thread::id pumpThread;
    std::unique_ptr<ProgramChannelServer> server;
};

TEST_F(ProgramChannelServerTest, RequestsRunOnTheWindowsThreadAndTheReplyFollowsTheHandler) {
    startPumping();
    EXPECT_EQ(request("SETTINGS 65536"), "OK");
    EXPECT_EQ(request("SHOW"), "OK");
    // 4294967295 is the largest value 32 bits hold and must arrive whole as 0xFFFFFFFF; one more
    // is refused as a bad number in the hostile cases.
    EXPECT_EQ(request("SETTINGS 4294967295"), "OK");
    const std::vector<RecordingHandler::Seen> seen = handler.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].id, kSettingsChangedMessage);
    EXPECT_EQ(seen[0].flags, 65536u);
    EXPECT_EQ(seen[1].id, kShowProgramMessage);
    EXPECT_EQ(seen[2].flags, 0xFFFFFFFFu);
    for (const RecordingHandler::Seen& one : seen) {
        EXPECT_EQ(one.thread, pumpThread);
    }
    EXPECT_EQ(server->failed(), 0u);
}

TEST_F(ProgramChannelServerTest, AFailingHandlerIsAnsweredErrWithItsReasonOnOneLine) {
    startPumping();
    handler.answerWith("database is locked\nretry");
    // The line break in the reason becomes a space, as a reply is a single line and the rest would
    // otherwise be cut off.
    EXPECT_EQ(request("SETTINGS 2"), "ERR database is locked retry");
    handler.answerWith("");
    EXPECT_EQ(request("SETTINGS 2"), "OK");
}

TEST_F(ProgramChannelServerTest, HostileLinesGetErrChangeNothingAndTheServerGoesOn) {
    startPumping();
    struct Hostile {
        std::string payload;
        std::string reply;
    };
    // The doubled backslashes pass escapes as text, since a program argument cannot hold a zero
    // byte. The 63 letters have no line end: the length alone must be enough for the refusal, as
    // the clock stands still and no time-out can end the wait.
    const std::vector<Hostile> cases{
        {std::string(99, 'A') + "\\n", "reply: ERR line too long"},
        {std::string(63, 'S'), "reply: ERR line too long"},
        {"SETTINGS x\\n", "reply: ERR bad number"},
        {"SETTINGS 4294967296\\n", "reply: ERR bad number"},
        {"SETTINGS -1\\n", "reply: ERR bad number"},
        {"show\\n", "reply: ERR unknown request"},
        {"SHOW\\r\\n", "reply: ERR unknown request"},
        {"\\x00SHOW\\n", "reply: ERR unknown request"},
        {"\\xff\\xfe\\n", "reply: ERR unknown request"},
    };
    for (const Hostile& hostile : cases) {
        const auto client = pythonClient(hostile.payload);
        EXPECT_EQ(client->readLine(), hostile.reply + "\\n") << hostile.payload;
        EXPECT_EQ(client->readLine(), "closed");
        EXPECT_EQ(client->wait(), 0);
    }
    EXPECT_TRUE(handler.seen().empty());
    // Refused lines are not counted as requests.
    EXPECT_EQ(server->requests(), 0u);
    EXPECT_EQ(request("SETTINGS 65536"), "OK");
    EXPECT_EQ(handler.seen().size(), 1u);
}

TEST_F(ProgramChannelServerTest, OnlyTheFirstLineOfAConnectionIsARequest) {
    startPumping();
    const auto client = pythonClient("SETTINGS 1\\nSETTINGS 2\\nSHOW\\n");
    EXPECT_EQ(client->readLine(), "reply: OK\\n");
    EXPECT_EQ(client->readLine(), "closed");
    const std::vector<RecordingHandler::Seen> seen = handler.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].flags, 1u);
}

TEST_F(ProgramChannelServerTest, ASilentOrSlowClientIsClosedOnceTheReadTimeOutPasses) {
    startPumping();
    for (const std::string payload : {"", "SETT"}) {
        const std::uint64_t before = server->accepted();
        const auto client = pythonClient(payload);
        // The clock may move only after the server has taken the connection; time that passes
        // sooner would not count towards its read time-out.
        waitUntil([&] { return server->accepted() == before + 1; });
        clock.advance(ProgramChannelServer::kReadTimeoutMs);
        EXPECT_EQ(client->readLine(), "reply: ERR timeout\\n") << payload;
        EXPECT_EQ(client->readLine(), "closed");
    }
    EXPECT_TRUE(handler.seen().empty());
    EXPECT_EQ(request("SHOW"), "OK");
}

TEST_F(ProgramChannelServerTest, AWindowThatDoesNotAnswerGetsErrTimeoutAndALateRequestNeverRuns) {
    // Nobody pumps: the first request's send waits for the window.
    std::string first;
    // The client's own limit must be longer than the server's handler time-out, or the client
    // would give up before the server's answer arrives.
    std::thread one([&] { first = request("SETTINGS 1", 600000); });
    // Once handed is 1 the request is with the loop, so advancing the clock now runs out the wait
    // for the handler.
    waitUntil([&] { return server->handed() == 1; });
    clock.advance(ProgramChannelServer::kHandlerTimeoutMs);
    one.join();
    EXPECT_EQ(first, "ERR timeout");

    // The second waits behind the first and is dropped at its time-out.
    std::string second;
    std::thread two([&] { second = request("SETTINGS 2", 600000); });
    // Waits on requests, not handed: the first send still blocks the way, so the second is
    // received but not passed on.
    waitUntil([&] { return server->requests() == 2; });
    clock.advance(ProgramChannelServer::kHandlerTimeoutMs);
    two.join();
    EXPECT_EQ(second, "ERR timeout");

    // Once the window answers again, the late first runs, the dropped second never does, and a
    // new request is served.
    startPumping();
    EXPECT_EQ(request("SETTINGS 3", 600000), "OK");
    std::vector<std::uint32_t> flags;
    for (const RecordingHandler::Seen& handled : handler.seen()) {
        flags.push_back(handled.flags);
    }
    // Request 1 was already with the loop and runs although its client has been told of the
    // time-out; 2 never got there.
    EXPECT_EQ(flags, (std::vector<std::uint32_t>{1, 3}));
}

TEST_F(ProgramChannelServerTest, StoppingWhileTheWindowDoesNotAnswerIsErrClosing) {
    std::string reply;
    std::thread waiting([&] { reply = request("SHOW", 600000); });
    // The clock is not advanced in this test, so it is stop that ends the client's wait.
    waitUntil([&] { return server->handed() == 1; });
    server->stop();
    waiting.join();
    EXPECT_EQ(reply, "ERR closing");
    EXPECT_TRUE(handler.seen().empty());
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(ProgramChannelServerTest, MoreConnectionsThanItServesAreAnsweredBusy) {
    startPumping();
    std::vector<int> idle;
    // Fills the places with connections that send nothing. They stay open because the fake clock
    // never reaches the read time-out.
    for (std::size_t i = 0; i < ProgramChannelServer::kMaxClients; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and the copy leaves out its last byte, so the path stays
        // terminated.
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    // connect succeeds as soon as the kernel has queued the connection, so the test waits until
    // the server has accepted them all.
    waitUntil([&] { return server->accepted() == ProgramChannelServer::kMaxClients; });
    EXPECT_EQ(request("SHOW"), "ERR busy");
    for (const int fd : idle) {
        ::close(fd);
    }
    // The server sees the closes in its own time; until then a new connection may still be one
    // too many.
    waitUntil([&] { return request("SHOW") == "OK"; });
}

TEST_F(ProgramChannelServerTest, TheStubSendsTheMonitoringProgramsRequest) {
    startPumping();
    const std::filesystem::path record = folder.path() / "record.jsonl";
    // The environment entry names the file in which the stub records the request and its reply as
    // one JSON line.
    ChildProcess stub({TORVO_MONITORSTUB, "send", "SETTINGS 65536", "--socket", socket.string()},
                      {"TORVO_STUB_RECORD=" + record.string()});
    ASSERT_TRUE(stub.spawned());
    EXPECT_EQ(stub.readLine(), "OK");
    EXPECT_EQ(stub.wait(), 0);
    ASSERT_EQ(handler.seen().size(), 1u);
    EXPECT_EQ(handler.seen()[0].flags, 65536u);
    std::ifstream recorded(record);
    std::string line;
    std::getline(recorded, line);
    EXPECT_EQ(line, R"({"send": "SETTINGS 65536", "reply": "OK"})");

    ChildProcess refused({TORVO_MONITORSTUB, "send", "SETTINGS x", "--socket", socket.string()});
    EXPECT_EQ(refused.readLine(), "ERR bad number");
    // An ERR reply makes the stub exit with 1, where OK gave 0.
    EXPECT_EQ(refused.wait(), 1);
}

// Another user cannot be played as root, so the uid the server serves is the seam.
TEST(ProgramChannelPeer, AnotherUsersConnectionIsRefused) {
    ChannelTempFolder folder;
    const std::filesystem::path socket = folder.path() / "callback2.sock";
    HeadlessUiLoop loop;
    RecordingHandler handler;
    loop.setHandler(&handler);
    // The third argument is the uid to serve. One above the test's own cannot match the connecting
    // process, and no pump is needed because the refusal comes before the loop.
    ProgramChannelServer server(socket, loop, ::geteuid() + 1);
    server.start();
    EXPECT_EQ(ProgramChannelClient::request(socket, "SHOW", 600000), "ERR not allowed");
    EXPECT_EQ(server.refused(), 1u);
    EXPECT_EQ(server.requests(), 0u);
    server.stop();
    EXPECT_TRUE(handler.seen().empty());
}

// A socket file whose owner is gone, and something else at the socket's name.
TEST(ProgramChannelStart, AStaleSocketIsReplacedAndAnythingElseIsRefused) {
    ChannelTempFolder folder;
    const std::filesystem::path socket = folder.path() / "callback2.sock";
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        // bind creates the file and closing the descriptor leaves it behind, so connecting now
        // gives ECONNREFUSED instead of ENOENT.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    try {
        ProgramChannelClient::request(socket, "SHOW");
        ADD_FAILURE() << "a stale socket answered";
    } catch (const ProgramChannelException& error) {
        EXPECT_EQ(error.getCode(), ECONNREFUSED);
    }
    HeadlessUiLoop loop;
    RecordingHandler handler;
    loop.setHandler(&handler);
    std::atomic<bool> pumping{true};
    std::thread pump([&] {
        while (pumping) {
            loop.pumpOne(std::chrono::milliseconds(20));
        }
    });
    {
        ProgramChannelServer server(socket, loop);
        server.start();
        EXPECT_EQ(ProgramChannelClient::request(socket, "SHOW", 600000), "OK");
        server.stop();
        EXPECT_FALSE(std::filesystem::exists(socket));
    }
    pumping = false;
    pump.join();

    // The stopped server removed its socket, so the name is free for an ordinary file.
    std::ofstream(socket) << "not a socket";
    ProgramChannelServer server(socket, loop);
    EXPECT_THROW(server.start(), ProgramChannelException);
    // A failed start leaves the server not running and the file in its place.
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(std::filesystem::is_regular_file(socket));
}

TEST(ProgramChannelClient, NobodyListeningIsAnErrorWithItsCode) {
    ChannelTempFolder folder;
    try {
        ProgramChannelClient::request(folder.path() / "callback2.sock", "SHOW");
        ADD_FAILURE() << "no error";
    } catch (const ProgramChannelException& error) {
        EXPECT_EQ(error.getCode(), ENOENT);
        EXPECT_NE(std::string(error.getMessage()).find("callback2.sock"), std::string::npos);
    }
    EXPECT_THROW(ProgramChannelClient::request(folder.path() / "x", "SHOW\nSHOW"), ProgramChannelException);
}

// A server that takes the connection but never answers: the client gives up at its time-out on
// the process clock, which the test moves on until it has.
TEST(ProgramChannelClient, AServerThatNeverRepliesTimesOutOnTheProcessClock) {
    FakeClock clock;
    ScopedClock scoped(clock);
    ChannelTempFolder folder;
    const std::filesystem::path socket = folder.path() / "callback2.sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The kernel completes connections to a listening socket without an accept, so the client gets
    // past connect and waits for a reply.
    ASSERT_EQ(::listen(listener, 4), 0);
    std::atomic<bool> done{false};
    int code = 0;
    std::thread client([&] {
        try {
            ProgramChannelClient::request(socket, "SHOW");
        } catch (const ProgramChannelException& error) {
            code = error.getCode();
        }
        done = true;
    });
    // Advances the clock in each round, because the test cannot see when the client starts its
    // wait; a single step might come too early and count for nothing.
    waitUntil([&] {
        clock.advance(100);
        return done.load();
    });
    client.join();
    // A plain int is enough, as it is read only after the client thread has been joined.
    EXPECT_EQ(code, ETIMEDOUT);
    ::close(listener);
}

}  // namespace
}  // namespace platform
