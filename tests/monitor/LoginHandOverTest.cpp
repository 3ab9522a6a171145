// The secondary copy's login hand-over: what a logged-in parent queues comes out whole on the
// copy's end, and every other descriptor "/login-fd:" might name (garbage, closed, a pipe, a
// stream socket, a packet socket whose peer is another process, a real other process, a
// message cut, damaged or too long, nothing at all) is refused with its reason.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/User.h"
#include "foundation/UniqueFd.h"
#include "monitor/LoginHandOver.h"
#include "tests/support/TemporaryFolder.h"

namespace monitor {
namespace {

constexpr int kNoWaitMs = 0;
// A hang guard only: every message below is queued before the read.
constexpr int kGuardMs = 20000;

using foundation::UniqueFd;

std::optional<HandedLogin> receive(const std::string& text, pid_t parent, std::string& refusal,
                                   int waitMs = kGuardMs) {
    return receiveHandedLogin(text, parent, waitMs, refusal);
}

TEST(LoginHandOver, TheParentsLoginArrivesWholeOnTheCopysEnd) {
    const std::vector<HandedLogin> logins = {
        {"Administrator", app::User::kAllRights},
        {"Night Shift/2 \xE5\x85\xA5", app::User::kRemoteLive | app::User::kRemotePlayback},
        {std::string(LoginHandOver::kLongestName, 'n'), 0},
    };
    for (const HandedLogin& sent : logins) {
        SCOPED_TRACE(sent.userName.substr(0, 20));
        LoginHandOver handOver;
        EXPECT_EQ(handOver.switchText(), "/login-fd:" + std::to_string(handOver.childDescriptor()));
        handOver.send(sent);
        // The copy's end under another number, as the copy holds it after its start.
        const int copyEnd = ::dup(handOver.childDescriptor());
        ASSERT_GE(copyEnd, 3);
        handOver.releaseChildEnd();
        std::string refusal;
        const std::optional<HandedLogin> got = receive(std::to_string(copyEnd), ::getpid(), refusal);
        ASSERT_TRUE(got.has_value()) << refusal;
        EXPECT_EQ(got->userName, sent.userName);
        EXPECT_EQ(got->rights, sent.rights);
        EXPECT_EQ(::fcntl(copyEnd, F_GETFD), -1) << "the copy's end is closed once read";
    }
}

TEST(LoginHandOver, ANameTooLongOrEmptyIsNotSent) {
    LoginHandOver handOver;
    EXPECT_THROW(handOver.send({std::string(LoginHandOver::kLongestName + 1, 'n'), 0}),
                 foundation::Exception);
    EXPECT_THROW(handOver.send({"", 0}), foundation::Exception);
}

// One descriptor the copy might be named, made by the case; the refusal it gets.
struct RefusedCase {
    const char* name;
    // The "/login-fd:" value; descriptors it makes go into kept.
    std::function<std::string(std::vector<UniqueFd>& kept)> make;
    const char* reason;
    pid_t parent = 0;  // 0: this process
    int waitMs = kGuardMs;
};

// A packet socket pair of this process, the far end holding what send puts there (nothing
// when closeFar is set: the far end closed).
std::string packetPair(std::vector<UniqueFd>& kept, const std::string& message, bool closeFar = false) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        ADD_FAILURE() << "socketpair";
        return "x";
    }
    if (!message.empty()) {
        EXPECT_EQ(::send(ends[0], message.data(), message.size(), 0), static_cast<ssize_t>(message.size()));
    }
    if (closeFar) {
        ::close(ends[0]);
    } else {
        kept.emplace_back(ends[0]);
    }
    return std::to_string(ends[1]);  // read and closed by the receiver
}

std::string loginMessage(std::string_view name) {
    std::string message = "TVLH";
    message.append({'\x00', '\x01', '\x00', '\x00'});
    return message + std::string(name);
}

TEST(LoginHandOver, EveryOtherDescriptorIsRefusedWithItsReason) {
    const std::vector<RefusedCase> cases = {
        {"empty", [](auto&) { return std::string(); }, "is not a descriptor number"},
        {"letters", [](auto&) { return std::string("abc"); }, "is not a descriptor number"},
        {"negative", [](auto&) { return std::string("-1"); }, "is not a descriptor number"},
        {"a sign", [](auto&) { return std::string("+5"); }, "is not a descriptor number"},
        {"standard error", [](auto&) { return std::string("2"); }, "is not a descriptor number"},
        {"trailing text", [](auto&) { return std::string("3x"); }, "is not a descriptor number"},
        {"beyond int", [](auto&) { return std::string("99999999999"); }, "is not a descriptor number"},
        {"closed",
         [](auto&) {
             const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
             ::close(fd);
             return std::to_string(fd);
         },
         "is not open"},
        {"a pipe",
         [](std::vector<UniqueFd>& kept) {
             int ends[2];
             EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
             kept.emplace_back(ends[0]);
             kept.emplace_back(ends[1]);
             return std::to_string(ends[0]);
         },
         "is not a socket"},
        {"a stream socket",
         [](std::vector<UniqueFd>& kept) {
             int ends[2];
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
             kept.emplace_back(ends[0]);
             return std::to_string(ends[1]);
         },
         "not a local packet socket"},
        {"a peer that is not the parent",
         [](auto& kept) { return packetPair(kept, loginMessage("Administrator")); }, "its peer is process",
         ::getppid()},
        {"closed without a login", [](auto& kept) { return packetPair(kept, "", true); },
         "closed without a login"},
        {"nothing sent", [](auto& kept) { return packetPair(kept, ""); }, "no login came in time", 0,
         kNoWaitMs},
        {"another magic", [](auto& kept) { return packetPair(kept, "TVLX\x01\x00\x00\x00name"); },
         "not a login hand-over"},
        {"no name", [](auto& kept) { return packetPair(kept, loginMessage("")); }, "not a login hand-over"},
        {"too long", [](auto& kept) { return packetPair(kept, loginMessage(std::string(300, 'n'))); },
         "too long"},
        {"a zero byte in the name",
         [](auto& kept) { return packetPair(kept, loginMessage(std::string("Admin\0istrator", 14))); },
         "zero byte"},
    };
    for (const RefusedCase& one : cases) {
        SCOPED_TRACE(one.name);
        std::vector<UniqueFd> kept;
        const std::string text = one.make(kept);
        std::string refusal;
        EXPECT_FALSE(
            receive(text, one.parent != 0 ? one.parent : ::getpid(), refusal, one.waitMs).has_value());
        EXPECT_NE(refusal.find(one.reason), std::string::npos) << refusal;
    }
}

// A real other process: python3 listens on a packet socket and sends a well-formed login to
// whoever connects; its peer credentials name python3, not this process.
TEST(LoginHandOver, ALoginFromAnotherProcessIsRefused) {
    const foundation::testing::TemporaryFolder folder("torvo-handover");
    const std::string path = (folder.path() / "s").string();
    const std::filesystem::path script = folder.path() / "peer.py";
    // The receiver may refuse before the message is sent: then the send fails, which is no
    // failure of the peer.
    std::ofstream(script) << "import socket, sys\n"
                             "s = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)\n"
                             "s.bind(sys.argv[1]); s.listen(1); print('ready', flush=True)\n"
                             "c, _ = s.accept()\n"
                             "try:\n"
                             "    c.send(b'TVLH\\x00\\x01\\x00\\x00Administrator'); c.recv(1)\n"
                             "except OSError:\n"
                             "    pass\n";
    // The folder's name is ours (no blank, no quote), so the command line needs no quoting.
    FILE* server = ::popen((std::string(TORVO_PYTHON3) + " " + script.string() + " " + path).c_str(), "r");
    ASSERT_NE(server, nullptr);
    char line[16] = {};
    ASSERT_NE(std::fgets(line, sizeof line, server), nullptr);
    ASSERT_STREQ(line, "ready\n");
    const int client = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(client, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::string refusal;
    // Read and closed by the receiver.
    EXPECT_FALSE(receive(std::to_string(client), ::getpid(), refusal).has_value());
    EXPECT_NE(refusal.find("its peer is process"), std::string::npos) << refusal;
    EXPECT_EQ(::pclose(server), 0);
}

}  // namespace
}  // namespace monitor
