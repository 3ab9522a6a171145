/*
 * Pairs one UDP socket with an eventfd, so that a thread blocked in poll can be released by
 * another thread's write. The eventfd is made once in the constructor and outlasts any number of
 * open and close rounds, while the socket and its bound and blocking flags start afresh with each
 * open. Binding and receiving need an open socket, and waitReadable tells when receiveFrom has
 * something to collect.
 */
#include "notifier/DatagramSocket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "network/socket/SocketAddress.h"
#include "network/socket/SocketException.h"

namespace notifier {

using network::SocketApiWrapper;

// Non-blocking, so that draining the counter in waitReadable cannot hang when it is already zero.
DatagramSocket::DatagramSocket() : _wakeup(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!_wakeup.valid()) {
        throw network::SocketException(errno);
    }
}

DatagramSocket::~DatagramSocket() {
    try {
        close();
    } catch (const network::SocketException&) {
        // The descriptor is released either way.
    }
}

void DatagramSocket::open() {
    close();
    SocketApiWrapper::initialize();
    const network::SocketHandle created = SocketApiWrapper::createUdpSocket();
    if (SocketApiWrapper::isInvalid(created)) {
        throw network::SocketException(SocketApiWrapper::lastError());
    }
    // Stored only after the check, so a failed creation leaves the object closed.
    _socket = created;
}

void DatagramSocket::close() {
    if (!isOpen()) {
        return;
    }
    // The state is reset before the call that may throw, so a failed close is not tried again on
    // the same handle.
    const network::SocketHandle closing = _socket;
    _socket = network::kInvalidSocket;
    _bound = false;
    _blocking = true;
    SocketApiWrapper::closeSocket(closing);
}

void DatagramSocket::configureBlocking(bool blocking) {
    SocketApiWrapper::configureBlocking(_socket, blocking);
    _blocking = blocking;
}

void DatagramSocket::bind(in_addr_t address, std::uint16_t port) {
    SocketApiWrapper::bind(_socket, address, port);
    _bound = true;
}

int DatagramSocket::setReceiveBufferSize(int bytes) {
    return SocketApiWrapper::setReceiveBufferSize(_socket, bytes);
}

void DatagramSocket::enableDropCounter() {
    SocketApiWrapper::enableDropCounter(_socket);
}

bool DatagramSocket::waitReadable(int timeoutMs) {
    pollfd watched[2]{{_wakeup.get(), POLLIN, 0}, {_socket, POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeoutMs);
    if (ready < 0) {
        if (errno == EINTR) {
            return false;
        }
        throw network::SocketException(errno);
    }
    // Tested before the socket: when both are ready the wake-up wins, and the datagram stays
    // queued for the next wait.
    if ((watched[0].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        // Consumed so that the next wait blocks again; EAGAIN means another reader took it.
        [[maybe_unused]] const ssize_t read = ::read(_wakeup.get(), &count, sizeof count);
        return false;
    }
    return (watched[1].revents & (POLLIN | POLLERR)) != 0;
}

int DatagramSocket::receiveFrom(char* buffers, std::size_t size,
                                std::span<network::SocketApiWrapper::ReceivedDatagram> received,
                                std::uint32_t& drops) {
    return SocketApiWrapper::recvManyFrom(_socket, buffers, size, received, drops);
}

void DatagramSocket::wake() {
    // An eventfd adds up what is written and one read clears it, so several wakes before a wait
    // end only that one.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(_wakeup.get(), &one, sizeof one);
}

std::uint16_t DatagramSocket::boundPort() const {
    if (!_bound) {
        return 0;
    }
    sockaddr_in address{};
    SocketApiWrapper::getSocketName(_socket, &address);
    return ntohs(address.sin_port);
}

}  // namespace notifier
