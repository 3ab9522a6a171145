/*
 * Carries one-line requests over a Unix socket from processes of one user to the UI thread, and
 * one-line answers back. The serving thread polls, accepts, reads and answers; a line that parses
 * becomes a Pending record, queued for the dispatching thread, which passes it to the UI loop's
 * send and then wakes the serving thread. Both threads share the queue, the records' steps and the
 * stop flag under one mutex. start() makes the socket before either thread runs, and stop() joins
 * both before it closes the socket and removes its name. The client is one blocking call with a
 * single deadline.
 */
#include "platform/ProgramChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/Trace.h"
#include "foundation/UniqueFd.h"
#include "foundation/thread/Clock.h"
#include "foundation/thread/Mutex.h"
#include "foundation/thread/Thread.h"

namespace platform {

using foundation::UniqueFd;

// Members of the server's state, so not in an anonymous namespace.
namespace channel_detail {

// A thread running one function.
class ChannelThread final : public foundation::Thread {
public:
    ChannelThread(std::string_view name, std::function<void()> body) : Thread(name), _body(std::move(body)) {}
    // Joined here, since run() uses _body, which is destroyed before the base class gets its turn.
    ~ChannelThread() override { join(); }
    void run() override { _body(); }

private:
    std::function<void()> _body;
};

}  // namespace channel_detail

using channel_detail::ChannelThread;

namespace {

// The longest real wait while a deadline on the process clock is pending: a test's fake clock
// moves without waking anybody, so the deadlines are looked at again at least this often.
constexpr int kChannelPollSliceMs = 50;

std::string systemText(int code) {
    return std::error_code(code, std::generic_category()).message();
}

// The message reads what, path, system text, as in "Cannot reach /tmp/a: Connection refused"; an
// empty path or a code of 0 leaves its part out. Callers pass errno as an argument, so nothing
// done here can change it first.
[[noreturn]] void throwChannelError(int code, std::string_view what, const std::filesystem::path& path,
                                    std::source_location where = std::source_location::current()) {
    std::string message(what);
    if (!path.empty()) {
        message += " ";
        message += path.string();
    }
    if (code != 0) {
        message += ": ";
        message += systemText(code);
    }
    throw ProgramChannelException(code, message, where);
}

sockaddr_un channelAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // sun_path must also hold the closing NUL: on Linux it has 108 bytes, so a path of 107 bytes
    // fits and one of 108 is refused rather than cut.
    if (text.empty() || text.size() >= sizeof address.sun_path) {
        throwChannelError(ENAMETOOLONG, "The channel's socket path is empty or too long:", path);
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Milliseconds until a deadline that began at since, 0 when it has passed.
std::uint32_t remainingMs(std::uint32_t since, std::uint32_t limit) {
    // Compared before subtracting, since an unsigned difference would wrap: with a limit of 2000,
    // 1950 spent leaves 50, and 2100 spent gives 0.
    const std::uint32_t spent = foundation::ticksSince(since);
    return spent >= limit ? 0 : limit - spent;
}

// A reply line: one line whatever the reason holds.
std::string replyLine(const ProgramReply& reply) {
    if (reply.error.empty()) {
        return "OK\n";
    }
    std::string line = "ERR " + reply.error;
    // Cut to leave room for the line break, so that the whole line is at most kMaxReplyLine bytes,
    // the most the client will take.
    if (line.size() > kMaxReplyLine - 1) {
        line.resize(kMaxReplyLine - 1);
    }
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r' || c == '\0'; }, ' ');
    return line + "\n";
}

void sendReply(int fd, std::string_view line) {
    // The line is far shorter than a fresh socket's buffer; a peer that is gone loses it.
    [[maybe_unused]] const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Closing with unread bytes would reset the connection and could lose the reply at the peer: the
// bytes already queued are read and dropped first.
void discardInput(int fd) {
    char scrap[256];
    while (::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

ProgramChannelException::ProgramChannelException(int code, std::string_view message,
                                                 std::source_location where) noexcept
    : Exception("ProgramChannelException", code, message, where) {}

// lstat looks at the name itself, so a link is refused even when its target would pass.
void checkPrivateFolder(const std::filesystem::path& folder, uid_t uid) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
        throwChannelError(errno, "Cannot read the channel folder", folder);
    }
    if (S_ISLNK(info.st_mode)) {
        throwChannelError(0, "The channel folder is a symbolic link:", folder);
    }
    if (!S_ISDIR(info.st_mode)) {
        throwChannelError(0, "The channel folder is not a folder:", folder);
    }
    if (info.st_uid != uid) {
        throwChannelError(
            0,
            "The channel folder belongs to another user (uid " + std::to_string(info.st_uid) + "):", folder);
    }
    // Any group or other bit is refused: 0750 & 077 is 050, so it fails, while 0700 gives 0 and
    // passes.
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throwChannelError(
            0, std::string("The channel folder is open to other users (mode ") + mode + ", it must be 0700):",
            folder);
    }
}

std::filesystem::path programChannelFolder(const char* runtimeDir, const std::filesystem::path& tempDir,
                                           uid_t uid) {
    std::filesystem::path folder;
    if (runtimeDir != nullptr && *runtimeDir != '\0') {
        folder = std::filesystem::path(runtimeDir) / "torvo";
    } else {
        folder = tempDir / ("torvo-" + std::to_string(uid));
    }
    // mkdir makes the last part only, so the parent must exist. A folder already there is accepted
    // at this step and judged by the check after it, which also covers one made by somebody else.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throwChannelError(errno, "Cannot make the channel folder", folder);
    }
    checkPrivateFolder(folder, uid);
    return folder;
}

std::filesystem::path programChannelFolder() {
    std::error_code ignored;
    std::filesystem::path temp = std::filesystem::temp_directory_path(ignored);
    if (temp.empty()) {
        temp = "/tmp";
    }
    return programChannelFolder(std::getenv("XDG_RUNTIME_DIR"), temp, ::geteuid());
}

// Asking for the path also makes and checks the folder, so this can throw ProgramChannelException.
// Server and client meet only if both arrive at the same folder.
std::filesystem::path notifierSocketPath() {
    return programChannelFolder() / kNotifierSocketName;
}

// Takes the line without its line break and matches exactly: "SHOW " with a trailing space and
// "SETTINGS" with no space after it are both unknown requests.
ParsedProgramRequest parseProgramRequest(std::string_view line) {
    if (line == "SHOW") {
        return {ProgramRequest{ProgramRequest::Kind::show, 0}, {}};
    }
    constexpr std::string_view settings = "SETTINGS ";
    if (!line.starts_with(settings)) {
        return {std::nullopt, "unknown request"};
    }
    const std::string_view number = line.substr(settings.size());
    if (number.empty() ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return {std::nullopt, "bad number"};
    }
    std::uint32_t flags = 0;
    // With only digits let through, overflow is the one failure left: 4294967295 is accepted,
    // 4294967296 is a bad number.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), flags);
    if (error != std::errc() || end != number.data() + number.size()) {
        return {std::nullopt, "bad number"};
    }
    return {ProgramRequest{ProgramRequest::Kind::settings, flags}, {}};
}

std::string formatProgramRequest(const ProgramRequest& request) {
    if (request.kind == ProgramRequest::Kind::show) {
        return "SHOW";
    }
    return "SETTINGS " + std::to_string(request.flags);
}

// For the two channel messages wParam holds the address of the reply inside the dispatcher's
// Pending record. The handler fills it in while it runs and must not keep the pointer; an error
// left empty is sent as OK.
ProgramReply* programReplyOf(const UiMessage& message) {
    if (message.id != kSettingsChangedMessage && message.id != kShowProgramMessage) {
        return nullptr;
    }
    return reinterpret_cast<ProgramReply*>(message.wParam);
}

// ---- The server

struct ProgramChannelServer::State {
    // A request handed to the dispatching thread; shared by the connection and that thread.
    struct Pending {
        // The dispatcher moves a record from queued to running to done; the serving thread may
        // only turn queued into cancelled. Taking each step under the mutex settles which of them
        // wins when a timeout meets the hand-over.
        enum class Step { queued, running, done, cancelled };
        ProgramRequest request;
        ProgramReply reply;
        Step step = Step::queued;  // guarded by State::mutex
        bool delivered = false;    // guarded by State::mutex: the handler ran
    };
    // One connection: reading its line, then waiting for its request's handler.
    struct Client {
        UniqueFd fd;
        std::uint32_t since = 0;  // tick of the accept, then of the hand-over
        std::string line;
        // Null while the line is still being read; once set, the connection is no longer polled
        // and the handler's time limit applies.
        std::shared_ptr<Pending> pending;
    };

    State(std::filesystem::path socketPath, IUiLoop& uiLoop, uid_t uid)
        : path(std::move(socketPath)), loop(uiLoop), peerUid(uid) {}

    void listen();
    void serve();
    void dispatch();
    void wake();
    void acceptAll();
    bool readLine(Client& client);       // false: the connection is finished
    bool finishWaiting(Client& client);  // false: the connection is finished
    void answer(Client& client, std::string_view line);
    int pollTimeout() const;

    const std::filesystem::path path;
    IUiLoop& loop;
    const uid_t peerUid;

    UniqueFd listener;
    UniqueFd wakeup;  // an eventfd
    // Lets stop() tell its own socket from another one that has since taken the name.
    ino_t socketInode = 0;
    std::vector<Client> clients;  // the serving thread's

    mutable foundation::LeafMutex mutex;
    std::condition_variable queued;
    std::deque<std::shared_ptr<Pending>> queue GUARDED_BY(mutex);
    bool stopping GUARDED_BY(mutex) = false;

    std::atomic<std::uint64_t> acceptedCount{0};
    std::atomic<std::uint64_t> refusedCount{0};
    std::atomic<std::uint64_t> requestCount{0};
    std::atomic<std::uint64_t> handedCount{0};
    std::atomic<std::uint64_t> failedCount{0};

    std::unique_ptr<ChannelThread> server;
    std::unique_ptr<ChannelThread> dispatcher;
};

// Adds 1 to the eventfd's counter, so wake-ups before the next read merge into one. A full counter
// makes the write fail, but then the descriptor is readable anyway.
void ProgramChannelServer::State::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeup.get(), &one, sizeof one);
}

// A failure before the bind leaves no new file behind, and one after it removes the file again.
// The address is checked first, before an old socket is unlinked.
void ProgramChannelServer::State::listen() {
    const sockaddr_un address = channelAddress(path);
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            throwChannelError(EEXIST, "Something that is not a socket stands at", path);
        }
        // Left by an instance that ended without removing it; whoever holds the instance lock
        // owns the name.
        if (::unlink(path.c_str()) != 0) {
            throwChannelError(errno, "Cannot remove the stale socket", path);
        }
    }
    wakeup.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeup.valid()) {
        throwChannelError(errno, "Cannot make the channel's wake-up", {});
    }
    listener.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        throwChannelError(errno, "Cannot make the channel's socket", {});
    }
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throwChannelError(errno, "Cannot bind the channel's socket", path);
    }
    struct stat bound {};
    // The mode is narrowed before listen(), and until then nobody can connect. errno is saved
    // because unlink may change it.
    if (::chmod(path.c_str(), 0600) != 0 || ::lstat(path.c_str(), &bound) != 0) {
        const int code = errno;
        ::unlink(path.c_str());
        throwChannelError(code, "Cannot protect the channel's socket", path);
    }
    socketInode = bound.st_ino;
    if (::listen(listener.get(), 16) != 0) {
        const int code = errno;
        ::unlink(path.c_str());
        throwChannelError(code, "Cannot listen on the channel's socket", path);
    }
}

// Without connections there is no deadline, so poll sleeps until a wake-up or a new peer.
// Otherwise the nearest deadline counts, at most one slice: 20 ms left gives 20, 3000 left gives
// 50, and a passed one gives 0.
int ProgramChannelServer::State::pollTimeout() const {
    if (clients.empty()) {
        return -1;
    }
    std::uint32_t nearest = kChannelPollSliceMs;
    for (const Client& client : clients) {
        const std::uint32_t limit = client.pending ? kHandlerTimeoutMs : kReadTimeoutMs;
        nearest = std::min(nearest, remainingMs(client.since, limit));
    }
    return static_cast<int>(nearest);
}

void ProgramChannelServer::State::answer(Client& client, std::string_view line) {
    if (line != "OK\n") {
        failedCount.fetch_add(1, std::memory_order_acq_rel);
    }
    discardInput(client.fd.get());
    sendReply(client.fd.get(), line);
    client.fd.reset();
}

// Empties the whole backlog, until the non-blocking listener reports EAGAIN. Refused peers never
// enter clients, so they skip answer() and their failures are counted here.
void ProgramChannelServer::State::acceptAll() {
    for (;;) {
        UniqueFd fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valid()) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                foundation::tracePrint("ProgramChannel: accept failed: %s", systemText(errno).c_str());
            }
            return;
        }
        // Taken before the connection is counted, so that whoever waits for the count and then
        // moves the clock on moves it past this connection's start.
        const std::uint32_t since = foundation::getTickCount();
        acceptedCount.fetch_add(1, std::memory_order_acq_rel);
        ucred peer{};
        socklen_t length = sizeof peer;
        // The kernel supplies the peer's uid as of its connect, so the peer does not state it
        // itself; a failed query is refused as well.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != peerUid) {
            refusedCount.fetch_add(1, std::memory_order_acq_rel);
            failedCount.fetch_add(1, std::memory_order_acq_rel);
            discardInput(fd.get());
            sendReply(fd.get(), "ERR not allowed\n");
            continue;
        }
        if (clients.size() >= kMaxClients) {
            refusedCount.fetch_add(1, std::memory_order_acq_rel);
            failedCount.fetch_add(1, std::memory_order_acq_rel);
            discardInput(fd.get());
            sendReply(fd.get(), "ERR busy\n");
            continue;
        }
        clients.push_back(Client{std::move(fd), since, {}, nullptr});
    }
}

// Takes what one recv gives, so a line may arrive over several rounds. True keeps the connection,
// either for more bytes or with its request queued; false ends it, and serve() closes the
// descriptor if no answer did.
bool ProgramChannelServer::State::readLine(Client& client) {
    char bytes[kMaxRequestLine];
    // Stays above 0, since a full buffer without a line break has ended the connection already; a
    // recv of 0 bytes would look like a peer that hung up.
    const std::size_t room = kMaxRequestLine - client.line.size();
    const ssize_t got = ::recv(client.fd.get(), bytes, room, MSG_DONTWAIT);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            return true;
        }
        return false;
    }
    if (got == 0) {
        // Gone before its line ended: nobody to answer.
        return false;
    }
    const std::size_t before = client.line.size();
    client.line.append(bytes, static_cast<std::size_t>(got));
    const std::size_t end = client.line.find('\n', before);
    if (end == std::string::npos) {
        if (client.line.size() >= kMaxRequestLine) {
            answer(client, "ERR line too long\n");
            return false;
        }
        return true;
    }
    // One request per connection: what follows the first line is not read.
    const ParsedProgramRequest parsed = parseProgramRequest(std::string_view(client.line).substr(0, end));
    if (!parsed.request) {
        answer(client, "ERR " + std::string(parsed.error) + "\n");
        return false;
    }
    auto pending = std::make_shared<Pending>();
    pending->request = *parsed.request;
    client.pending = pending;
    // The handler gets its full time from here, whatever reading the line has used up.
    client.since = foundation::getTickCount();
    {
        foundation::LeafLock lock(mutex);
        queue.push_back(std::move(pending));
    }
    requestCount.fetch_add(1, std::memory_order_acq_rel);
    queued.notify_one();
    return true;
}

// Asked in each round for a waiting connection. Done is tested before the deadline, so a reply
// that is ready goes out even when the time has just run out.
bool ProgramChannelServer::State::finishWaiting(Client& client) {
    std::string line;
    {
        foundation::LeafLock lock(mutex);
        Pending& pending = *client.pending;
        if (pending.step == Pending::Step::done) {
            // Without delivery the reply's error may still be empty, which replyLine would turn
            // into an OK.
            line = pending.delivered ? replyLine(pending.reply) : "ERR closing\n";
        } else if (remainingMs(client.since, kHandlerTimeoutMs) == 0) {
            // A request still queued is dropped, so that it never runs after its ERR; one that
            // is running finishes unseen.
            if (pending.step == Pending::Step::queued) {
                pending.step = Pending::Step::cancelled;
            }
            line = "ERR timeout\n";
        } else {
            return true;
        }
    }
    answer(client, line);
    return false;
}

void ProgramChannelServer::State::serve() {
    std::vector<pollfd> watched;
    for (;;) {
        // Slot 0 is the wake-up, slot 1 the listener, and client i has slot i + 2, so clients must
        // keep its order and size until the loop over it below has ended.
        watched.clear();
        watched.push_back({wakeup.get(), POLLIN, 0});
        watched.push_back({listener.get(), POLLIN, 0});
        for (const Client& client : clients) {
            // A connection waiting for the window is looked at when the dispatcher wakes us. It is
            // left out of the poll (a negative descriptor), since a peer that hung up would
            // report POLLHUP whatever it is asked, and spin the loop until the reply.
            watched.push_back({client.pending ? -1 : client.fd.get(), POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), pollTimeout()) < 0 && errno != EINTR) {
            foundation::tracePrint("ProgramChannel: poll failed: %s", systemText(errno).c_str());
            return;
        }
        // The read sets the eventfd back to 0; without it poll would return at once from then on.
        // A wake-up from the dispatcher needs no more, since the loop below checks every waiting
        // connection.
        if ((watched[0].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t read = ::read(wakeup.get(), &count, sizeof count);
            foundation::LeafLock lock(mutex);
            if (stopping) {
                break;
            }
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& client = clients[i];
            bool open = true;
            if (!client.pending && (watched[i + 2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                open = readLine(client);
            }
            // readLine may just have queued the request, so pending is tested afresh; the read
            // limit applies only to a connection that has none.
            if (open && client.pending) {
                open = finishWaiting(client);
            } else if (open && remainingMs(client.since, kReadTimeoutMs) == 0) {
                answer(client, "ERR timeout\n");
                open = false;
            }
            if (!open) {
                client.fd.reset();
            }
        }
        // Erased before accepting, so that finished connections free their places under
        // kMaxClients; accepting comes last because new clients have no slot in watched.
        std::erase_if(clients, [](const Client& client) { return !client.fd.valid(); });
        if ((watched[1].revents & POLLIN) != 0) {
            acceptAll();
        }
    }
    // Stopping: sends are closed, so whatever waits for the window will not be handled.
    for (Client& client : clients) {
        if (client.pending) {
            foundation::LeafLock lock(mutex);
            if (client.pending->step == Pending::Step::queued) {
                client.pending->step = Pending::Step::cancelled;
            }
        }
        answer(client, "ERR closing\n");
    }
    clients.clear();
}

// One request at a time goes to the UI loop, in queue order. This needs a thread of its own
// because send() can wait for the UI thread, while timeouts and other connections still have to be
// served.
void ProgramChannelServer::State::dispatch() {
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            foundation::LeafLock lock(mutex);
            lock.wait(queued, [&]() REQUIRES(mutex) { return stopping || !queue.empty(); });
            if (queue.empty()) {
                return;
            }
            pending = std::move(queue.front());
            queue.pop_front();
            if (pending->step == Pending::Step::cancelled) {
                continue;
            }
            // Set under the same lock as the removal, so a timeout can't cancel a request that is
            // about to run.
            pending->step = Pending::Step::running;
        }
        handedCount.fetch_add(1, std::memory_order_acq_rel);
        const bool settings = pending->request.kind == ProgramRequest::Kind::settings;
        // The reply record lives in pending, which this thread holds until the send returns.
        const bool delivered = loop.send(settings ? kSettingsChangedMessage : kShowProgramMessage,
                                         reinterpret_cast<std::intptr_t>(&pending->reply),
                                         settings ? static_cast<std::intptr_t>(pending->request.flags) : 0);
        {
            foundation::LeafLock lock(mutex);
            pending->delivered = delivered;
            pending->step = Pending::Step::done;
        }
        wake();
    }
}

ProgramChannelServer::ProgramChannelServer(std::filesystem::path socketPath, IUiLoop& loop, uid_t peerUid)
    : _state(std::make_unique<State>(std::move(socketPath), loop, peerUid)) {}

ProgramChannelServer::~ProgramChannelServer() {
    stop();
}

// Can follow a stop(), hence the cleared flag. If listen() throws, server is still null and
// isRunning() stays false.
void ProgramChannelServer::start() {
    if (isRunning()) {
        throw ProgramChannelException(0, "The channel server is running already");
    }
    State& state = *_state;
    {
        foundation::LeafLock lock(state.mutex);
        state.stopping = false;
    }
    state.listen();
    state.dispatcher = std::make_unique<ChannelThread>("ChannelDispatch", [&state] { state.dispatch(); });
    state.server = std::make_unique<ChannelThread>("ChannelServer", [&state] { state.serve(); });
    state.dispatcher->start();
    state.server->start();
}

// Returns at once when not running, so a second call or the destructor's has no effect. The loop's
// sends stay closed afterwards; nothing here opens them again.
void ProgramChannelServer::stop() {
    State& state = *_state;
    if (!state.server) {
        return;
    }
    {
        foundation::LeafLock lock(state.mutex);
        // Set under the mutex, so the dispatcher can't miss it between testing its condition and
        // going to sleep.
        state.stopping = true;
    }
    // A send waiting for the window answers false now, so the dispatcher cannot be left
    // waiting for a UI thread that is busy joining it.
    state.loop.closeSends();
    state.queued.notify_all();
    state.wake();
    state.server->join();
    state.dispatcher->join();
    state.server.reset();
    state.dispatcher.reset();
    state.listener.reset();
    {
        foundation::LeafLock lock(state.mutex);
        // The serving thread may queue a last request after the dispatcher has left; it is dropped
        // here.
        state.queue.clear();
    }
    // The name is removed only while it is still our socket.
    struct stat existing {};
    if (::lstat(state.path.c_str(), &existing) == 0 && existing.st_ino == state.socketInode) {
        ::unlink(state.path.c_str());
    }
}

// Reads the pointer without the mutex, so start(), stop() and this belong on one thread.
bool ProgramChannelServer::isRunning() const {
    return _state->server != nullptr;
}

std::uint64_t ProgramChannelServer::accepted() const {
    return _state->acceptedCount.load(std::memory_order_acquire);
}
std::uint64_t ProgramChannelServer::refused() const {
    return _state->refusedCount.load(std::memory_order_acquire);
}
std::uint64_t ProgramChannelServer::requests() const {
    return _state->requestCount.load(std::memory_order_acquire);
}
// Counted before the send, so a request whose send answered false is included.
std::uint64_t ProgramChannelServer::handed() const {
    return _state->handedCount.load(std::memory_order_acquire);
}
// Counts answers other than OK, refusals included; a peer that hangs up before its line ends is
// not among them.
std::uint64_t ProgramChannelServer::failed() const {
    return _state->failedCount.load(std::memory_order_acquire);
}

// ---- The client

std::string ProgramChannelClient::request(const std::filesystem::path& socketPath, std::string_view line,
                                          std::uint32_t timeoutMs) {
    // The server reads one line per connection, so a line break inside would cut the request
    // short. The explicit length 2 keeps the NUL in the search set, where a plain literal would
    // end at it.
    if (line.find_first_of(std::string_view("\n\0", 2)) != std::string_view::npos) {
        throw ProgramChannelException(EINVAL, "A request line holds a line break or NUL");
    }
    const sockaddr_un address = channelAddress(socketPath);
    const std::uint32_t since = foundation::getTickCount();
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        throwChannelError(errno, "Cannot make a socket", {});
    }
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        throwChannelError(errno, "Cannot reach", socketPath);
    }
    // Waits for an event on the socket up to the deadline; false when it passed.
    const auto waitFor = [&](short events) {
        for (;;) {
            const std::uint32_t left = remainingMs(since, timeoutMs);
            if (left == 0) {
                return false;
            }
            pollfd watched{fd.get(), events, 0};
            const int ready =
                ::poll(&watched, 1, static_cast<int>(std::min<std::uint32_t>(left, kChannelPollSliceMs)));
            if (ready > 0) {
                return true;
            }
            if (ready < 0 && errno != EINTR) {
                throwChannelError(errno, "Cannot wait for", socketPath);
            }
        }
    };
    std::string out(line);
    out += '\n';
    std::size_t written = 0;
    while (written < out.size()) {
        // Tries first and waits only when the buffer is full. It may take part of the line, so
        // written moves on and the rest follows.
        const ssize_t sent = ::send(fd.get(), out.data() + written, out.size() - written, MSG_NOSIGNAL);
        if (sent >= 0) {
            written += static_cast<std::size_t>(sent);
            continue;
        }
        if (errno == EPIPE || errno == ECONNRESET) {
            // A server that refuses answers at once and closes: its reply may be waiting.
            break;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            throwChannelError(errno, "Cannot send to", socketPath);
        }
        if (!waitFor(POLLOUT)) {
            throwChannelError(ETIMEDOUT, "No room to send to", socketPath);
        }
    }
    std::string reply;
    for (;;) {
        const std::size_t end = reply.find('\n');
        if (end != std::string::npos) {
            reply.resize(end);
            return reply;
        }
        if (reply.size() >= kMaxReplyLine) {
            throwChannelError(EPROTO, "The reply is too long from", socketPath);
        }
        char bytes[kMaxReplyLine];
        // Reads at most what is left of kMaxReplyLine; the check above keeps that over 0, as a
        // request for 0 bytes would look like a closed connection.
        const ssize_t got = ::recv(fd.get(), bytes, kMaxReplyLine - reply.size(), 0);
        if (got > 0) {
            reply.append(bytes, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0) {
            throwChannelError(0, "The connection was closed without a reply by", socketPath);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            throwChannelError(errno, "Cannot read the reply from", socketPath);
        }
        if (!waitFor(POLLIN)) {
            throwChannelError(ETIMEDOUT, "No reply in time from", socketPath);
        }
    }
}

}  // namespace platform
