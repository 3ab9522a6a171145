#pragma once

#include <atomic>

#include "network/socket/SocketApiWrapper.h"

namespace network {

// Owns one socket. The handle is atomic because a pool of channels is scanned for a free one on
// a caller's thread while the dispatcher's worker closes others.
class NetworkChannel {
public:
    NetworkChannel() = default;
    // Closes the socket; errors of the close are ignored here.
    virtual ~NetworkChannel();
    NetworkChannel(const NetworkChannel&) = delete;
    NetworkChannel& operator=(const NetworkChannel&) = delete;

    // Closes the channel if it is open, then makes a new socket; SocketException when the
    // system gives none.
    void open();
    // Nothing when closed; otherwise closes the socket (SocketException on failure, the handle
    // being released all the same) and forgets what was learned about the connection.
    void close();
    bool isOpen() const { return socket() != kInvalidSocket; }
    SocketHandle socket() const { return _socket.load(std::memory_order_acquire); }

protected:
    virtual SocketHandle createSocket() = 0;
    virtual void onClosed() = 0;
    // Takes over a socket made elsewhere (an accepted one).
    void adopt(SocketHandle socket) { _socket.store(socket, std::memory_order_release); }

private:
    std::atomic<SocketHandle> _socket{kInvalidSocket};
};

}  // namespace network
