#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

#include "network/socket/ServerSocketChannel.h"
#include "network/socket/SocketAddress.h"
#include "network/socket/SocketApiWrapper.h"
#include "network/socket/SocketChannel.h"
#include "network/socket/SocketException.h"
#include "tests/support/LoopbackPeer.h"

namespace network {
namespace {

using testing::Descriptor;
using testing::LoopbackListener;

// Answers from a table, so that no name query leaves the machine.
class TableResolver final : public INameResolver {
public:
    TableResolver() : _previous(setNameResolver(this)) {}
    ~TableResolver() override { setNameResolver(_previous); }

    int resolve(const char* host, std::string& dottedAddress) override {
        ++calls;
        const auto found = table.find(host);
        if (found == table.end()) {
            return EAI_NONAME;
        }
        dottedAddress = found->second;
        return 0;
    }

    std::map<std::string, std::string> table;
    int calls = 0;

private:
    INameResolver* _previous;
};

TEST(SocketError, ErrnoValuesMapToDisconnectionReasons) {
    const std::map<int, int> expected = {{EACCES, 103},
                                         {ENETDOWN, 104},
                                         {EADDRNOTAVAIL, 105},
                                         {ENETUNREACH, 105},
                                         {EHOSTDOWN, 106},
                                         {EHOSTUNREACH, 107},
                                         {ECONNRESET, 109},
                                         {ETIMEDOUT, 110},
                                         {ECONNREFUSED, 111},
                                         {EAGAIN, 0},
                                         {EINPROGRESS, 0},
                                         {EPIPE, 0},
                                         {0, 0}};
    for (const auto& [error, reason] : expected) {
        EXPECT_EQ(mapSocketError(error), reason) << "errno " << error;
    }
}

TEST(SocketAddress, DottedTextIsTakenWithoutALookup) {
    TableResolver resolver;
    const SocketAddress address("192.168.0.10", 9000);
    EXPECT_STREQ(address.address(), "192.168.0.10");
    EXPECT_EQ(address.port(), 9000);
    EXPECT_FALSE(address.isEmpty());
    EXPECT_EQ(resolver.calls, 0);
}

TEST(SocketAddress, NamesGoThroughTheResolver) {
    TableResolver resolver;
    resolver.table["recorder.example"] = "10.1.2.3";
    SocketAddress address("recorder.example", 80);
    EXPECT_STREQ(address.address(), "10.1.2.3");
    try {
        address.setAddress("unknown.example", 81);
        FAIL() << "no exception";
    } catch (const SocketAddressInfoException& e) {
        EXPECT_EQ(e.getCode(), EAI_NONAME);
        EXPECT_STREQ(e.getName(), "SocketAddressInfoException");
        EXPECT_STREQ(e.getMessage(), gai_strerror(EAI_NONAME));
    }
    EXPECT_STREQ(address.address(), "10.1.2.3");  // unchanged by the failure
    EXPECT_EQ(resolver.calls, 2);
}

TEST(SocketAddress, EmptyAndFromSocket) {
    SocketAddress address;
    EXPECT_TRUE(address.isEmpty());
    EXPECT_EQ(address.address(), nullptr);
    EXPECT_EQ(address.hostName(), nullptr);
    address.set(testing::loopback(4321));
    EXPECT_STREQ(address.hostName(), "Unknown");
    EXPECT_STREQ(address.address(), "127.0.0.1");
    EXPECT_EQ(address.port(), 4321);
    address.clear();
    EXPECT_TRUE(address.isEmpty());
    EXPECT_STREQ(SocketAddress::localAddress().address(), "0.0.0.0");
}

TEST(SocketApiWrapper, BroadcastStepSetsTheOptionOnly) {
    Descriptor udp(SocketApiWrapper::createUdpSocket());
    ASSERT_GE(udp.get(), 0);
    SocketApiWrapper::enableBroadcast(udp.get());
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_EQ(::getsockopt(udp.get(), SOL_SOCKET, SO_BROADCAST, &value, &length), 0);
    EXPECT_EQ(value, 1);
}

TEST(SocketApiWrapper, SocketsAreCloseOnExec) {
    Descriptor tcp(SocketApiWrapper::createTcpSocket());
    Descriptor nonBlocking(SocketApiWrapper::createNonBlockingTcpSocket());
    EXPECT_NE(::fcntl(tcp.get(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(::fcntl(nonBlocking.get(), F_GETFL) & O_NONBLOCK, 0);
    SocketApiWrapper::configureBlocking(nonBlocking.get(), true);
    EXPECT_EQ(::fcntl(nonBlocking.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(SocketApiWrapper, FailuresThrowWithTheErrno) {
    try {
        SocketApiWrapper::send(-1, "x", 1);
        FAIL() << "no exception";
    } catch (const SocketException& e) {
        EXPECT_STREQ(e.getName(), "SocketException");
        EXPECT_EQ(e.getCode(), EBADF);
    }
}

TEST(SocketApiWrapper, OversizeDatagramThrowsAndTheNextArrivesIntact) {
    Descriptor udp(SocketApiWrapper::createUdpSocket());
    SocketApiWrapper::bind(udp.get(), 0);
    sockaddr_in bound{};
    SocketApiWrapper::getSocketName(udp.get(), &bound);
    const std::string command = std::string(PYTHON3_EXECUTABLE) +
                                " -c \"import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
                                "s.sendto(b'x' * 2000, ('127.0.0.1', " +
                                std::to_string(ntohs(bound.sin_port)) +
                                ")); s.sendto(b'event,1,2', ('127.0.0.1', " +
                                std::to_string(ntohs(bound.sin_port)) + "))\"";
    ASSERT_EQ(std::system(command.c_str()), 0);

    char buffer[1023];
    SocketAddress from;
    try {
        SocketApiWrapper::recvFrom(udp.get(), buffer, sizeof buffer, from);
        FAIL() << "an oversize datagram was accepted";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.getCode(), EMSGSIZE);
    }
    const int received = SocketApiWrapper::recvFrom(udp.get(), buffer, sizeof buffer, from);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(received)), "event,1,2");
    EXPECT_STREQ(from.address(), "127.0.0.1");
    EXPECT_STREQ(from.hostName(), "Unknown");
}

// ---- channels

SocketAddress loopbackAddress(std::uint16_t port) {
    return SocketAddress("127.0.0.1", port);
}

// Waits until the connecting socket is writable and answers its pending error.
int connectOutcome(int fd) {
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, 5000) != 1) {
        return ETIMEDOUT;
    }
    return SocketApiWrapper::getSocketError(fd);
}

TEST(SocketChannel, NonBlockingConnectToAListeningPortNeverThrows) {
    LoopbackListener listener;
    NonBlockingSocketChannel channel;
    channel.open();
    bool connectedAtOnce = false;
    ASSERT_NO_THROW(connectedAtOnce = channel.connect(loopbackAddress(listener.port())));
    if (!connectedAtOnce) {
        EXPECT_EQ(connectOutcome(channel.socket()), 0);
    }
    EXPECT_EQ(channel.remoteAddress()->port(), listener.port());
    EXPECT_STREQ(channel.remoteAddress()->address(), "127.0.0.1");
}

TEST(SocketChannel, NonBlockingChannelsSendWithoutNaglesDelay) {
    NonBlockingSocketChannel channel;
    channel.open();
    int value = 0;
    socklen_t length = sizeof value;
    ASSERT_EQ(::getsockopt(channel.socket(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_NE(value, 0);
    // Reopened, the new socket has it too.
    channel.open();
    value = 0;
    ASSERT_EQ(::getsockopt(channel.socket(), IPPROTO_TCP, TCP_NODELAY, &value, &length), 0);
    EXPECT_NE(value, 0);
}

TEST(SocketChannel, RefusedConnectGivesReason111HoweverTheKernelReportsIt) {
    NonBlockingSocketChannel channel;
    channel.open();
    int reason = -1;
    try {
        if (!channel.connect(loopbackAddress(testing::closedLoopbackPort()))) {
            reason = mapSocketError(connectOutcome(channel.socket()));
        } else {
            ADD_FAILURE() << "connected to a closed port";
        }
    } catch (const SocketException& e) {
        reason = mapSocketError(e.getCode());
    }
    EXPECT_EQ(reason, 111);
}

TEST(SocketChannel, ConnectOnAClosedChannelThrows) {
    NonBlockingSocketChannel channel;
    EXPECT_THROW(channel.connect(loopbackAddress(1)), SocketException);
    SocketChannel blocking;
    EXPECT_THROW(blocking.connect(loopbackAddress(1)), SocketException);
}

TEST(SocketChannel, BlockingConnectRecordsBothAddresses) {
    LoopbackListener listener;
    SocketChannel channel;
    channel.open();
    ASSERT_TRUE(channel.connect(loopbackAddress(listener.port())));
    EXPECT_TRUE(channel.isConnected());
    EXPECT_EQ(channel.remoteAddress()->port(), listener.port());
    EXPECT_NE(channel.localAddress()->port(), 0);
    channel.close();
    EXPECT_FALSE(channel.isOpen());
    EXPECT_FALSE(channel.isConnected());
    EXPECT_TRUE(channel.remoteAddress()->isEmpty());
    channel.close();  // closing a closed channel does nothing
}

TEST(SocketChannel, ReadAfterThePeerClosedAnswersZeroAndKeepsThePosition) {
    LoopbackListener listener;
    SocketChannel channel;
    channel.open();
    ASSERT_TRUE(channel.connect(loopbackAddress(listener.port())));
    Descriptor peer = listener.accept();
    ASSERT_EQ(::send(peer.get(), "hello", 5, MSG_NOSIGNAL), 5);
    peer.reset();

    ByteBuffer buffer(64);
    EXPECT_EQ(channel.read(buffer), 5);
    EXPECT_EQ(buffer.position(), 5);
    EXPECT_EQ(channel.read(buffer), 0);
    EXPECT_EQ(buffer.position(), 5);
}

TEST(SocketChannel, WriteSendsTheRemainingBytes) {
    LoopbackListener listener;
    SocketChannel channel;
    channel.open();
    ASSERT_TRUE(channel.connect(loopbackAddress(listener.port())));
    Descriptor peer = listener.accept();
    ByteBuffer buffer(16);
    buffer.put("0123456789", 10);
    buffer.flip();
    buffer.position(4);
    EXPECT_EQ(channel.write(buffer), 6);
    EXPECT_EQ(buffer.remaining(), 0);
    char received[16] = {};
    EXPECT_EQ(::recv(peer.get(), received, sizeof received, MSG_WAITALL | MSG_DONTWAIT), 6);
    EXPECT_STREQ(received, "456789");
    channel.shutdownOutput();
    EXPECT_EQ(::recv(peer.get(), received, sizeof received, 0), 0);
}

TEST(SocketChannel, WriteToAResetPeerReportsAnErrorWithoutASignal) {
    LoopbackListener listener;
    SocketChannel channel;
    channel.open();
    ASSERT_TRUE(channel.connect(loopbackAddress(listener.port())));
    {
        Descriptor peer = listener.accept();
        linger abortive{1, 0};
        ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ByteBuffer buffer(4096);
    int result = 0;
    for (int attempt = 0; attempt < 100 && result >= 0; ++attempt) {
        buffer.clear();
        result = channel.write(buffer);
    }
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(SocketApiWrapper::lastError() == EPIPE || SocketApiWrapper::lastError() == ECONNRESET);
}

TEST(ServerSocketChannel, AcceptBeforeBindIsRefused) {
    ServerSocketChannel server;
    server.open();
    SocketChannel into;
    try {
        server.accept(&into);
        FAIL() << "no exception";
    } catch (const SocketException& e) {
        EXPECT_EQ(e.getCode(), 0);
        EXPECT_STREQ(e.getMessage(), "Socket is not bound yet");
    }
}

TEST(ServerSocketChannel, BindToPortZeroReadsBackThePortAndAccepts) {
    NonBlockingServerSocketChannel server;
    server.open();
    server.setReuseAddress(true);
    EXPECT_TRUE(server.getReuseAddress());
    server.bind(0, 4);
    ASSERT_TRUE(server.isBound());
    const std::uint16_t port = server.localAddress()->port();
    EXPECT_NE(port, 0);
    EXPECT_STREQ(server.localAddress()->address(), "0.0.0.0");

    Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target = testing::loopback(port);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    pollfd ready{server.socket(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);

    NonBlockingSocketChannel accepted;
    server.accept(&accepted);
    EXPECT_TRUE(accepted.isOpen());
    EXPECT_FALSE(accepted.isConnected());
    EXPECT_NE(::fcntl(accepted.socket(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_STREQ(accepted.remoteAddress()->address(), "127.0.0.1");
    EXPECT_EQ(accepted.localAddress()->port(), port);
    server.close();
    EXPECT_FALSE(server.isBound());
}

}  // namespace
}  // namespace network
