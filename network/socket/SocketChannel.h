#pragma once

#include "network/socket/ByteBuffer.h"
#include "network/socket/NetworkChannel.h"
#include "network/socket/SocketAddress.h"

namespace network {

// A TCP stream socket. Reading and writing move bytes between the socket and a ByteBuffer's
// region from its position to its limit, one system call each, and report socket errors by
// their result (-1; lastError() tells why) instead of throwing.
class SocketChannel : public NetworkChannel {
public:
    SocketChannel() = default;

    // True when connected at once; see implConnect for a non-blocking channel.
    bool connect(const SocketAddress& address);
    // Takes over a socket that accept returned; the channel is closed first if it was open.
    // The local address is recorded and the peer's; connected stays false.
    void accepted(SocketHandle socket, const sockaddr_in* peer);
    // One receive into the buffer's remaining room: the byte count (0: the peer closed), with
    // the position moved by it, or -1 with the buffer untouched.
    int read(ByteBuffer& buffer);
    // One send of the buffer's remaining bytes; the result as read().
    int write(ByteBuffer& buffer);
    // Learned from the socket on first use when not yet known; nullptr-free: an address that
    // cannot be learned stays empty.
    const SocketAddress* localAddress();
    const SocketAddress* remoteAddress();
    bool isConnected() const { return _connected; }
    // Ends the sending direction (the peer reads end of stream).
    virtual void shutdownOutput();

protected:
    SocketHandle createSocket() override;
    void onClosed() override;
    // A blocking connect: true, or SocketException.
    virtual bool implConnect(SocketHandle socket, const sockaddr_in& address);
    virtual int readBytes(SocketHandle socket, void* buffer, int size);
    virtual int writeBytes(SocketHandle socket, const void* bytes, int length);

private:
    SocketAddress _remote;
    SocketAddress _local;
    bool _connected = false;
};

// A stream socket in non-blocking mode, as the dispatcher drives it, with TCP_NODELAY: every
// packet goes out when it is written, none waits behind an unacknowledged one.
class NonBlockingSocketChannel : public SocketChannel {
protected:
    SocketHandle createSocket() override;
    // True when connected at once, false while the connection is in progress (EINPROGRESS);
    // SocketException for any other error.
    bool implConnect(SocketHandle socket, const sockaddr_in& address) override;
};

}  // namespace network
