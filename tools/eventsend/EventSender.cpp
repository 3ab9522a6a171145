/*
 * Sends ready-made datagrams over one UDP socket that is opened and connected to loopback in the
 * constructor and closed in the destructor. Paced sending works out from the clock how many
 * datagrams are due and passes that slice to the batch sender, which hands it to the kernel in
 * groups. Both loops keep an index of the first unsent datagram, so order is kept and an empty
 * span sends nothing.
 */
#include "tools/eventsend/EventSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "network/socket/SocketApiWrapper.h"
#include "network/socket/SocketException.h"

namespace eventsend {

namespace {

constexpr std::size_t kBatch = 64;

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

EventSender::EventSender(std::uint16_t port) : _port(port) {
    _socket = network::SocketApiWrapper::createUdpSocket();
    if (_socket < 0) {
        throw network::SocketException(network::SocketApiWrapper::lastError());
    }
    const sockaddr_in address = loopback(port);
    // Connected, so that a plain send reaches the port and a closed port's refusal is reported.
    network::SocketApiWrapper::connect(_socket, address);
}

EventSender::~EventSender() {
    ::close(_socket);
}

void EventSender::send(std::string_view datagram) {
    network::SocketApiWrapper::send(_socket, datagram.data(), datagram.size());
}

void EventSender::sendAll(std::span<const std::string> datagrams) {
    std::array<mmsghdr, kBatch> messages{};
    std::array<iovec, kBatch> parts{};
    std::size_t next = 0;
    while (next < datagrams.size()) {
        const std::size_t batch = std::min(kBatch, datagrams.size() - next);
        for (std::size_t i = 0; i < batch; ++i) {
            const std::string& datagram = datagrams[next + i];
            // iov_base is not const, though sending only reads it. The entry points into the
            // caller's string, so the strings must stay unchanged until sendmmsg returns.
            parts[i] = iovec{const_cast<char*>(datagram.data()), datagram.size()};
            messages[i] = mmsghdr{};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(_socket, messages.data(), static_cast<unsigned>(batch), MSG_NOSIGNAL);
        if (sent < 0) {
            // The receiver's port refused one datagram (ECONNREFUSED reported late): go on.
            if (errno == EINTR || errno == ECONNREFUSED) {
                continue;
            }
            throw network::SocketException(errno);
        }
        // sendmmsg may take fewer messages than offered: if 40 of 64 go out, the next batch starts
        // at the 41st.
        next += static_cast<std::size_t>(sent);
    }
}

void EventSender::sendPaced(std::span<const std::string> datagrams, double rate) {
    if (rate <= 0) {
        sendAll(datagrams);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::size_t next = 0;
    while (next < datagrams.size()) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        // The added 1 makes the first datagram due at once. At rate 1000, 10.5 ms after the start,
        // 10 + 1 = 11 are due; if 8 have gone, 3 go now. Counting from the start lets a late
        // wake-up catch up.
        const auto due = std::min(datagrams.size(), static_cast<std::size_t>(elapsed * rate) + 1);
        if (due > next) {
            sendAll(datagrams.subspan(next, due - next));
            next = due;
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
}

}  // namespace eventsend
