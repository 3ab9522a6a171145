#pragma once

#include <cstdint>

#include "network/socket/NetworkChannel.h"
#include "network/socket/SocketAddress.h"

namespace network {

class SocketChannel;

// A listening TCP socket.
class ServerSocketChannel : public NetworkChannel {
public:
    ServerSocketChannel() = default;

    // Binds to all local addresses and the port (0: one the system chooses, read back), then
    // listens. The local address becomes this machine's name, 0.0.0.0 and that port.
    void bind(std::uint16_t port, int backlog);
    // Hands the next connection to into; throws SocketException with code 0 and "Socket is not
    // bound yet" before bind().
    void accept(SocketChannel* into);
    void setReuseAddress(bool reuse);
    bool getReuseAddress() const;
    void setSendBufferSize(int size);
    const SocketAddress* localAddress() const { return &_local; }
    bool isBound() const { return _bound; }

protected:
    SocketHandle createSocket() override;
    void onClosed() override;
    // One accept: the new socket (close-on-exec) or kInvalidSocket.
    virtual SocketHandle implAccept(sockaddr_in* peer);

private:
    SocketAddress _local;
    bool _bound = false;
};

// A listening socket in non-blocking mode whose accepted sockets are non-blocking too.
class NonBlockingServerSocketChannel : public ServerSocketChannel {
protected:
    SocketHandle createSocket() override;
    SocketHandle implAccept(sockaddr_in* peer) override;
};

}  // namespace network
