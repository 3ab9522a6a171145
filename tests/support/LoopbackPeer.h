#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

#include "foundation/UniqueFd.h"

namespace network::testing {

// A descriptor closed at the end of its scope.
using Descriptor = foundation::UniqueFd;

inline sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Makes a socket's kernel buffers as small as the kernel allows, so that reads and writes
// really come in pieces. Only before the connection exists: shrinking an established
// connection's receive buffer stalls loopback TCP for hundreds of milliseconds per segment.
inline void shrinkBuffers(int fd) {
    const int tiny = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &tiny, sizeof tiny);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
}

// A listening TCP socket on 127.0.0.1 and a port the kernel chose, written with plain BSD calls
// so that it does not share code with the channels under test.
class LoopbackListener {
public:
    // tinyBuffers: accepted connections get the smallest buffers (set on the listener, so
    // they hold from the handshake on).
    explicit LoopbackListener(bool tinyBuffers = false)
        : _socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (tinyBuffers) {
            shrinkBuffers(_socket.get());
        }
        sockaddr_in address = loopback(0);
        if (_socket.get() < 0 ||
            ::bind(_socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(_socket.get(), 128) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        socklen_t length = sizeof address;
        ::getsockname(_socket.get(), reinterpret_cast<sockaddr*>(&address), &length);
        _port = ntohs(address.sin_port);
    }
    std::uint16_t port() const { return _port; }
    int fd() const { return _socket.get(); }
    // Waits up to the time-out for a connection; an invalid descriptor when none came.
    Descriptor accept(int timeoutMilliseconds = 10000) const {
        pollfd waiting{_socket.get(), POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMilliseconds) != 1) {
            return Descriptor();
        }
        return Descriptor(::accept4(_socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

private:
    Descriptor _socket;
    std::uint16_t _port = 0;
};

// Sends all bytes (blocking socket); false on failure.
inline bool sendAll(int fd, const void* bytes, std::size_t length) {
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t sent = ::send(fd, at, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        at += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Receives exactly length bytes unless the peer closes, fails or stays silent for the time-out.
inline std::size_t receiveAll(int fd, void* bytes, std::size_t length, int timeoutMilliseconds = 10000) {
    auto* at = static_cast<std::uint8_t*>(bytes);
    std::size_t received = 0;
    while (received < length) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMilliseconds) != 1) {
            break;
        }
        const ssize_t got = ::recv(fd, at + received, length - received, 0);
        if (got <= 0) {
            break;
        }
        received += static_cast<std::size_t>(got);
    }
    return received;
}

// A port on 127.0.0.1 where nothing listens: bound, then released, so nothing else takes it at
// once.
inline std::uint16_t closedLoopbackPort() {
    Descriptor probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = loopback(0);
    ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace network::testing
