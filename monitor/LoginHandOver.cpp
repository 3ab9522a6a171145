/*
 * Moves one login from a parent process to the copy it starts, as a single packet over a local
 * socket pair. The parent builds the packet, queues it and gives up its end; the copy turns the
 * switch's text into a descriptor, checks number, file type, socket family and peer in that order,
 * and only then reads. A refusal comes back as text beside an empty optional, while the parent's
 * side reports failure by throwing. A successful send() is the object's last, since it resets the
 * parent's end.
 */
#include "monitor/LoginHandOver.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

#include "foundation/Exception.h"

namespace monitor {

namespace {

// "TVLH", the rights (32-bit little-endian), then the name's bytes.
constexpr std::array<char, 4> kMagic{'T', 'V', 'L', 'H'};
constexpr std::size_t kHeaderSize = kMagic.size() + 4;
constexpr std::size_t kLongestMessage = kHeaderSize + LoginHandOver::kLongestName;

std::string withErrno(std::string_view what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The descriptor number of text: decimal digits only, 3 or more (0 to 2 are the standard
// streams), within int; -1 otherwise.
int descriptorNumber(std::string_view text) {
    // Ten digits hold the largest int, 2147483647, and keep value far below the limit of long
    // long, so the range is tested once, at the end: "2147483648" is read whole and then gives -1.
    if (text.empty() || text.size() > 10) {
        return -1;
    }
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 3 && value <= std::numeric_limits<int>::max() ? static_cast<int>(value) : -1;
}

// A failed query gives -1, which equals neither AF_UNIX nor SOCK_SEQPACKET, so readLogin refuses
// the descriptor without a separate error path.
int socketOption(int fd, int option) {
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(fd, SOL_SOCKET, option, &value, &length) != 0) {
        return -1;
    }
    return value;
}

std::optional<HandedLogin> readLogin(int fd, pid_t expectedParent, int waitMs, std::string& refusal) {
    if (socketOption(fd, SO_DOMAIN) != AF_UNIX || socketOption(fd, SO_TYPE) != SOCK_SEQPACKET) {
        refusal = "it is not a local packet socket";
        return std::nullopt;
    }
    // For a socket pair the kernel keeps the credentials of the process that made it, so this
    // names the parent although the copy holds the descriptor now.
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) {
        refusal = withErrno("its peer cannot be known");
        return std::nullopt;
    }
    if (peer.pid != expectedParent) {
        refusal = "its peer is process " + std::to_string(peer.pid) + ", not the parent " +
                  std::to_string(expectedParent);
        return std::nullopt;
    }
    if (peer.uid != ::geteuid()) {
        refusal = "its peer runs as uid " + std::to_string(peer.uid) + ", not this user";
        return std::nullopt;
    }
    pollfd watched{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
        refusal = ready == 0 ? "no login came in time" : withErrno("it cannot be watched");
        return std::nullopt;
    }
    // With MSG_TRUNC the result is the packet's real length, even beyond the buffer: a 300-byte
    // packet gives 300, not 264, and is refused before size is used as a length.
    std::array<char, kLongestMessage + 1> message{};
    ssize_t got = 0;
    do {
        got = ::recv(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_TRUNC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        refusal = withErrno("it cannot be read");
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(got);
    // A hang-up also ends the poll, and recv then gives 0. A packet from send() cannot look like
    // this, as it holds the 8 header bytes and at least one of the name.
    if (size == 0) {
        refusal = "it was closed without a login";
        return std::nullopt;
    }
    if (size > kLongestMessage) {
        refusal = "its message is too long (" + std::to_string(size) + " bytes)";
        return std::nullopt;
    }
    if (size <= kHeaderSize || std::memcmp(message.data(), kMagic.data(), kMagic.size()) != 0) {
        refusal = "its message is not a login hand-over";
        return std::nullopt;
    }
    HandedLogin login;
    // Lowest byte first, as send() writes it: bytes 5, 1, 0, 0 give 5 + 256 = 261. The step
    // through unsigned char keeps a byte of 0x80 or more from spreading its sign over the higher
    // bits.
    for (std::size_t i = 0; i < 4; ++i) {
        login.rights |= static_cast<std::uint32_t>(static_cast<unsigned char>(message[kMagic.size() + i]))
                        << (8 * i);
    }
    login.userName.assign(message.data() + kHeaderSize, size - kHeaderSize);
    if (login.userName.find('\0') != std::string::npos) {
        refusal = "its user name holds a zero byte";
        return std::nullopt;
    }
    return login;
}

}  // namespace

LoginHandOver::LoginHandOver() {
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        throw foundation::SystemException();
    }
    _parentEnd.reset(ends[0]);
    _childEnd.reset(ends[1]);
}

std::string LoginHandOver::switchText() const {
    return std::string(kLoginFdSwitch) + std::to_string(_childEnd.get());
}

void LoginHandOver::send(const HandedLogin& login) {
    if (login.userName.empty() || login.userName.size() > kLongestName) {
        throw foundation::Exception("a user name of " + std::to_string(login.userName.size()) +
                                    " bytes is not handed over");
    }
    std::string message(kMagic.begin(), kMagic.end());
    for (std::size_t i = 0; i < 4; ++i) {
        message.push_back(static_cast<char>((login.rights >> (8 * i)) & 0xFF));
    }
    message += login.userName;
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and MSG_DONTWAIT
        // makes a full queue an error too, so the caller is not held up.
        sent = ::send(_parentEnd.get(), message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(message.size())) {
        throw foundation::SystemException();
    }
    _parentEnd.reset();
}

foundation::UniqueFd watchParent(pid_t parent) {
    foundation::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, parent, 0)));
    // Checked after the open: the number could name another process only once the parent had
    // ended, and then this process has been given to another.
    if (!pidfd.valid() || ::getppid() != parent) {
        return foundation::UniqueFd(-1);
    }
    return pidfd;
}

std::optional<HandedLogin> receiveHandedLogin(std::string_view descriptorText, pid_t expectedParent,
                                              int waitMs, std::string& refusal) {
    refusal.clear();
    const int fd = descriptorNumber(descriptorText);
    if (fd < 0) {
        refusal = "\"" + std::string(descriptorText) + "\" is not a descriptor number";
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        refusal = "descriptor " + std::to_string(fd) + " is not open";
        return std::nullopt;
    }
    // Up to here the descriptor is only looked at: one that is a plain file or a pipe stays open,
    // as it may belong to another part of the process.
    if (!S_ISSOCK(status.st_mode)) {
        refusal = "descriptor " + std::to_string(fd) + " is not a socket";
        return std::nullopt;
    }
    // A socket named to us is ours from here: closed whatever it holds.
    const foundation::UniqueFd owned(fd);
    std::optional<HandedLogin> login = readLogin(fd, expectedParent, waitMs, refusal);
    if (!login) {
        refusal = "descriptor " + std::to_string(fd) + ": " + refusal;
    }
    return login;
}

}  // namespace monitor
