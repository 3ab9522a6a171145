#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace eventsend {

// A UDP socket that sends event datagrams to one port of 127.0.0.1 (there is no other
// destination). Errors throw network::SocketException.
class EventSender {
public:
    explicit EventSender(std::uint16_t port);
    ~EventSender();
    EventSender(const EventSender&) = delete;
    EventSender& operator=(const EventSender&) = delete;

    void send(std::string_view datagram);
    // Sends every datagram with as few calls as the system allows (sendmmsg, 64 at a time).
    void sendAll(std::span<const std::string> datagrams);
    // Sends the datagrams at rate per second, in bursts on the monotonic clock (a burst
    // whenever the clock says some are due); rate 0 sends as fast as the socket takes them.
    void sendPaced(std::span<const std::string> datagrams, double rate);

    std::uint16_t port() const { return _port; }

private:
    int _socket = -1;
    std::uint16_t _port;
};

}  // namespace eventsend
