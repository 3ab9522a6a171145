#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "network/session/ReadAhead.h"
#include "network/session/SelectDispatcher.h"
#include "tests/network/RecordingSession.h"
#include "tests/support/LoopbackPeer.h"

namespace network {
namespace {

using namespace std::chrono_literals;
using testing::Descriptor;
using testing::LoopbackListener;
using testing::RecordingSession;

constexpr int kHeaderSize = 8;

// Payload bytes: a window into one long table of random bytes, placed by the packet's sequence,
// so that another packet's bytes, or bytes from elsewhere in the same packet, do not match.
// Windows are copied and compared whole: the streams run to megabytes, and a byte at a time is
// slow in the sanitizer builds.
class PayloadBytes {
public:
    static const PayloadBytes& instance() {
        static const PayloadBytes bytes;
        return bytes;
    }

    void append(std::vector<std::uint8_t>& out, std::uint32_t sequence, std::uint32_t length) const {
        walk(sequence, length, [&](const std::uint8_t* piece, std::size_t size) {
            out.insert(out.end(), piece, piece + size);
            return true;
        });
    }
    bool matches(const std::uint8_t* payload, std::uint32_t sequence, std::uint32_t length) const {
        return walk(sequence, length, [&](const std::uint8_t* piece, std::size_t size) {
            const bool same = std::memcmp(payload, piece, size) == 0;
            payload += size;
            return same;
        });
    }

private:
    static constexpr std::size_t kPeriod = 1 << 18;

    PayloadBytes() : _table(kPeriod) {
        std::mt19937 rng(4242);
        for (std::uint8_t& byte : _table) {
            byte = static_cast<std::uint8_t>(rng());
        }
    }
    // Hands the window's pieces, wrapping at the table's end, to visit until it answers false.
    template <class Visit>
    bool walk(std::uint32_t sequence, std::uint32_t length, Visit visit) const {
        std::size_t at = (static_cast<std::size_t>(sequence) * 40503u) % kPeriod;
        for (std::size_t left = length; left > 0;) {
            const std::size_t size = std::min(left, kPeriod - at);
            if (!visit(_table.data() + at, size)) {
                return false;
            }
            left -= size;
            at = 0;
        }
        return true;
    }

    std::vector<std::uint8_t> _table;
};

// Packets as the protocol frames them: an 8-byte header (u32 sequence, u32 payload length,
// little-endian), then the payload, whose bytes depend on both.
std::vector<std::uint8_t> packetStream(const std::vector<std::uint32_t>& lengths,
                                       std::uint32_t firstSequence = 0) {
    std::size_t size = 0;
    for (const std::uint32_t length : lengths) {
        size += kHeaderSize + length;
    }
    std::vector<std::uint8_t> stream;
    stream.reserve(size);
    std::uint32_t sequence = firstSequence;
    for (const std::uint32_t length : lengths) {
        for (const std::uint32_t field : {sequence, length}) {
            for (int shift = 0; shift < 32; shift += 8) {
                stream.push_back(static_cast<std::uint8_t>(field >> shift));
            }
        }
        PayloadBytes::instance().append(stream, sequence, length);
        ++sequence;
    }
    return stream;
}

// The receives those packets take: a header each, and a payload unless it is empty.
int receivesOf(const std::vector<std::uint32_t>& lengths) {
    int receives = 0;
    for (const std::uint32_t length : lengths) {
        receives += length == 0 ? 1 : 2;
    }
    return receives;
}

// Reads packets the way the protocol's sessions do: the header's receive, then the payload's,
// each posted from the callback of the one before, on the worker. Every payload is checked
// against the bytes its header announces.
class PacketReader : public RecordingSession {
public:
    explicit PacketReader(int largestPayload, std::uint32_t firstSequence = 0)
        : _header(kHeaderSize), _payload(largestPayload), _expected(firstSequence) {
        onConnected = [this] { postNext(); };
        onReceived = [this] { completed(); };
    }

    // After each of these counts of completed receives, the reader posts nothing until
    // resume(). Set before it connects.
    void holdAfter(std::vector<int> receives) { _holds = std::move(receives); }
    // Posts the held receive, on the caller's thread.
    void resume() { postNext(); }
    // Thrown from the callback of this completed receive.
    void throwAt(int receive) { _throwAt = receive; }

    int packets() const { return _packets.load(); }
    bool intact() const { return _intact.load(); }
    // Run on the worker after each whole packet.
    std::function<void()> onPacket;

private:
    void completed() {
        const int receives = ++_receives;
        if (receives == _throwAt) {
            throw std::runtime_error("session failure");
        }
        if (!_inPayload) {
            const std::uint32_t sequence = _header.getInt(0);
            _length = _header.getInt(4);
            if (sequence != _expected || _length > static_cast<std::uint32_t>(_payload.capacity())) {
                _intact = false;
                return;
            }
            _inPayload = _length > 0;
        } else {
            if (!PayloadBytes::instance().matches(_payload.data(), _expected, _length)) {
                _intact = false;
                return;
            }
            _inPayload = false;
        }
        if (!_inPayload) {
            ++_expected;
            ++_packets;
            if (onPacket) {
                onPacket();
            }
        }
        if (std::find(_holds.begin(), _holds.end(), receives) == _holds.end()) {
            postNext();
        }
    }

    void postNext() {
        ByteBuffer& next = _inPayload ? _payload : _header;
        next.clear();
        next.limit(_inPayload ? static_cast<int>(_length) : kHeaderSize);
        context()->receive(&next);
    }

    ByteBuffer _header;
    ByteBuffer _payload;
    bool _inPayload = false;  // the reader's state lives on the worker
    std::uint32_t _length = 0;
    std::uint32_t _expected;
    int _receives = 0;
    std::vector<int> _holds;
    int _throwAt = -1;
    std::atomic<int> _packets{0};
    std::atomic<bool> _intact{true};
};

class ReadAheadTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (dispatcher) {
            dispatcher->stop();
        }
    }

    void startDispatcher(int sockets, std::chrono::milliseconds pollTimeout, bool tinyBuffers = false) {
        dispatcher = std::make_unique<SelectDispatcher>(sockets, 0, "Live Dispatcher", 1, pollTimeout);
        if (tinyBuffers) {
            dispatcher->setChannelConfigurator(testing::shrinkBuffers);
        }
        dispatcher->start();
    }

    template <class T, class... Arguments>
    T& make(Arguments&&... arguments) {
        auto session = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        T& made = *session;
        sessions.push_back(std::move(session));
        return made;
    }

    Descriptor connect(RecordingSession& session) {
        EXPECT_TRUE(dispatcher->connect(&session));
        EXPECT_TRUE(session.context()->connect(SocketAddress("127.0.0.1", listener.port())));
        Descriptor peer = listener.accept();
        EXPECT_GE(peer.get(), 0);
        EXPECT_TRUE(session.waitFor("connectCompleted"));
        return peer;
    }

    // Bytes the context's socket holds that the reactor has not read.
    int unread(int contextIndex) {
        int queued = -1;
        ::ioctl(dispatcher->context(contextIndex).socketChannel()->socket(), FIONREAD, &queued);
        return queued;
    }

    // Waits until the context is free again (its close is reported before it is freed).
    bool waitFree(int contextIndex) {
        for (int wait = 0; wait < 5000; ++wait) {
            if (dispatcher->context(contextIndex).isClosed()) {
                return true;
            }
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    LoopbackListener listener;
    std::vector<std::unique_ptr<RecordingSession>> sessions;
    std::unique_ptr<SelectDispatcher> dispatcher;
};

// Sends the bytes in pieces of at most chunk bytes (all at once when 0), from its own thread:
// the stream may be larger than the sockets hold.
std::thread sendInPieces(int fd, std::vector<std::uint8_t> bytes, std::size_t chunk) {
    return std::thread([fd, bytes = std::move(bytes), chunk] {
        const std::size_t piece = chunk == 0 ? bytes.size() : chunk;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            if (!testing::sendAll(fd, bytes.data() + at, std::min(piece, bytes.size() - at))) {
                return;
            }
        }
    });
}

TEST_F(ReadAheadTest, PacketsSplitAndCoalescedAcrossTheReadAheadArriveWhole) {
    constexpr int kCapacity = ReadAhead::kCapacity;
    std::mt19937 rng(1773);
    std::vector<std::uint32_t> random;
    for (int i = 0; i < 300; ++i) {
        random.push_back(rng() % 100000);
    }
    std::vector<std::uint32_t> tiny;
    for (std::uint32_t i = 0; i < 3000; ++i) {
        tiny.push_back(i % 13);
    }
    // Packets whose ends fall just before, on and just after the read-ahead's end, and payloads
    // as large as it or larger, which are read without it.
    const std::vector<std::uint32_t> aroundTheEdge{kCapacity - 2 * kHeaderSize,
                                                   kCapacity - kHeaderSize - 1,
                                                   kCapacity - kHeaderSize,
                                                   0,
                                                   kCapacity - kHeaderSize + 1,
                                                   kCapacity - 1,
                                                   kCapacity,
                                                   kCapacity + 1,
                                                   1,
                                                   kCapacity - kHeaderSize,
                                                   2 * kCapacity,
                                                   3,
                                                   kCapacity - 5};
    struct Case {
        const char* what;
        const std::vector<std::uint32_t>& lengths;
        std::size_t chunk;  // the peer's send size, 0: the whole stream at once
        bool tinyBuffers;
    };
    for (const Case& c :
         {Case{"many tiny packets per read", tiny, 0, false},
          Case{"tiny packets sent a few bytes at a time", tiny, 5, false},
          Case{"around the read-ahead's size", aroundTheEdge, 0, false},
          Case{"around the read-ahead's size, sent in odd pieces", aroundTheEdge, 9973, false},
          Case{"random sizes", random, 0, false},
          Case{"random sizes through tiny socket buffers", random, 0, true}}) {
        SCOPED_TRACE(c.what);
        startDispatcher(4, SelectDispatcher::kDefaultPollTimeout, c.tinyBuffers);
        PacketReader& reader = make<PacketReader>(3 * kCapacity);
        Descriptor peer = connect(reader);
        std::thread sender = sendInPieces(peer.get(), packetStream(c.lengths), c.chunk);
        const bool all = reader.waitFor("receiveCompleted", receivesOf(c.lengths), 30s);
        sender.join();
        ASSERT_TRUE(all) << reader.packets() << " packets";
        EXPECT_TRUE(reader.intact());
        EXPECT_EQ(reader.packets(), static_cast<int>(c.lengths.size()));
        EXPECT_EQ(reader.count("connectionClosed"), 0);
        dispatcher->stop();
        dispatcher.reset();
    }
}

// Receives of sizes in a repeating table, across the read-ahead's size both ways, each posted
// from the callback of the one before; the bytes are the stream's, in order.
class ChunkReader : public RecordingSession {
public:
    static std::uint8_t streamByte(std::size_t offset) {
        return static_cast<std::uint8_t>((offset * 2654435761u) >> 13);
    }

    ChunkReader(std::vector<int> sizes, std::size_t total)
        : _sizes(std::move(sizes)), _total(total), _buffer(200000) {
        onConnected = [this] { postNext(); };
        onReceived = [this] {
            const std::size_t offset = _received;
            bool intact = true;
            for (int i = 0; i < _buffer.position(); ++i) {
                intact = intact && _buffer.data()[i] == streamByte(offset + static_cast<std::size_t>(i));
            }
            if (!intact) {
                _intact = false;
            }
            _received += static_cast<std::size_t>(_buffer.position());
            if (_received < _total) {
                postNext();
            }
        };
    }
    std::size_t received() const { return _received.load(); }
    bool intact() const { return _intact.load(); }

private:
    void postNext() {
        const std::size_t size = static_cast<std::size_t>(_sizes[_next++ % _sizes.size()]);
        _buffer.clear();
        _buffer.limit(static_cast<int>(std::min(size, _total - _received)));
        context()->receive(&_buffer);
    }

    std::vector<int> _sizes;
    std::size_t _next = 0;
    const std::size_t _total;
    std::atomic<std::size_t> _received{0};
    std::atomic<bool> _intact{true};
    ByteBuffer _buffer;
};

TEST_F(ReadAheadTest, AnySequenceOfReceiveSizesSeesTheStreamInOrder) {
    constexpr std::size_t kTotal = 3 << 20;
    constexpr int kCapacity = ReadAhead::kCapacity;
    startDispatcher(4, SelectDispatcher::kDefaultPollTimeout);
    ChunkReader& reader = make<ChunkReader>(
        std::vector<int>{1, 8, kCapacity - 1, 3, kCapacity, 7, kCapacity + 1, 150000, 4096, 2}, kTotal);
    Descriptor peer = connect(reader);
    std::vector<std::uint8_t> stream(kTotal);
    for (std::size_t i = 0; i < kTotal; ++i) {
        stream[i] = ChunkReader::streamByte(i);
    }
    std::thread sender = sendInPieces(peer.get(), std::move(stream), 30011);
    for (int wait = 0; wait < 3000 && reader.received() < kTotal; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    sender.join();
    EXPECT_EQ(reader.received(), kTotal);
    EXPECT_TRUE(reader.intact());
}

// A session that stops posting receives keeps its staged bytes; the receive it posts later gets
// them although the socket has nothing new to announce. The poll would otherwise wait its whole
// (here 30 s) time-out.
TEST_F(ReadAheadTest, AReceivePostedAfterBackPressureGetsTheStagedBytesWithoutNewSocketData) {
    const std::vector<std::uint32_t> lengths{100, 0, 2000, 300};
    startDispatcher(4, 30s);
    PacketReader& first = make<PacketReader>(4096);
    PacketReader& second = make<PacketReader>(4096);
    first.holdAfter({1});
    // Its second hold falls on the header of the packets sent later.
    second.holdAfter({1, receivesOf(lengths) + 1});
    // The first packet sent later resumes the first reader from the worker, in its round's
    // serving of the second context, after the first context's turn in that round.
    second.onPacket = [&] {
        if (second.packets() == static_cast<int>(lengths.size()) + 1) {
            first.resume();
        }
    };
    Descriptor firstPeer = connect(first);
    Descriptor secondPeer = connect(second);
    for (const Descriptor* peer : {&firstPeer, &secondPeer}) {
        const std::vector<std::uint8_t> stream = packetStream(lengths);
        ASSERT_TRUE(testing::sendAll(peer->get(), stream.data(), stream.size()));
    }
    ASSERT_TRUE(first.waitFor("receiveCompleted", 1));
    ASSERT_TRUE(second.waitFor("receiveCompleted", 1));
    std::this_thread::sleep_for(20ms);  // a read past the hold would show here
    EXPECT_EQ(first.count("receiveCompleted"), 1);
    // One send on loopback arrives whole, so one read took it all.
    EXPECT_EQ(unread(0), 0);
    EXPECT_EQ(unread(1), 0);

    // From another thread: the request wakes the worker, which serves the staged bytes.
    second.resume();
    ASSERT_TRUE(second.waitFor("receiveCompleted", receivesOf(lengths), 5s));
    EXPECT_TRUE(second.intact());
    EXPECT_EQ(second.packets(), 4);

    // From the worker, in another session's callback: nothing wakes the worker, yet the staged
    // bytes must not wait for the poll.
    const std::vector<std::uint8_t> more = packetStream({50, 60}, 4);
    ASSERT_TRUE(testing::sendAll(secondPeer.get(), more.data(), more.size()));
    ASSERT_TRUE(second.waitFor("receiveCompleted", receivesOf(lengths) + 1, 5s));
    second.resume();
    ASSERT_TRUE(first.waitFor("receiveCompleted", receivesOf(lengths), 5s));
    EXPECT_TRUE(first.intact());
    EXPECT_EQ(first.packets(), 4);
    ASSERT_TRUE(second.waitFor("receiveCompleted", receivesOf(lengths) + 4, 5s));
    EXPECT_TRUE(second.intact());
    EXPECT_EQ(second.packets(), 6);
}

// While its session posts nothing, the reactor reads no more than one read-ahead's worth.
TEST_F(ReadAheadTest, BackPressureLeavesTheRestInTheSocket) {
    startDispatcher(4, SelectDispatcher::kDefaultPollTimeout);
    PacketReader& reader = make<PacketReader>(20000);
    reader.holdAfter({1});
    Descriptor peer = connect(reader);
    const std::vector<std::uint32_t> lengths(10, 10000);
    const std::vector<std::uint8_t> stream = packetStream(lengths);
    std::thread sender = sendInPieces(peer.get(), stream, 0);
    ASSERT_TRUE(reader.waitFor("receiveCompleted", 1));
    int queued = 0;
    const int leastLeft = static_cast<int>(stream.size()) - ReadAhead::kCapacity;
    for (int wait = 0; wait < 200 && queued < leastLeft; ++wait) {
        std::this_thread::sleep_for(1ms);
        queued = unread(0);
    }
    std::this_thread::sleep_for(20ms);  // a read past the hold would show here
    EXPECT_GE(unread(0), leastLeft);
    EXPECT_EQ(reader.count("receiveCompleted"), 1);
    reader.resume();
    ASSERT_TRUE(reader.waitFor("receiveCompleted", receivesOf(lengths), 10s));
    sender.join();
    EXPECT_TRUE(reader.intact());
    EXPECT_EQ(reader.packets(), 10);
}

// A round serves a connection one read and one write whether the read comes from the socket or
// from staged bytes, so a session that receives a burst of packets still gets its sends out
// between them (the setup client waits for room in its send queue while images pour in).
TEST_F(ReadAheadTest, ReadingAndWritingTakeTurnsWhileBytesAreStaged) {
    const std::vector<std::uint32_t> lengths(10, 500);
    startDispatcher(4, SelectDispatcher::kDefaultPollTimeout);
    PacketReader& reader = make<PacketReader>(4096);
    ByteBuffer message(100);
    std::memset(message.data(), 0x5A, 100);
    reader.onPacket = [&] {
        if (reader.packets() == 1) {
            EXPECT_TRUE(reader.context()->send(&message, Priority::kNormal));
        }
    };
    Descriptor peer = connect(reader);
    const std::vector<std::uint8_t> stream = packetStream(lengths);
    ASSERT_TRUE(testing::sendAll(peer.get(), stream.data(), stream.size()));
    ASSERT_TRUE(reader.waitFor("receiveCompleted", receivesOf(lengths)));
    ASSERT_TRUE(reader.waitFor("sendCompleted"));
    int receivedBefore = 0;
    for (const RecordingSession::Call& call : reader.calls()) {
        if (call.what == "sendCompleted") {
            break;
        }
        receivedBefore += call.what == "receiveCompleted" ? 1 : 0;
    }
    // The send is queued in the second receive's callback; the next round writes it.
    EXPECT_LE(receivedBefore, 3);
    EXPECT_TRUE(reader.intact());
    std::uint8_t echoed[100] = {};
    EXPECT_EQ(testing::receiveAll(peer.get(), echoed, sizeof echoed, 5000), sizeof echoed);
    EXPECT_EQ(echoed[99], 0x5A);
}

TEST_F(ReadAheadTest, StagedBytesComeBeforeTheEndOfStream) {
    const std::vector<std::uint32_t> lengths{100, 2000, 300};
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "resumed after the peer closed" : "reading throughout");
        startDispatcher(4, SelectDispatcher::kDefaultPollTimeout);
        PacketReader& reader = make<PacketReader>(4096);
        if (held) {
            reader.holdAfter({1});
        }
        Descriptor peer = connect(reader);
        const std::vector<std::uint8_t> stream = packetStream(lengths);
        ASSERT_TRUE(testing::sendAll(peer.get(), stream.data(), stream.size()));
        peer.reset();
        if (held) {
            ASSERT_TRUE(reader.waitFor("receiveCompleted", 1));
            std::this_thread::sleep_for(20ms);  // the end of stream has arrived
            reader.resume();
        }
        ASSERT_TRUE(reader.waitFor("connectionClosed"));
        EXPECT_EQ(reader.endReason(), kReasonPeerClosed);
        EXPECT_EQ(reader.packets(), 3);
        EXPECT_TRUE(reader.intact());
        const std::vector<RecordingSession::Call> calls = reader.calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().what, "connectionClosed");
        EXPECT_EQ(reader.count("receiveCompleted"), receivesOf(lengths));
        dispatcher->stop();
        dispatcher.reset();
    }
}

// Each way of closing a context that holds staged bytes frees them, and a session bound to the
// same context next sees only its own peer's bytes.
TEST_F(ReadAheadTest, ClosingWithStagedBytesFreesThemInEveryPath) {
    enum class Close { kDisconnect, kStop, kThrowingCallback, kPeerReset };
    struct Case {
        const char* what;
        Close how;
        int reason;
    };
    const std::vector<std::uint32_t> lengths{100, 2000, 300};
    for (const Case c : {Case{"disconnect", Close::kDisconnect, 301}, Case{"stop", Close::kStop, 201},
                         Case{"throwing callback", Close::kThrowingCallback, 0},
                         Case{"peer reset", Close::kPeerReset, 109}}) {
        SCOPED_TRACE(c.what);
        startDispatcher(1, SelectDispatcher::kDefaultPollTimeout);
        PacketReader& reader = make<PacketReader>(4096);
        if (c.how == Close::kThrowingCallback) {
            reader.throwAt(2);  // the first payload: two packets are still staged
        } else {
            reader.holdAfter({1});
        }
        Descriptor peer = connect(reader);
        const std::vector<std::uint8_t> stream = packetStream(lengths);
        ASSERT_TRUE(testing::sendAll(peer.get(), stream.data(), stream.size()));
        ASSERT_TRUE(
            reader.waitFor(c.how == Close::kThrowingCallback ? "connectionClosed" : "receiveCompleted"));
        switch (c.how) {
            case Close::kDisconnect:
                EXPECT_TRUE(dispatcher->context(0).readAhead().holdsMemory());
                EXPECT_TRUE(reader.context()->disconnect(301));
                break;
            case Close::kStop:
                dispatcher->stop();
                dispatcher->start();
                break;
            case Close::kThrowingCallback:
                break;
            case Close::kPeerReset: {
                linger abortive{1, 0};
                ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                peer.reset();
                break;
            }
        }
        ASSERT_TRUE(reader.waitFor("connectionClosed"));
        EXPECT_EQ(reader.endReason(), c.reason);
        ASSERT_TRUE(waitFree(0));
        EXPECT_FALSE(dispatcher->context(0).readAhead().holdsMemory());

        PacketReader& next = make<PacketReader>(4096, 1000);
        Descriptor nextPeer = connect(next);
        const std::vector<std::uint32_t> nextLengths{7, 4000};
        const std::vector<std::uint8_t> nextStream = packetStream(nextLengths, 1000);
        ASSERT_TRUE(testing::sendAll(nextPeer.get(), nextStream.data(), nextStream.size()));
        ASSERT_TRUE(next.waitFor("receiveCompleted", receivesOf(nextLengths)));
        EXPECT_TRUE(next.intact());
        EXPECT_EQ(next.packets(), 2);
        dispatcher->stop();
        dispatcher.reset();
    }
}

}  // namespace
}  // namespace network
