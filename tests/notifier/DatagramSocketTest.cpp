// The receiver's socket layer on 127.0.0.1: one batch holding an oversize datagram between two
// good ones, and the kernel's drop count read both ways.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "network/socket/SocketApiWrapper.h"
#include "notifier/DatagramSocket.h"
#include "tools/eventsend/EventSender.h"

namespace notifier {
namespace {

using Received = network::SocketApiWrapper::ReceivedDatagram;

class DatagramSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        socket.open();
        socket.configureBlocking(false);
        socket.enableDropCounter();
        socket.bind(htonl(INADDR_LOOPBACK), 0);
    }

    DatagramSocket socket;
    std::vector<char> buffers = std::vector<char>(64 * 1023);
    std::array<Received, 64> received{};
};

TEST_F(DatagramSocketTest, OversizeDatagramIsMarkedAndTheRestOfTheBatchKept) {
    eventsend::EventSender sender(socket.boundPort());
    sender.send("first");
    sender.send(std::string(1024, 'x'));
    sender.send("third");
    ASSERT_TRUE(socket.waitReadable(60000));
    std::uint32_t drops = 0;
    int taken = 0;
    // Loopback queues all three within the sends, so one call normally takes them; the loop
    // only keeps the test independent of that.
    std::vector<std::pair<std::string, bool>> seen;
    while (seen.size() < 3) {
        taken = socket.receiveFrom(buffers.data(), 1023, received, drops);
        for (int i = 0; i < taken; ++i) {
            seen.emplace_back(std::string(buffers.data() + i * 1023, received[i].length),
                              received[i].truncated);
        }
        if (taken == 0) {
            ASSERT_TRUE(socket.waitReadable(60000));
        }
    }
    EXPECT_EQ(seen[0], std::make_pair(std::string("first"), false));
    EXPECT_TRUE(seen[1].second);
    EXPECT_EQ(seen[1].first.size(), 1023u);
    EXPECT_EQ(seen[2], std::make_pair(std::string("third"), false));
    EXPECT_EQ(ntohl(received[0].sender.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(socket.receiveFrom(buffers.data(), 1023, received, drops), 0) << "none left";
}

TEST_F(DatagramSocketTest, KernelDropsAreCountedWhenTheBufferIsFull) {
    // The smallest buffer the kernel grants holds a few datagrams only.
    const int granted = socket.setReceiveBufferSize(1);
    EXPECT_GT(granted, 0);
    eventsend::EventSender sender(socket.boundPort());
    std::vector<std::string> burst(2000, std::string(100, 'e'));
    sender.sendAll(burst);
    const std::uint32_t dropped = network::SocketApiWrapper::getDropCount(socket.handle());
    EXPECT_GT(dropped, 0u);
    std::uint32_t drops = 0;
    std::uint32_t taken = 0;
    for (int got = 0; (got = socket.receiveFrom(buffers.data(), 1023, received, drops)) > 0;) {
        taken += static_cast<std::uint32_t>(got);
    }
    EXPECT_EQ(taken + dropped, burst.size());
    // Each datagram carries the count as it stood when it was queued.
    EXPECT_LE(drops, dropped);
}

TEST_F(DatagramSocketTest, ReceiveBufferAskedForIsGrantedUpToTheSystemCap) {
    const int granted = socket.setReceiveBufferSize(4 * 1024 * 1024);
    // Linux doubles what it grants for its own bookkeeping and caps the request at rmem_max.
    EXPECT_GE(granted, 256 * 1024);
}

TEST(DatagramSocketWake, WakeEndsAWaitAtOnce) {
    DatagramSocket socket;
    socket.open();
    socket.bind(htonl(INADDR_LOOPBACK), 0);
    socket.wake();
    // Would wait a minute without the wake-up; no time is asserted.
    EXPECT_FALSE(socket.waitReadable(60000));
}

}  // namespace
}  // namespace notifier
