/*
 * Wraps the Linux socket calls as functions on a descriptor that the caller owns. Those that throw
 * share one pattern: make the call and, on failure, pass errno to fail(). Creation instead returns
 * kInvalidSocket, and two of the receiving functions report an empty non-blocking queue by their
 * return value. The initialized flag is the only state kept between calls, and no function here
 * refuses to work without it.
 */
#include "network/socket/SocketApiWrapper.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "network/socket/SocketAddress.h"
#include "network/socket/SocketException.h"

namespace network {

namespace {

std::atomic<bool> initialized{false};

// The default argument is evaluated where fail() is called, so the exception records that position
// and not this one. Callers pass errno directly, before another call can overwrite it.
[[noreturn]] void fail(int error, std::source_location where = std::source_location::current()) {
    throw SocketException(error, nullptr, where);
}

SocketHandle create(int type, int protocol) {
    // Sets the flag as a side effect, so isInitialized() is true after the first attempt to create
    // a socket, even a failed one, until cleanup().
    SocketApiWrapper::initialize();
    return ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
}

sockaddr_in resolvedAddress(const SocketAddress& address) {
    sockaddr_in system{};
    if (!address.toSockaddr(system)) {
        // Covers an empty address as well as one whose text is not dotted IPv4.
        fail(EDESTADDRREQ);
    }
    return system;
}

}  // namespace

void SocketApiWrapper::initialize() {
    initialized.store(true, std::memory_order_relaxed);
}

void SocketApiWrapper::cleanup() {
    initialized.store(false, std::memory_order_relaxed);
}

bool SocketApiWrapper::isInitialized() {
    return initialized.load(std::memory_order_relaxed);
}

SocketHandle SocketApiWrapper::createTcpSocket() {
    return create(SOCK_STREAM, 0);
}

SocketHandle SocketApiWrapper::createNonBlockingTcpSocket() {
    return create(SOCK_STREAM | SOCK_NONBLOCK, 0);
}

SocketHandle SocketApiWrapper::createUdpSocket() {
    return create(SOCK_DGRAM, 0);
}

SocketHandle SocketApiWrapper::createRawSocket(int protocol) {
    // Linux demands CAP_NET_RAW for this type; without it the caller gets kInvalidSocket and
    // lastError() gives EPERM.
    return create(SOCK_RAW, protocol);
}

void SocketApiWrapper::closeSocket(SocketHandle socket) {
    // The descriptor is released even when close reports an error, so it is never retried.
    if (::close(socket) != 0 && errno != EINTR) {
        fail(errno);
    }
}

void SocketApiWrapper::configureBlocking(SocketHandle socket, bool blocking) {
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0) {
        fail(errno);
    }
    // Only the O_NONBLOCK bit may change, so the other status flags are carried over; when the
    // mode already fits, the second fcntl is skipped.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    if (wanted != flags && ::fcntl(socket, F_SETFL, wanted) < 0) {
        fail(errno);
    }
}

int SocketApiWrapper::send(SocketHandle socket, const void* bytes, std::size_t length) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process; with it the caller gets EPIPE as an exception. A non-blocking
    // stream socket may take fewer than length bytes, and the caller then has to send the rest.
    const ssize_t sent = ::send(socket, bytes, length, MSG_NOSIGNAL);
    if (sent < 0) {
        fail(errno);
    }
    return static_cast<int>(sent);
}

int SocketApiWrapper::recv(SocketHandle socket, void* buffer, std::size_t size) {
    const ssize_t received = ::recv(socket, buffer, size, 0);
    // On a stream socket 0 means that the peer has finished sending and is returned as such; an
    // empty queue on a non-blocking socket is -1 with EAGAIN and therefore throws.
    if (received < 0) {
        fail(errno);
    }
    return static_cast<int>(received);
}

void SocketApiWrapper::enableBroadcast(SocketHandle socket) {
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        fail(errno);
    }
}

void SocketApiWrapper::enableNoDelay(SocketHandle socket) {
    const int on = 1;
    if (::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
        fail(errno);
    }
}

int SocketApiWrapper::sendTo(SocketHandle socket, const void* bytes, std::size_t length,
                             const SocketAddress& to) {
    sockaddr_in address{};
    if (to.isEmpty()) {
        enableBroadcast(socket);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        address.sin_port = htons(to.port());
    } else {
        address = resolvedAddress(to);
    }
    const ssize_t sent = ::sendto(socket, bytes, length, MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent < 0) {
        fail(errno);
    }
    return static_cast<int>(sent);
}

int SocketApiWrapper::recvFrom(SocketHandle socket, void* buffer, std::size_t size, SocketAddress& from) {
    sockaddr_in sender{};
    iovec part{buffer, size};
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // MSG_TRUNC answers the datagram's real length, so an oversize one is seen, not cut silently.
    const ssize_t received = ::recvmsg(socket, &message, MSG_TRUNC);
    if (received < 0) {
        fail(errno);
    }
    // Filled before the size check, so a caller that catches EMSGSIZE still knows who sent the
    // oversize datagram.
    from.set(sender);
    // With size 1500 and a 2000-byte datagram, recvmsg returns 2000 and sets MSG_TRUNC, while the
    // buffer holds the first 1500 bytes.
    if ((message.msg_flags & MSG_TRUNC) != 0 || static_cast<std::size_t>(received) > size) {
        fail(EMSGSIZE);
    }
    return static_cast<int>(received);
}

int SocketApiWrapper::recvFrom(SocketHandle socket, void* buffer, std::size_t size, SocketAddress& from,
                               std::uint32_t& drops) {
    sockaddr_in sender{};
    iovec part{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(std::uint32_t))];
    msghdr message{};
    message.msg_name = &sender;
    message.msg_namelen = sizeof sender;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t received = ::recvmsg(socket, &message, MSG_TRUNC);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Neither from nor drops has been touched on this path.
            return -1;
        }
        fail(errno);
    }
    from.set(sender);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL) {
            // memcpy avoids assuming that the payload is aligned for a 32-bit read. The count is a
            // running total for the socket, so new losses are the difference between two readings.
            std::memcpy(&drops, CMSG_DATA(header), sizeof drops);
        }
    }
    if ((message.msg_flags & MSG_TRUNC) != 0 || static_cast<std::size_t>(received) > size) {
        fail(EMSGSIZE);
    }
    return static_cast<int>(received);
}

int SocketApiWrapper::recvManyFrom(SocketHandle socket, char* buffers, std::size_t size,
                                   std::span<ReceivedDatagram> received, std::uint32_t& drops) {
    constexpr std::size_t kMost = 64;
    constexpr std::size_t kControl = CMSG_SPACE(sizeof(std::uint32_t));
    // The arrays below have a fixed size on the stack, so a longer span is served in part: of 100
    // entries at most 64 are filled, and the caller has to call again for more.
    const std::size_t count = std::min(received.size(), kMost);
    mmsghdr messages[kMost];
    iovec parts[kMost];
    alignas(cmsghdr) char controls[kMost][kControl];
    for (std::size_t i = 0; i < count; ++i) {
        // Datagram i gets its own slice: with size 2048 the third starts at offset 4096. The
        // memory at buffers must therefore hold at least count * size bytes.
        parts[i] = iovec{buffers + i * size, size};
        messages[i] = mmsghdr{};
        messages[i].msg_hdr.msg_name = &received[i].sender;
        messages[i].msg_hdr.msg_namelen = sizeof received[i].sender;
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_control = controls[i];
        messages[i].msg_hdr.msg_controllen = kControl;
    }
    // MSG_TRUNC makes each length the datagram's real one, so an oversize one is seen.
    const int taken = ::recvmmsg(socket, messages, static_cast<unsigned>(count), MSG_TRUNC, nullptr);
    if (taken < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        fail(errno);
    }
    for (int i = 0; i < taken; ++i) {
        msghdr& header = messages[i].msg_hdr;
        // The reported length is cut to what the slice holds: 3000 bytes arriving for a size of
        // 2048 give length 2048 and truncated true.
        received[static_cast<std::size_t>(i)].length = std::min<std::size_t>(messages[i].msg_len, size);
        received[static_cast<std::size_t>(i)].truncated =
            (header.msg_flags & MSG_TRUNC) != 0 || messages[i].msg_len > size;
        for (cmsghdr* control = CMSG_FIRSTHDR(&header); control != nullptr;
             control = CMSG_NXTHDR(&header, control)) {
            if (control->cmsg_level == SOL_SOCKET && control->cmsg_type == SO_RXQ_OVFL) {
                // Later datagrams overwrite earlier counts, so drops ends with the newest one
                // carried by this batch.
                std::memcpy(&drops, CMSG_DATA(control), sizeof drops);
            }
        }
    }
    return taken;
}

void SocketApiWrapper::enableDropCounter(SocketHandle socket) {
    const int on = 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on) != 0) {
        fail(errno);
    }
}

std::uint32_t SocketApiWrapper::getDropCount(SocketHandle socket) {
    std::uint32_t memory[SK_MEMINFO_VARS]{};
    socklen_t length = sizeof memory;
    if (::getsockopt(socket, SOL_SOCKET, SO_MEMINFO, memory, &length) != 0) {
        fail(errno);
    }
    // The kernel sets length to the bytes it filled in. The drop count sits at index 8, so more
    // than 32 bytes must have been written; a shorter answer lacks it and gives 0.
    return length > SK_MEMINFO_DROPS * sizeof(std::uint32_t) ? memory[SK_MEMINFO_DROPS] : 0;
}

int SocketApiWrapper::setReceiveBufferSize(SocketHandle socket, int bytes) {
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
        fail(errno);
    }
    int granted = 0;
    socklen_t length = sizeof granted;
    if (::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) {
        fail(errno);
    }
    // Linux doubles the request to cover its own bookkeeping, so asking for 100000 reads back
    // 200000 unless the cap applies.
    return granted;
}

void SocketApiWrapper::connect(SocketHandle socket, const SocketAddress& address) {
    connect(socket, resolvedAddress(address));
}

void SocketApiWrapper::connect(SocketHandle socket, const char* host, std::uint16_t port) {
    // The temporary resolves the host first, so this overload can also block on the lookup and
    // throw SocketAddressInfoException.
    connect(socket, SocketAddress(host, port));
}

void SocketApiWrapper::connect(SocketHandle socket, const sockaddr_in& address) {
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A non-blocking socket that is still connecting also lands here, with EINPROGRESS;
        // NonBlockingSocketChannel avoids that by calling ::connect itself.
        fail(errno);
    }
}

SocketHandle SocketApiWrapper::accept(SocketHandle socket, SocketAddress& peer) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const SocketHandle accepted =
        ::accept4(socket, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (accepted < 0) {
        fail(errno);
    }
    peer.set(address);
    return accepted;
}

void SocketApiWrapper::listen(SocketHandle socket, int backlog) {
    if (::listen(socket, backlog) != 0) {
        fail(errno);
    }
}

void SocketApiWrapper::bind(SocketHandle socket, std::uint16_t port) {
    bind(socket, htonl(INADDR_ANY), port);
}

void SocketApiWrapper::bind(SocketHandle socket, in_addr_t hostAddress, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // hostAddress is already in network order and must not be converted again, whereas port
    // arrives in host order.
    address.sin_addr.s_addr = hostAddress;
    address.sin_port = htons(port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fail(errno);
    }
}

void SocketApiWrapper::getSocketName(SocketHandle socket, sockaddr_in* address) {
    socklen_t length = sizeof *address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(address), &length) != 0) {
        fail(errno);
    }
}

void SocketApiWrapper::getPeerName(SocketHandle socket, sockaddr_in* address) {
    socklen_t length = sizeof *address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(address), &length) != 0) {
        fail(errno);
    }
}

// Once a non-blocking connect has finished, this tells its outcome: 0 for success or, for
// instance, ECONNREFUSED. A failure of getsockopt itself throws instead of being returned.
int SocketApiWrapper::getSocketError(SocketHandle socket) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        fail(errno);
    }
    return error;
}

int SocketApiWrapper::lastError() {
    return errno;
}

void SocketApiWrapper::errorText(int code, char* buffer, std::size_t length) {
    if (buffer == nullptr) {
        return;
    }
    char scratch[256];
    // This is the GNU strerror_r, which returns the text and may leave scratch unused, so the
    // returned pointer must be read and not scratch.
    const char* text = strerror_r(code, scratch, sizeof scratch);
    const std::size_t copied = std::min(std::strlen(text), length);
    std::memcpy(buffer, text, copied);
    // The zero can land at index length, so the buffer needs length + 1 bytes: with length 10, at
    // least 11.
    buffer[copied] = '\0';
}

int mapSocketError(int error) {
    switch (error) {
        case EACCES:
            return kReasonAccessDenied;
        case ENETDOWN:
            return kReasonNetworkDown;
        case EADDRNOTAVAIL:
        case ENETUNREACH:
            return kReasonNetworkUnreachable;
        case EHOSTDOWN:
            return kReasonHostDown;
        case EHOSTUNREACH:
            return kReasonHostUnreachable;
        case ECONNRESET:
            return kReasonConnectionReset;
        case ETIMEDOUT:
            return kReasonTimedOut;
        case ECONNREFUSED:
            return kReasonConnectionRefused;
        default:
            return kReasonUnknown;
    }
}

}  // namespace network
