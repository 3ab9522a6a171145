#include "network/socket/NetworkChannel.h"

#include <unistd.h>

#include <cerrno>

#include "network/socket/SocketException.h"

namespace network {

NetworkChannel::~NetworkChannel() {
    const SocketHandle socket = _socket.exchange(kInvalidSocket);
    if (socket != kInvalidSocket) {
        ::close(socket);
    }
}

void NetworkChannel::open() {
    close();
    const SocketHandle socket = createSocket();
    if (socket == kInvalidSocket) {
        throw SocketException(errno);
    }
    adopt(socket);
}

void NetworkChannel::close() {
    const SocketHandle socket = _socket.load(std::memory_order_acquire);
    if (socket == kInvalidSocket) {
        return;
    }
    onClosed();
    // The handle is released only after everything is forgotten, since a pool hands out a
    // channel as soon as it looks closed; it is released even when the close fails.
    try {
        SocketApiWrapper::closeSocket(socket);
    } catch (...) {
        _socket.store(kInvalidSocket, std::memory_order_release);
        throw;
    }
    _socket.store(kInvalidSocket, std::memory_order_release);
}

}  // namespace network
