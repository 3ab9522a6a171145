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
    const SocketHandle socket = _socket.exchange(kInvalidSocket, std::memory_order_acq_rel);
    if (socket == kInvalidSocket) {
        return;
    }
    onClosed();
    SocketApiWrapper::closeSocket(socket);
}

}  // namespace network
