/*
 * Runs the listening side of TCP: bind() names the socket and starts listening, and accept()
 * passes a new connection to a SocketChannel, which takes over the descriptor. Creating the socket
 * and taking one connection are virtual steps, so the non-blocking variant replaces those two and
 * shares the rest. bind() has to come before accept().
 */
#include "network/socket/ServerSocketChannel.h"

#include <sys/socket.h>

#include <cerrno>

#include "network/socket/SocketChannel.h"
#include "network/socket/SocketException.h"

namespace network {

void ServerSocketChannel::bind(std::uint16_t port, int backlog) {
    _bound = false;
    SocketApiWrapper::bind(socket(), port);
    // Port 0 lets the kernel pick, so the real number, say 40123, is read back; without this
    // _local would report port 0.
    if (port == 0) {
        sockaddr_in chosen{};
        SocketApiWrapper::getSocketName(socket(), &chosen);
        port = ntohs(chosen.sin_port);
    }
    _local.setLocal(port);
    _bound = true;
    SocketApiWrapper::listen(socket(), backlog);
}

void ServerSocketChannel::accept(SocketChannel* into) {
    if (!_bound) {
        throw SocketException(0, "Socket is not bound yet");
    }
    sockaddr_in peer{};
    const SocketHandle accepted = implAccept(&peer);
    if (accepted == kInvalidSocket) {
        // On a non-blocking listener an empty queue also ends here, as a SocketException with
        // EAGAIN.
        throw SocketException(errno);
    }
    into->accepted(accepted, &peer);
}

// The kernel consults this option while binding, so it has to be set before bind() to help there.
void ServerSocketChannel::setReuseAddress(bool reuse) {
    const int value = reuse ? 1 : 0;
    if (::setsockopt(socket(), SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0) {
        throw SocketException(errno);
    }
}

bool ServerSocketChannel::getReuseAddress() const {
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(socket(), SOL_SOCKET, SO_REUSEADDR, &value, &length) != 0) {
        throw SocketException(errno);
    }
    return value != 0;
}

void ServerSocketChannel::setSendBufferSize(int size) {
    if (::setsockopt(socket(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        throw SocketException(errno);
    }
}

SocketHandle ServerSocketChannel::createSocket() {
    return SocketApiWrapper::createTcpSocket();
}

void ServerSocketChannel::onClosed() {
    _bound = false;
    _local.clear();
}

SocketHandle ServerSocketChannel::implAccept(sockaddr_in* peer) {
    socklen_t length = sizeof *peer;
    return ::accept4(socket(), reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC);
}

SocketHandle NonBlockingServerSocketChannel::createSocket() {
    return SocketApiWrapper::createNonBlockingTcpSocket();
}

SocketHandle NonBlockingServerSocketChannel::implAccept(sockaddr_in* peer) {
    socklen_t length = sizeof *peer;
    // Linux does not pass O_NONBLOCK from the listener on to accepted sockets, so it is requested
    // here.
    return ::accept4(socket(), reinterpret_cast<sockaddr*>(peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

}  // namespace network
