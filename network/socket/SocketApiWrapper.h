#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "network/session/DisconnectReason.h"

namespace network {

class SocketAddress;

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// The socket calls of the kit, each turning a failure into a SocketException that carries the
// errno value. Sockets are created close-on-exec, and sends never raise SIGPIPE.
class SocketApiWrapper {
public:
    SocketApiWrapper() = delete;

    // Kept for callers that start the socket layer explicitly; there is nothing to start.
    static void initialize();
    static void cleanup();
    static bool isInitialized();

    // These answer kInvalidSocket on failure instead of throwing (lastError() tells why).
    static SocketHandle createTcpSocket();
    // A stream socket that is non-blocking from its creation on.
    static SocketHandle createNonBlockingTcpSocket();
    static SocketHandle createUdpSocket();
    static SocketHandle createRawSocket(int protocol);

    static void closeSocket(SocketHandle socket);
    static void configureBlocking(SocketHandle socket, bool blocking);
    static int send(SocketHandle socket, const void* bytes, std::size_t length);
    static int recv(SocketHandle socket, void* buffer, std::size_t size);
    // To the address, or to the broadcast address 255.255.255.255 when it is empty (the
    // socket is first allowed to broadcast).
    static int sendTo(SocketHandle socket, const void* bytes, std::size_t length, const SocketAddress& to);
    // One datagram; the sender is stored as taken from a socket. A datagram longer than size is
    // consumed and throws SocketException(EMSGSIZE).
    static int recvFrom(SocketHandle socket, void* buffer, std::size_t size, SocketAddress& from);
    // As recvFrom, and stores in drops the socket's count of datagrams the kernel dropped for a
    // full receive buffer, as it stood when this one was queued (SO_RXQ_OVFL, which
    // enableDropCounter turns on); drops is left as it was when the datagram carries no count.
    // On a non-blocking socket with no datagram queued it answers -1 instead of throwing, since
    // a receiver that drains its socket meets that at the end of every burst.
    static int recvFrom(SocketHandle socket, void* buffer, std::size_t size, SocketAddress& from,
                        std::uint32_t& drops);
    // Takes up to received.size() queued datagrams in one call (recvmmsg), the i-th into
    // buffers[i * size, (i + 1) * size). Answers how many were taken: 0 when none is queued on a
    // non-blocking socket. A datagram longer than size is consumed and marked truncated, not
    // thrown, so that the ones after it are still handled. drops as for recvFrom.
    struct ReceivedDatagram {
        std::size_t length = 0;
        bool truncated = false;
        sockaddr_in sender{};
    };
    static int recvManyFrom(SocketHandle socket, char* buffers, std::size_t size,
                            std::span<ReceivedDatagram> received, std::uint32_t& drops);
    // Makes received datagrams carry the kernel's drop count (SO_RXQ_OVFL).
    static void enableDropCounter(SocketHandle socket);
    // The kernel's count of datagrams dropped for a full receive buffer, read now (SO_MEMINFO).
    static std::uint32_t getDropCount(SocketHandle socket);
    // Asks for a receive buffer of bytes (SO_RCVBUF); the kernel caps it at net.core.rmem_max.
    // Answers the size granted, as read back.
    static int setReceiveBufferSize(SocketHandle socket, int bytes);
    static void enableBroadcast(SocketHandle socket);
    // TCP_NODELAY: each send goes out at once instead of a small one waiting until the data
    // sent before it is acknowledged (Nagle's algorithm).
    static void enableNoDelay(SocketHandle socket);
    static void connect(SocketHandle socket, const SocketAddress& address);
    static void connect(SocketHandle socket, const char* host, std::uint16_t port);
    static void connect(SocketHandle socket, const sockaddr_in& address);
    static SocketHandle accept(SocketHandle socket, SocketAddress& peer);
    static void listen(SocketHandle socket, int backlog);
    // To all local IPv4 addresses and the port.
    static void bind(SocketHandle socket, std::uint16_t port);
    // To one local IPv4 address (network order, INADDR_LOOPBACK's htonl for instance) and port.
    static void bind(SocketHandle socket, in_addr_t address, std::uint16_t port);
    static void getSocketName(SocketHandle socket, sockaddr_in* address);
    static void getPeerName(SocketHandle socket, sockaddr_in* address);
    // The pending error of the socket (SO_ERROR), which reading clears.
    static int getSocketError(SocketHandle socket);
    static bool isInvalid(SocketHandle socket) { return socket == kInvalidSocket; }
    static int lastError();
    // The system's text for an errno value, at most length characters and a zero.
    static void errorText(int code, char* buffer, std::size_t length);
};

// The disconnection reason of an errno value; 0 for anything without one.
int mapSocketError(int error);

}  // namespace network
