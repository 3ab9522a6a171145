/*
 * Carries one TCP connection, started by connect() or taken over from a listener through
 * accepted(), and moves data between the socket and a ByteBuffer. The blocking and non-blocking
 * variants differ here in how they create and connect the socket. Reading and writing hand errors
 * back as a negative count with errno, not as exceptions. Both end addresses are cached, filled at
 * connection time or on request, and cleared in onClosed().
 */
#include "network/socket/SocketChannel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/UniqueFd.h"
#include "network/socket/SocketException.h"

namespace network {

bool SocketChannel::connect(const SocketAddress& address) {
    sockaddr_in system{};
    if (!address.toSockaddr(system)) {
        throw SocketException(EDESTADDRREQ);
    }
    // False means that the connection is still being set up; the addresses are not recorded then,
    // and remoteAddress() can ask the kernel for the peer later.
    _connected = implConnect(socket(), system);
    if (_connected) {
        sockaddr_in local{};
        SocketApiWrapper::getSocketName(socket(), &local);
        _local.set(local);
        _remote.set(system);
    }
    return _connected;
}

void SocketChannel::accepted(SocketHandle accepted, const sockaddr_in* peer) {
    // Runs before the check, so whatever this channel held is closed even when the new descriptor
    // turns out to be invalid.
    close();
    if (accepted == kInvalidSocket) {
        throw SocketException(EBADF);
    }
    adopt(accepted);
    sockaddr_in local{};
    SocketApiWrapper::getSocketName(accepted, &local);
    _local.set(local);
    if (peer != nullptr) {
        _remote.set(*peer);
    }
}

int SocketChannel::read(ByteBuffer& buffer) {
    // Only received bytes advance the buffer: 40 of 100 move it by 40. With no room left, recv is
    // asked for 0 bytes and returns 0, just as for a peer that has finished, so the buffer needs
    // room on entry.
    const int count = readBytes(socket(), buffer.current(), buffer.remaining());
    if (count > 0) {
        buffer.skip(count);
    }
    return count;
}

int SocketChannel::write(ByteBuffer& buffer) {
    const int count = writeBytes(socket(), buffer.current(), buffer.remaining());
    // A partial send advances by what was taken, so the next write() with the same buffer
    // continues with the rest.
    if (count > 0) {
        buffer.skip(count);
    }
    return count;
}

const SocketAddress* SocketChannel::localAddress() {
    if (_local.isEmpty()) {
        try {
            sockaddr_in address{};
            SocketApiWrapper::getSocketName(socket(), &address);
            _local.set(address);
        } catch (const SocketException&) {
            // Not learnable now (closed, or not yet bound): stays empty.
        }
    }
    return &_local;
}

const SocketAddress* SocketChannel::remoteAddress() {
    if (_remote.isEmpty()) {
        try {
            sockaddr_in address{};
            SocketApiWrapper::getPeerName(socket(), &address);
            _remote.set(address);
        } catch (const SocketException&) {
            // Not connected yet: stays empty.
        }
    }
    return &_remote;
}

void SocketChannel::shutdownOutput() {
    // Closes the sending half alone: the peer reads end of stream, while this side can go on
    // reading.
    if (::shutdown(socket(), SHUT_WR) != 0) {
        throw SocketException(errno);
    }
}

SocketHandle SocketChannel::createSocket() {
    return SocketApiWrapper::createTcpSocket();
}

void SocketChannel::onClosed() {
    _connected = false;
    _remote.clear();
    _local.clear();
}

bool SocketChannel::implConnect(SocketHandle handle, const sockaddr_in& address) {
    // Waits for the outcome on a blocking socket and throws on failure, so connect() gets true or
    // an exception from this variant.
    SocketApiWrapper::connect(handle, address);
    return true;
}

int SocketChannel::readBytes(SocketHandle handle, void* buffer, int size) {
    return static_cast<int>(::recv(handle, buffer, static_cast<std::size_t>(size), 0));
}

int SocketChannel::writeBytes(SocketHandle handle, const void* bytes, int length) {
    return static_cast<int>(::send(handle, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL));
}

SocketHandle NonBlockingSocketChannel::createSocket() {
    // UniqueFd closes the descriptor if enableNoDelay throws; on success release() passes
    // ownership to the caller.
    foundation::UniqueFd handle(SocketApiWrapper::createNonBlockingTcpSocket());
    if (!handle.valid()) {
        return kInvalidSocket;
    }
    // The protocol writes whole packets, so Nagle's algorithm only delays: a small request sent
    // right after another waited for the recorder's acknowledgement, 30 to 45 ms measured for a
    // voice initiation behind a PTZ command (docs/performance.md, live load).
    SocketApiWrapper::enableNoDelay(handle.get());
    return handle.release();
}

bool NonBlockingSocketChannel::implConnect(SocketHandle handle, const sockaddr_in& address) {
    if (::connect(handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
        return true;
    }
    // The usual answer of a non-blocking connect, not a failure; errno is tested before any other
    // call can change it.
    if (errno == EINPROGRESS) {
        return false;
    }
    throw SocketException(errno);
}

}  // namespace network
