#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Exception.h"
#include "platform/UiLoop.h"

// The message channel between the two programs: the monitoring program tells the notification
// program that settings changed, and a second start of the notification program tells the first
// to show itself. It is a Unix-domain stream socket in a folder only the user can enter; one
// request per connection, one line of ASCII each way.
//
// Requests (a line of at most kMaxRequestLine bytes, its "\n" included):
//     SHOW            show the window (unless it was started to stay hidden)
//     SETTINGS <n>    the settings of groups n changed (n decimal, 0 to 4294967295; the
//                     "all groups" value -1 travels as 4294967295)
// Replies: "OK", or "ERR " and a reason. A request that is unknown, too long or carries a bad
// number is answered with ERR and changes nothing.

namespace platform {

// The channel's errors: its folder cannot be made or is not private, a socket call failed, or a
// request got no reply. getCode() is the errno value where the system gave one (ENOENT and
// ECONNREFUSED when nobody listens yet, ETIMEDOUT when the time-out passed), else 0.
class ProgramChannelException : public foundation::Exception {
public:
    ProgramChannelException(int code, std::string_view message,
                            std::source_location where = std::source_location::current()) noexcept;
};

// The socket of the notification program, in programChannelFolder().
inline constexpr std::string_view kNotifierSocketName = "callback2.sock";
// The longest request line, its "\n" included.
inline constexpr std::size_t kMaxRequestLine = 63;
// The longest reply line a client accepts, its "\n" included.
inline constexpr std::size_t kMaxReplyLine = 256;

// The folder of both programs' sockets and instance locks: $XDG_RUNTIME_DIR/torvo, or
// torvo-<uid> in the system's temporary folder when the variable is unset or empty. Made with
// mode 0700 when missing. Throws ProgramChannelException unless it is a real folder (not a
// symbolic link) owned by the user and closed to group and others: anyone else who could enter
// it could stand in for either program.
std::filesystem::path programChannelFolder();
// The same for a given environment: runtimeDir as $XDG_RUNTIME_DIR (nullptr or empty: unset),
// the temporary folder and the user.
std::filesystem::path programChannelFolder(const char* runtimeDir, const std::filesystem::path& tempDir,
                                           uid_t uid);
// Checks an existing folder as programChannelFolder does; throws ProgramChannelException.
void checkPrivateFolder(const std::filesystem::path& folder, uid_t uid);
// programChannelFolder() / kNotifierSocketName.
std::filesystem::path notifierSocketPath();

// One request of the channel.
struct ProgramRequest {
    enum class Kind { show, settings };
    Kind kind = Kind::show;
    // settings: the groups whose settings changed.
    std::uint32_t flags = 0;

    bool operator==(const ProgramRequest&) const = default;
};

// A request line as read: the request, or the reason it is refused.
struct ParsedProgramRequest {
    std::optional<ProgramRequest> request;
    std::string_view error;  // "unknown request", "bad number"; empty with a request
};

// Parses one line without its "\n". Exact and case-sensitive: one blank between the words, the
// number in decimal digits only, nothing before or after.
ParsedProgramRequest parseProgramRequest(std::string_view line);
// The line of a request, without its "\n".
std::string formatProgramRequest(const ProgramRequest& request);

// The window messages the server sends for the requests. wParam points at a ProgramReply that
// the sender owns for the time of the send; the handler leaves it empty for "OK" or sets the
// reason of a failure. SETTINGS carries the flags in lParam (read them as a 32-bit unsigned).
inline constexpr std::uint32_t kSettingsChangedMessage = 101;
inline constexpr std::uint32_t kShowProgramMessage = 0x8001;

// What the window answers to one request.
struct ProgramReply {
    // Empty: OK. Otherwise the reason, sent as "ERR <reason>" (line breaks become blanks).
    std::string error;
};

// The reply record of a channel message (kSettingsChangedMessage or kShowProgramMessage); nullptr
// for other messages and for those not sent by the channel.
ProgramReply* programReplyOf(const UiMessage& message);

// The notification program's end: a thread that accepts connections with poll (woken by an
// eventfd), reads each request line and hands the request to the window's thread with
// IUiLoop::send, so that the handler runs there and the reply follows it, and a second thread
// that makes those sends, so that a window that does not answer never stops the first.
//
// Every wait has a time-out on the process clock (foundation/thread/Clock.h): kReadTimeoutMs for
// the request line and kHandlerTimeoutMs for the window's handler, both answered "ERR timeout".
// A send cancelled because the window is closing is answered "ERR closing". A connection of
// another user (SO_PEERCRED) is refused; at most kMaxClients connections are served at once, and
// more are answered "ERR busy".
//
// Build, start and stop on one thread (the window's). The loop must outlive the server.
class ProgramChannelServer {
public:
    static constexpr std::uint32_t kReadTimeoutMs = 2000;
    static constexpr std::uint32_t kHandlerTimeoutMs = 5000;
    static constexpr std::size_t kMaxClients = 8;

    // socketPath: where to listen (notifierSocketPath() for the program). peerUid: the user
    // whose connections are served, the process's own; tests name another to see the refusal.
    ProgramChannelServer(std::filesystem::path socketPath, IUiLoop& loop, uid_t peerUid = ::geteuid());
    // Stops.
    ~ProgramChannelServer();
    ProgramChannelServer(const ProgramChannelServer&) = delete;
    ProgramChannelServer& operator=(const ProgramChannelServer&) = delete;

    // Removes a stale socket file at the path (only a socket: anything else there is refused),
    // listens and starts the threads. The caller holds the program's instance lock, so no live
    // server owns that socket. Throws ProgramChannelException; then nothing runs.
    void start();
    // Closes the loop for sends (a request waiting for the window is answered "ERR closing"),
    // answers the connections still open "ERR closing", ends both threads, closes the socket
    // and removes its file. Sends stay closed. Never from the loop's handler.
    void stop();
    bool isRunning() const;

    // Counters, readable from any thread: connections accepted (refused ones included), refused
    // (another user or too many), well-formed requests read, requests handed to the window, and
    // replies other than OK.
    std::uint64_t accepted() const;
    std::uint64_t refused() const;
    std::uint64_t requests() const;
    std::uint64_t handed() const;
    std::uint64_t failed() const;

private:
    struct State;
    std::unique_ptr<State> _state;
};

// The monitoring program's end (and the stub's).
class ProgramChannelClient {
public:
    static constexpr std::uint32_t kDefaultTimeoutMs = 2000;

    // Connects to the socket, sends line and "\n", and answers the reply line without its "\n"
    // ("OK" or "ERR <reason>"). Throws ProgramChannelException with the reason when there is no
    // reply: nobody listens (ENOENT, ECONNREFUSED), the time-out on the process clock passed
    // (ETIMEDOUT), the server closed without replying, or line holds a "\n" or NUL. Never
    // blocks past the time-out, so a hung notification program cannot freeze its caller.
    static std::string request(const std::filesystem::path& socketPath, std::string_view line,
                               std::uint32_t timeoutMs = kDefaultTimeoutMs);
};

}  // namespace platform
