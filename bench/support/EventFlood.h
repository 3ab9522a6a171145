#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "network/socket/SocketApiWrapper.h"
#include "tools/eventsend/EventDatagram.h"
#include "tools/eventsend/EventSender.h"

namespace bench {

// Event datagrams of 100 bytes numbered 1..count, as `eventsend --sequence` sends them. With
// ownTitles each event is titled with its number too, so a list that keeps the texts it drew
// finds none of them again, as in a flood of many different events.
inline std::vector<std::string> sequenceDatagrams(int count, bool ownTitles = false) {
    eventsend::EventFields fields;
    fields.name = "Recorder 1";
    fields.title = "Camera 1";
    fields.date = 131793168;
    fields.time = 726071;
    fields.sitePort = 10101;
    fields.mac = "00-1C-7E-00-00-01";
    std::vector<std::string> datagrams;
    datagrams.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i) {
        fields.id = i;
        if (ownTitles)
            fields.title = "Camera 1 event " + std::to_string(i);
        datagrams.push_back(eventsend::formatEventDatagramOfSize(fields, 100));
    }
    return datagrams;
}

// Waits until every datagram is either received or counted as dropped by the kernel, for at
// most two minutes.
template <class Received, class Drops>
void waitAccounted(std::uint64_t sent, Received received, Drops drops) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (received() + drops() < sent && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

struct BareLoopOutcome {
    std::uint64_t received = 0;
    std::uint64_t kernelDrops = 0;
    double seconds = 0;
};

// The reference a receiver is measured against: recvmmsg in batches of 64 on a socket of the
// same receive buffer, parsing nothing. If it drops at a rate, the machine cannot carry that
// rate at the time of the run.
inline BareLoopOutcome bareReceiveLoop(std::span<const std::string> datagrams, double rate, int bufferBytes) {
    const int socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    network::SocketApiWrapper::setReceiveBufferSize(socket, bufferBytes);
    network::SocketApiWrapper::bind(socket, htonl(INADDR_LOOPBACK), 0);
    sockaddr_in address{};
    network::SocketApiWrapper::getSocketName(socket, &address);
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> done{false};
    std::thread loop([&] {
        constexpr int kBatch = 64;
        std::vector<char> buffers(kBatch * 1024);
        mmsghdr messages[kBatch];
        iovec parts[kBatch];
        while (!done.load(std::memory_order_acquire)) {
            pollfd watched{socket, POLLIN, 0};
            if (::poll(&watched, 1, 50) <= 0) {
                continue;
            }
            for (int i = 0; i < kBatch; ++i) {
                parts[i] = iovec{buffers.data() + i * 1024, 1023};
                messages[i] = mmsghdr{};
                messages[i].msg_hdr.msg_iov = &parts[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int got = ::recvmmsg(socket, messages, kBatch, 0, nullptr);
            if (got > 0) {
                received.fetch_add(static_cast<std::uint64_t>(got), std::memory_order_release);
            }
        }
    });
    eventsend::EventSender sender(ntohs(address.sin_port));
    const auto start = std::chrono::steady_clock::now();
    sender.sendPaced(datagrams, rate);
    waitAccounted(
        datagrams.size(), [&] { return received.load(std::memory_order_acquire); },
        [&] { return network::SocketApiWrapper::getDropCount(socket); });
    BareLoopOutcome outcome;
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    outcome.received = received.load();
    outcome.kernelDrops = network::SocketApiWrapper::getDropCount(socket);
    done.store(true, std::memory_order_release);
    loop.join();
    ::close(socket);
    return outcome;
}

}  // namespace bench
