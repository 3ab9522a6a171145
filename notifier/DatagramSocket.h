#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/UniqueFd.h"
#include "network/socket/SocketApiWrapper.h"

namespace network {
class SocketAddress;
}

namespace notifier {

// One UDP socket of the event receiver, and the wake-up that ends its wait at once. Every
// socket call goes through network::SocketApiWrapper; failures throw network::SocketException.
//
// open, close, bind and the receives belong to one thread at a time; wake may be called from any
// thread.
class DatagramSocket {
public:
    DatagramSocket();
    ~DatagramSocket();
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    // Closes a socket already open, then creates an IPv4 UDP socket (blocking, unbound).
    void open();
    // Closes the socket when open; then it is invalid, unbound and blocking.
    void close();

    void configureBlocking(bool blocking);
    // address in network order; port 0 lets the system choose (see boundPort).
    void bind(in_addr_t address, std::uint16_t port);
    // Asks for a receive buffer of bytes; answers the size granted.
    int setReceiveBufferSize(int bytes);
    void enableDropCounter();

    // Waits at most timeoutMs for a datagram. False on time-out, on a wake-up and on an
    // interrupted wait; a failed wait throws.
    bool waitReadable(int timeoutMs);
    // Takes the datagrams queued, as many as received holds (at most 64), the i-th into
    // buffers[i * size...]; answers how many, 0 when none is queued. An oversize datagram is
    // consumed and marked truncated. drops receives the kernel's drop count when the datagrams
    // carry it.
    int receiveFrom(char* buffers, std::size_t size,
                    std::span<network::SocketApiWrapper::ReceivedDatagram> received, std::uint32_t& drops);
    // Ends a wait in progress, or the next one, at once.
    void wake();

    bool isOpen() const { return _socket != network::kInvalidSocket; }
    bool isBound() const { return _bound; }
    bool isBlocking() const { return _blocking; }
    // The local port the socket is bound to.
    std::uint16_t boundPort() const;
    network::SocketHandle handle() const { return _socket; }

private:
    network::SocketHandle _socket = network::kInvalidSocket;
    bool _bound = false;
    bool _blocking = true;
    foundation::UniqueFd _wakeup;  // an eventfd
};

}  // namespace notifier
