#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "network/session/SelectDispatcher.h"
#include "network/socket/SocketException.h"
#include "tests/network/RecordingSession.h"
#include "tests/support/HangGuard.h"
#include "tests/support/LoopbackPeer.h"

namespace network {
namespace {

using namespace std::chrono_literals;
using testing::Descriptor;
using testing::LoopbackListener;
using testing::RecordingSession;

SocketAddress loopbackAddress(std::uint16_t port) {
    return SocketAddress("127.0.0.1", port);
}

std::unique_ptr<ByteBuffer> filled(int length, std::uint8_t value) {
    auto buffer = std::make_unique<ByteBuffer>(length);
    std::memset(buffer->data(), value, static_cast<std::size_t>(length));
    return buffer;
}

// ---- contexts without a running worker

TEST(SessionContext, UrgentQueueHoldsOneMessageOfAtMost5116Bytes) {
    SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
    RecordingSession fits, overflows;
    ASSERT_TRUE(dispatcher.connect(&fits));
    ASSERT_TRUE(dispatcher.connect(&overflows));
    const auto largest = filled(5116, 1);
    const auto tooLarge = filled(5117, 1);
    EXPECT_TRUE(fits.context()->send(largest.get(), Priority::kUrgent));
    EXPECT_FALSE(overflows.context()->send(tooLarge.get(), Priority::kUrgent));
    EXPECT_FALSE(overflows.context()->send(largest.get(), Priority::kUnused));
    EXPECT_TRUE(overflows.context()->send(tooLarge.get(), Priority::kNormal));
    EXPECT_EQ(fits.context()->capacity(), 1048576);
    EXPECT_EQ(fits.calls().size(), 0u);
}

TEST(SessionContext, FreeContextRefusesEverythingAndCallsNothing) {
    SelectDispatcher dispatcher(4, 0, "Live Dispatcher", 1);
    SessionContextImpl& free = dispatcher.context(2);
    ASSERT_TRUE(free.isClosed());
    const auto message = filled(10, 1);
    EXPECT_FALSE(free.disconnect(301));
    EXPECT_FALSE(free.send(message.get(), Priority::kNormal, nullptr, false));
    EXPECT_FALSE(free.connect(loopbackAddress(1)));
    EXPECT_EQ(free.state(), SessionState::kClosed);
}

TEST(SessionContext, SecondDisconnectBeforeTheNextRoundWins) {
    SelectDispatcher dispatcher(4, 0, "Live Dispatcher", 1);
    RecordingSession session;
    ASSERT_TRUE(dispatcher.connect(&session));
    EXPECT_TRUE(session.context()->disconnect(301));
    EXPECT_TRUE(session.context()->disconnect(302));
    EXPECT_EQ(session.context()->state(), SessionState::kClosing);
    dispatcher.start();
    ASSERT_TRUE(session.waitFor("connectionClosed"));
    std::this_thread::sleep_for(50ms);  // a second callback would come in the next rounds
    EXPECT_EQ(session.count("connectionClosed"), 1);
    EXPECT_EQ(session.endReason(), 302);
    EXPECT_TRUE(session.context()->isClosed());
    dispatcher.stop();
}

TEST(SessionContext, SixtyFifthConnectIsRefusedCleanly) {
    SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
    std::vector<std::unique_ptr<RecordingSession>> sessions;
    for (int i = 0; i < 64; ++i) {
        sessions.push_back(std::make_unique<RecordingSession>());
        ASSERT_TRUE(dispatcher.connect(sessions.back().get())) << i;
    }
    RecordingSession extra;
    EXPECT_FALSE(dispatcher.connect(&extra));
    EXPECT_EQ(extra.context(), nullptr);
    EXPECT_EQ(dispatcher.allocSocket(), nullptr);
    // Freeing one makes room again.
    SessionContext* freed = sessions[10]->context();
    ASSERT_TRUE(freed->disconnect(301));
    dispatcher.start();
    ASSERT_TRUE(sessions[10]->waitFor("connectionClosed"));
    for (int wait = 0; wait < 1000 && !freed->isClosed(); ++wait) {
        std::this_thread::sleep_for(1ms);  // freed right after the callback
    }
    EXPECT_TRUE(dispatcher.connect(&extra));
    dispatcher.stop();
}

// ---- the reactor against loopback peers

// Stands in for the system's poll: fails once with EBADF when told to, else polls.
class FailingPoll {
public:
    SelectDispatcher::PollFunction function() {
        return [this](pollfd* entries, nfds_t count, int timeoutMs) {
            if (_failNext.exchange(false)) {
                errno = EBADF;
                return -1;
            }
            return ::poll(entries, count, timeoutMs);
        };
    }
    void failNext() { _failNext = true; }

private:
    std::atomic<bool> _failNext{false};
};

class ReactorTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (dispatcher) {
            dispatcher->stop();
        }
    }

    // Sessions live in the fixture, so they outlive the dispatcher's last callbacks.
    template <class T = RecordingSession, class... Arguments>
    T& make(Arguments&&... arguments) {
        auto session = std::make_unique<T>(std::forward<Arguments>(arguments)...);
        T& made = *session;
        sessions.push_back(std::move(session));
        return made;
    }

    void startDispatcher(int sockets = 64,
                         std::chrono::milliseconds timeout = SelectDispatcher::kDefaultPollTimeout) {
        dispatcher = std::make_unique<SelectDispatcher>(sockets, 0, "Live Dispatcher", 1, timeout);
        dispatcher->start();
    }

    // A dispatcher whose channels get the smallest socket buffers, so that what a session sends
    // stays queued in it; a close's flush bound when one is given.
    void startWithTinyBuffers(int sockets, std::optional<std::chrono::milliseconds> closeFlushLimit = {}) {
        dispatcher = std::make_unique<SelectDispatcher>(sockets, 0, "Live Dispatcher", 1);
        dispatcher->setChannelConfigurator(testing::shrinkBuffers);
        if (closeFlushLimit)
            dispatcher->setCloseFlushLimit(*closeFlushLimit);
        dispatcher->start();
    }

    // Binds and connects the session to the listener; answers the peer's end.
    Descriptor connect(RecordingSession& session, const LoopbackListener& listener) {
        EXPECT_TRUE(dispatcher->connect(&session));
        EXPECT_TRUE(session.context()->connect(loopbackAddress(listener.port())));
        Descriptor peer = listener.accept();
        EXPECT_GE(peer.get(), 0);
        EXPECT_TRUE(session.waitFor("connectCompleted"));
        return peer;
    }

    unsigned workerId() const { return dispatcher->worker().getId(); }

    std::vector<std::unique_ptr<RecordingSession>> sessions;
    // Before the dispatcher, whose worker may poll through it until the dispatcher stops.
    FailingPoll failingPoll;
    std::unique_ptr<SelectDispatcher> dispatcher;
};

TEST_F(ReactorTest, ReceiveFedInPiecesCompletesOnce) {
    startDispatcher();
    LoopbackListener listener;
    RecordingSession& session = make();
    ByteBuffer buffer(100);
    session.onConnected = [&] { session.context()->receive(&buffer); };
    Descriptor peer = connect(session, listener);
    std::uint8_t bytes[100];
    for (int i = 0; i < 100; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    ASSERT_TRUE(testing::sendAll(peer.get(), bytes, 30));
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(testing::sendAll(peer.get(), bytes + 30, 30));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(session.count("receiveCompleted"), 0);
    ASSERT_TRUE(testing::sendAll(peer.get(), bytes + 60, 40));
    ASSERT_TRUE(session.waitFor("receiveCompleted"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(session.count("receiveCompleted"), 1);
    EXPECT_EQ(buffer.position(), buffer.limit());
    EXPECT_EQ(std::memcmp(buffer.data(), bytes, 100), 0);
}

// A receive posted while another waits replaces it: the bytes go to the second buffer and
// complete it; the first is left untouched.
TEST_F(ReactorTest, ASecondReceiveReplacesTheFirst) {
    startDispatcher();
    LoopbackListener listener;
    RecordingSession& session = make();
    ByteBuffer first(100);
    ByteBuffer second(10);
    session.onConnected = [&] {
        session.context()->receive(&first);
        session.context()->receive(&second);
    };
    Descriptor peer = connect(session, listener);
    const std::uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_TRUE(testing::sendAll(peer.get(), bytes, sizeof bytes));
    ASSERT_TRUE(session.waitFor("receiveCompleted"));
    EXPECT_EQ(session.count("receiveCompleted"), 1);
    EXPECT_EQ(second.position(), second.limit());
    EXPECT_EQ(std::memcmp(second.data(), bytes, sizeof bytes), 0);
    EXPECT_EQ(first.position(), 0);
}

TEST_F(ReactorTest, PeerCloseAndResetGiveTheirReasons) {
    startDispatcher();
    struct Case {
        const char* what;
        bool reset;
        int reason;
    };
    for (const Case c : {Case{"close", false, 102}, Case{"reset", true, 109}}) {
        LoopbackListener listener;
        RecordingSession& session = make();
        ByteBuffer buffer(16);
        session.onConnected = [&] { session.context()->receive(&buffer); };
        Descriptor peer = connect(session, listener);
        if (c.reset) {
            linger abortive{1, 0};
            ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        }
        peer.reset();
        ASSERT_TRUE(session.waitFor("connectionClosed")) << c.what;
        EXPECT_EQ(session.endReason(), c.reason) << c.what;
        EXPECT_EQ(session.calls().back().thread, workerId());
    }
}

TEST_F(ReactorTest, RefusedConnectGives111) {
    startDispatcher();
    RecordingSession& session = make();
    ASSERT_TRUE(dispatcher->connect(&session));
    ASSERT_TRUE(session.context()->connect(loopbackAddress(testing::closedLoopbackPort())));
    ASSERT_TRUE(session.waitFor("connectFailed"));
    EXPECT_EQ(session.endReason(), 111);
    EXPECT_EQ(session.count("connectCompleted"), 0);
}

TEST_F(ReactorTest, DisconnectClosesTheSocketWithTheGivenReason) {
    startDispatcher();
    LoopbackListener listener;
    RecordingSession& session = make();
    Descriptor peer = connect(session, listener);
    ASSERT_TRUE(session.context()->disconnect(301));
    ASSERT_TRUE(session.waitFor("connectionClosed"));
    EXPECT_EQ(session.endReason(), 301);
    char byte;
    EXPECT_EQ(testing::receiveAll(peer.get(), &byte, 1, 5000), 0u);  // end of stream
}

TEST_F(ReactorTest, RequestsFromOtherThreadsWakeTheWorker) {
    startDispatcher(64, 30s);  // a round would otherwise wait half a minute
    LoopbackListener listener;
    RecordingSession& session = make();
    Descriptor peer = connect(session, listener);  // bounded by the waits inside: 10 s
    std::thread other([&] {
        const auto message = filled(12, 0x42);
        EXPECT_TRUE(session.context()->send(message.get(), Priority::kNormal));
    });
    other.join();
    std::uint8_t received[12] = {};
    EXPECT_EQ(testing::receiveAll(peer.get(), received, sizeof received, 5000), 12u);
    EXPECT_EQ(received[11], 0x42);
    std::thread closer([&] { EXPECT_TRUE(session.context()->disconnect(301)); });
    closer.join();
    EXPECT_TRUE(session.waitFor("connectionClosed", 1, 5s));
}

TEST_F(ReactorTest, StopTellsEveryOpenConnection201OnTheWorkerAndCanStartAgain) {
    startDispatcher();
    LoopbackListener listener;
    std::vector<RecordingSession*> connected;
    std::vector<Descriptor> peers;
    for (int i = 0; i < 3; ++i) {
        connected.push_back(&make());
        peers.push_back(connect(*connected.back(), listener));
    }
    const unsigned worker = workerId();
    dispatcher->stop();
    for (RecordingSession* session : connected) {
        ASSERT_EQ(session->count("connectionClosed"), 1);
        EXPECT_EQ(session->endReason(), 201);
        EXPECT_EQ(session->calls().back().thread, worker);
    }
    dispatcher->start();
    RecordingSession& again = make();
    Descriptor peer = connect(again, listener);
    EXPECT_EQ(again.count("connectCompleted"), 1);
}

class RecordingExceptionHandler final : public IDispatcherExceptionHandler {
public:
    void handle(const SocketException& exception) override {
        std::lock_guard lock(_mutex);
        _codes.push_back(exception.getCode());
        _changed.notify_all();
    }
    bool waitHandled() {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, network::testing::hangGuard(10s), [&] { return !_codes.empty(); });
    }
    std::vector<int> codes() {
        std::lock_guard lock(_mutex);
        return _codes;
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<int> _codes;
};

TEST_F(ReactorTest, AFailedPollTellsEveryOpenConnection201AndEndsTheWorker) {
    dispatcher = std::make_unique<SelectDispatcher>(64, 0, "Live Dispatcher", 1);
    dispatcher->setPollFunction(failingPoll.function());
    dispatcher->start();
    LoopbackListener listener;
    std::vector<RecordingSession*> connected;
    std::vector<Descriptor> peers;
    for (int i = 0; i < 3; ++i) {
        connected.push_back(&make());
        peers.push_back(connect(*connected.back(), listener));
    }
    const unsigned worker = workerId();
    failingPoll.failNext();  // taken by the next round; an idle worker polls again within its time-out
    for (RecordingSession* session : connected) {
        ASSERT_TRUE(session->waitFor("connectionClosed"));
        EXPECT_EQ(session->count("connectionClosed"), 1);
        EXPECT_EQ(session->endReason(), 201);
        EXPECT_EQ(session->calls().back().thread, worker);
    }
    const auto guard = std::chrono::steady_clock::now() + network::testing::hangGuard(10s);
    while (dispatcher->worker().isRunning() && std::chrono::steady_clock::now() < guard) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(dispatcher->worker().isRunning()) << "the worker goes on after its poll failed";
}

TEST_F(ReactorTest, AFailedPollGoesToTheExceptionHandlerAndTheWorkerGoesOn) {
    RecordingExceptionHandler handler;
    dispatcher = std::make_unique<SelectDispatcher>(64, 0, "Live Dispatcher", 1);
    dispatcher->setPollFunction(failingPoll.function());
    dispatcher->setExceptionHandler(&handler);
    dispatcher->start();
    LoopbackListener listener;
    RecordingSession& open = make();
    Descriptor peer = connect(open, listener);
    failingPoll.failNext();  // taken by the next round; an idle worker polls again within its time-out
    ASSERT_TRUE(handler.waitHandled());
    EXPECT_EQ(handler.codes(), std::vector<int>{EBADF});
    // The connection lives on and the worker still serves it.
    open.context()->disconnect(106);
    ASSERT_TRUE(open.waitFor("connectionClosed"));
    EXPECT_EQ(open.endReason(), 106);
    RecordingSession& later = make();
    Descriptor laterPeer = connect(later, listener);
    EXPECT_EQ(later.count("connectCompleted"), 1);
    dispatcher->setExceptionHandler(nullptr);
}

TEST_F(ReactorTest, UrgentMessageWaitsForAStartedNormalOneAndGoesBeforeTheNext) {
    startWithTinyBuffers(4);
    LoopbackListener listener(true);
    RecordingSession& session = make();
    Descriptor peer = connect(session, listener);

    const auto first = filled(300000, 'A');
    const auto urgent = filled(100, 'U');
    const auto second = filled(1000, 'B');
    ASSERT_TRUE(session.context()->send(first.get(), Priority::kNormal));
    // Wait until the first message is partly on its way: the peer has bytes but the message
    // cannot have gone whole through the tiny buffers.
    int queued = 0;
    for (int attempt = 0; attempt < 500 && queued == 0; ++attempt) {
        std::this_thread::sleep_for(2ms);
        ::ioctl(peer.get(), FIONREAD, &queued);
    }
    ASSERT_GT(queued, 0);
    ASSERT_EQ(session.count("sendCompleted"), 0);
    ASSERT_TRUE(session.context()->send(urgent.get(), Priority::kUrgent));
    ASSERT_TRUE(session.context()->send(second.get(), Priority::kNormal));

    std::vector<std::uint8_t> received(301100);
    ASSERT_EQ(testing::receiveAll(peer.get(), received.data(), received.size()), received.size());
    for (std::size_t i = 0; i < received.size(); ++i) {
        const std::uint8_t expected = i < 300000 ? 'A' : i < 300100 ? 'U' : 'B';
        ASSERT_EQ(received[i], expected) << "byte " << i;
    }
    ASSERT_TRUE(session.waitFor("sendCompleted", 3));
}

// A transfer both ways between a session and its peer. Each connection's stream repeats a
// 64 KiB pattern of its own; whatever arrives is compared with the pattern at its offset.
class StreamPattern {
public:
    static constexpr std::size_t kSize = 65536;

    explicit StreamPattern(int connection) : _bytes(bytesOf(connection)) {}
    // Copies the stream's bytes [offset, offset + length) into out.
    void copy(std::size_t offset, std::uint8_t* out, std::size_t length) const {
        while (length > 0) {
            const std::size_t at = offset % kSize;
            const std::size_t piece = std::min(length, kSize - at);
            std::memcpy(out, _bytes.data() + at, piece);
            out += piece;
            offset += piece;
            length -= piece;
        }
    }
    // Whether bytes equal the stream's bytes from offset on.
    bool matches(std::size_t offset, const std::uint8_t* bytes, std::size_t length) const {
        while (length > 0) {
            const std::size_t at = offset % kSize;
            const std::size_t piece = std::min(length, kSize - at);
            if (std::memcmp(bytes, _bytes.data() + at, piece) != 0) {
                return false;
            }
            bytes += piece;
            offset += piece;
            length -= piece;
        }
        return true;
    }

private:
    // Made once per connection number, for both ends and every test: 64 connections' patterns
    // take the sanitizer builds seconds to make.
    static const std::vector<std::uint8_t>& bytesOf(int connection) {
        static std::mutex mutex;
        static std::map<int, std::vector<std::uint8_t>> made;
        const std::lock_guard lock(mutex);
        std::vector<std::uint8_t>& bytes = made[connection];
        if (bytes.empty()) {
            bytes.resize(kSize);
            std::mt19937 rng(static_cast<unsigned>(connection) + 1);
            for (std::size_t at = 0; at < kSize; at += sizeof(std::uint32_t)) {
                const std::uint32_t word = rng();
                std::memcpy(bytes.data() + at, &word, sizeof word);
            }
        }
        return bytes;
    }

    const std::vector<std::uint8_t>& _bytes;
};

// Sends its stream in 64 KiB messages, one after the other, and receives the peer's stream in
// 64 KiB posts, hashing it. All of it on the worker.
class StreamingSession : public RecordingSession {
public:
    static constexpr int kChunk = 65536;

    StreamingSession(int connection, std::size_t total)
        : _pattern(connection), _total(total), _buffer(kChunk) {
        onConnected = [this] {
            postReceive();
            sendNext();
        };
        onSent = [this] { sendNext(); };
        onReceived = [this] {
            const auto length = static_cast<std::size_t>(_buffer.position());
            _intact = _intact && _pattern.matches(_received, _buffer.data(), length);
            _received += length;
            if (throwAtReceive > 0 && --throwAtReceive == 0) {
                throw std::runtime_error("session failure");
            }
            if (_received < _total) {
                postReceive();
            }
        };
    }

    std::size_t received() const { return _received.load(); }
    bool intact() const { return _intact; }
    int throwAtReceive = 0;

private:
    void postReceive() {
        _buffer.clear();
        _buffer.limit(static_cast<int>(std::min<std::size_t>(kChunk, _total - _received)));
        context()->receive(&_buffer);
    }
    void sendNext() {
        if (_sent >= _total) {
            return;
        }
        const std::size_t length = std::min<std::size_t>(kChunk, _total - _sent);
        ByteBuffer chunk(static_cast<int>(length));
        _pattern.copy(_sent, chunk.data(), length);
        if (context()->send(&chunk, Priority::kNormal)) {
            _sent += length;
        }
    }

    StreamPattern _pattern;
    std::size_t _total;
    std::size_t _sent = 0;
    std::atomic<std::size_t> _received{0};
    bool _intact = true;  // written on the worker, read after waitFor
    ByteBuffer _buffer;
};

struct PeerResult {
    std::size_t received = 0;
    bool intact = true;
    bool sentAll = false;
};

// The peers' side: one thread moving every connection's stream both ways with poll, until all
// is moved or nothing has moved for the hang guard (the pace is the loaded machine's).
std::vector<PeerResult> pumpPeers(std::vector<Descriptor>& peers, std::size_t total,
                                  std::chrono::seconds stall = 20s) {
    const std::size_t count = peers.size();
    std::vector<PeerResult> results(count);
    std::vector<StreamPattern> patterns;
    for (std::size_t i = 0; i < count; ++i) {
        patterns.emplace_back(static_cast<int>(i));
    }
    std::vector<std::size_t> sent(count, 0);
    std::vector<std::uint8_t> scratch(65536);
    for (Descriptor& peer : peers) {
        ::fcntl(peer.get(), F_SETFL, ::fcntl(peer.get(), F_GETFL) | O_NONBLOCK);
    }
    auto deadline = std::chrono::steady_clock::now() + testing::hangGuard(stall);
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> set;
        std::vector<std::size_t> owner;
        for (std::size_t i = 0; i < count; ++i) {
            short events = 0;
            if (results[i].received < total) {
                events |= POLLIN;
            }
            if (sent[i] < total) {
                events |= POLLOUT;
            }
            if (events != 0 && peers[i].get() >= 0) {
                set.push_back(pollfd{peers[i].get(), events, 0});
                owner.push_back(i);
            }
        }
        if (set.empty()) {
            break;
        }
        if (::poll(set.data(), set.size(), 1000) <= 0) {
            continue;
        }
        for (std::size_t k = 0; k < set.size(); ++k) {
            const std::size_t i = owner[k];
            if ((set[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && results[i].received < total) {
                const ssize_t got = ::recv(set[k].fd, scratch.data(), scratch.size(), 0);
                if (got > 0) {
                    deadline = std::chrono::steady_clock::now() + testing::hangGuard(stall);
                    results[i].intact =
                        results[i].intact && patterns[i].matches(results[i].received, scratch.data(),
                                                                 static_cast<std::size_t>(got));
                    results[i].received += static_cast<std::size_t>(got);
                } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    peers[i].reset();
                    continue;
                }
            }
            if ((set[k].revents & (POLLERR | POLLHUP)) != 0 && results[i].received >= total) {
                peers[i].reset();  // the session is gone; nothing more will move
                continue;
            }
            if ((set[k].revents & POLLOUT) != 0 && sent[i] < total) {
                const std::size_t length = std::min<std::size_t>(scratch.size(), total - sent[i]);
                patterns[i].copy(sent[i], scratch.data(), length);
                const ssize_t put = ::send(set[k].fd, scratch.data(), length, MSG_NOSIGNAL);
                if (put > 0) {
                    deadline = std::chrono::steady_clock::now() + testing::hangGuard(stall);
                    sent[i] += static_cast<std::size_t>(put);
                }
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        results[i].sentAll = sent[i] >= total;
    }
    return results;
}

// Waits until every stream has completed its receives; the hang guard fires only when no stream
// received a byte for its whole span, so a loaded machine only takes longer.
::testing::AssertionResult receivesComplete(const std::vector<StreamingSession*>& streams, int receives) {
    const auto receivedSoFar = [&] {
        std::size_t sum = 0;
        for (const StreamingSession* stream : streams) {
            sum += stream->received();
        }
        return sum;
    };
    for (std::size_t i = 0; i < streams.size(); ++i) {
        std::size_t before = receivedSoFar();
        while (!streams[i]->waitFor("receiveCompleted", receives)) {
            const std::size_t now = receivedSoFar();
            if (now == before) {
                return ::testing::AssertionFailure()
                       << "stream " << i << " stalled, " << now << " bytes in all";
            }
            before = now;
        }
    }
    return ::testing::AssertionSuccess();
}

// Four 64 KiB messages each way cross each connection's tiny buffers in dozens of partial sends
// and receives, interleaved over 64 connections: more bytes only take longer.
TEST_F(ReactorTest, SixtyFourConnectionsExchangeAQuarterMebibyteBothWaysThroughTinyBuffers) {
    constexpr std::size_t kTotal = 256 * 1024;
    startWithTinyBuffers(64);
    // The dispatcher's side gets the smallest buffers, set before it connects. The peers keep
    // theirs: a peer whose receive window is also minimal can park loopback TCP in its
    // zero-window probe timer for seconds under load.
    LoopbackListener listener;
    std::vector<StreamingSession*> streams;
    std::vector<Descriptor> peers;
    for (int i = 0; i < 64; ++i) {
        streams.push_back(&make<StreamingSession>(i, kTotal));
        peers.push_back(connect(*streams.back(), listener));
    }
    const std::vector<PeerResult> results = pumpPeers(peers, kTotal);
    // The peers' kernel buffers take their whole stream long before the dispatcher has read it.
    ASSERT_TRUE(receivesComplete(streams, kTotal / StreamingSession::kChunk));
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(results[i].received, kTotal) << i;
        EXPECT_TRUE(results[i].intact) << i;
        EXPECT_TRUE(results[i].sentAll) << i;
        EXPECT_EQ(streams[i]->received(), kTotal) << i;
        EXPECT_TRUE(streams[i]->intact()) << i;
    }
    const unsigned worker = workerId();
    for (const StreamingSession* session : streams) {
        for (const RecordingSession::Call& call : session->calls()) {
            ASSERT_EQ(call.thread, worker) << call.what;
        }
    }
}

TEST_F(ReactorTest, AThrowingCallbackClosesOnlyItsOwnContext) {
    constexpr std::size_t kTotal = 256 * 1024;
    startDispatcher();
    LoopbackListener listener;
    std::vector<StreamingSession*> streams;
    std::vector<Descriptor> peers;
    for (int i = 0; i < 64; ++i) {
        streams.push_back(&make<StreamingSession>(i, kTotal));
        if (i == 7) {
            streams.back()->throwAtReceive = 2;
        }
        peers.push_back(connect(*streams.back(), listener));
    }
    const std::vector<PeerResult> results = pumpPeers(peers, kTotal);
    ASSERT_TRUE(streams[7]->waitFor("connectionClosed"));
    EXPECT_EQ(streams[7]->endReason(), 0);
    std::vector<StreamingSession*> others = streams;
    others.erase(others.begin() + 7);
    ASSERT_TRUE(receivesComplete(others, kTotal / StreamingSession::kChunk));
    for (int i = 0; i < 64; ++i) {
        if (i == 7) {
            continue;
        }
        StreamingSession& session = *streams[static_cast<std::size_t>(i)];
        EXPECT_EQ(session.received(), kTotal) << i;
        EXPECT_EQ(results[static_cast<std::size_t>(i)].received, kTotal) << i;
        EXPECT_EQ(session.count("connectionClosed"), 0) << i;
    }
}

TEST_F(ReactorTest, DescriptorsAbove1024Work) {
    rlimit limits{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limits), 0);
    if (limits.rlim_max < 1300) {
        GTEST_SKIP() << "the hard descriptor limit " << limits.rlim_max << " is below 1300";
    }
    const rlimit saved = limits;
    limits.rlim_cur = std::max<rlim_t>(limits.rlim_cur, 1300);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limits), 0);
    std::vector<Descriptor> fillers;
    for (int i = 0; i < 1100; ++i) {
        fillers.emplace_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_GE(fillers.back().get(), 0);
    }
    startDispatcher();
    LoopbackListener listener;
    RecordingSession& session = make();
    ByteBuffer buffer(5);
    session.onConnected = [&] { session.context()->receive(&buffer); };
    Descriptor peer = connect(session, listener);
    EXPECT_GT(dispatcher->context(0).socketChannel()->socket(), 1024);
    ASSERT_TRUE(testing::sendAll(peer.get(), "hello", 5));
    ASSERT_TRUE(session.waitFor("receiveCompleted"));
    EXPECT_EQ(std::memcmp(buffer.data(), "hello", 5), 0);
    dispatcher->stop();
    peer.reset();
    fillers.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

TEST_F(ReactorTest, SendsAndDisconnectsFromAnotherThreadWhilePeersClose) {
    startDispatcher(8);
    LoopbackListener listener;
    std::mt19937 rng(2107);
    for (int round = 0; round < 6; ++round) {
        std::vector<RecordingSession*> round8;
        std::vector<Descriptor> peers;
        for (int i = 0; i < 8; ++i) {
            round8.push_back(&make());
            peers.push_back(connect(*round8.back(), listener));
        }
        std::atomic<bool> hammering{true};
        std::thread ui([&] {
            const auto message = filled(200, 0x33);
            std::mt19937 uiRng(static_cast<unsigned>(round));
            for (int i = 0; i < 400; ++i) {
                RecordingSession& session = *round8[uiRng() % round8.size()];
                if (uiRng() % 20 == 0) {
                    session.context()->disconnect(301);
                } else {
                    session.context()->send(message.get(),
                                            uiRng() % 4 == 0 ? Priority::kUrgent : Priority::kNormal);
                }
            }
            hammering = false;
        });
        for (std::size_t i = 0; i < peers.size(); ++i) {
            if (rng() % 2 == 0) {
                peers[i].reset();
            }
        }
        ui.join();
        for (RecordingSession* session : round8) {
            session->context()->disconnect(301);
        }
        for (RecordingSession* session : round8) {
            ASSERT_TRUE(session->waitFor("connectionClosed")) << "round " << round;
            // The context is freed right after the callback; the next round binds it again.
            for (int wait = 0; wait < 1000 && !session->context()->isClosed(); ++wait) {
                std::this_thread::sleep_for(1ms);
            }
        }
        std::this_thread::sleep_for(20ms);
        for (RecordingSession* session : round8) {
            EXPECT_EQ(session->count("connectionClosed"), 1) << "round " << round;
        }
    }
}

// A close the session asks for comes after what it queued before: the peer reads every queued
// byte, then the end. Tiny buffers keep most of the messages queued when the close is asked.
TEST_F(ReactorTest, AnAskedCloseSendsWhatWasQueuedBeforeIt) {
    startWithTinyBuffers(4);
    LoopbackListener listener(true);
    RecordingSession& session = make();
    Descriptor peer = connect(session, listener);
    const auto bulk = filled(300000, 'A');
    const auto last = filled(100, 'Z');
    ASSERT_TRUE(session.context()->send(bulk.get(), Priority::kNormal));
    ASSERT_TRUE(session.context()->send(last.get(), Priority::kNormal));
    ASSERT_TRUE(session.context()->disconnect(301));

    std::vector<std::uint8_t> received(300100);
    ASSERT_EQ(testing::receiveAll(peer.get(), received.data(), received.size()), received.size());
    EXPECT_EQ(received.back(), 'Z');
    std::uint8_t more = 0;
    EXPECT_EQ(::recv(peer.get(), &more, 1, 0), 0) << "the end comes after the last message";
    ASSERT_TRUE(session.waitFor("connectionClosed"));
    EXPECT_EQ(session.endReason(), 301);
    EXPECT_EQ(session.count("sendCompleted"), 2);
}

// A peer that reads nothing cannot hold an asked close: the flush has a bound, then the close
// goes on as asked.
TEST_F(ReactorTest, AnAskedCloseToAPeerThatReadsNothingEndsAfterItsBound) {
    startWithTinyBuffers(4, 50ms);
    LoopbackListener listener(true);
    RecordingSession& session = make();
    Descriptor peer = connect(session, listener);
    const auto bulk = filled(1000000, 'A');
    ASSERT_TRUE(session.context()->send(bulk.get(), Priority::kNormal));
    ASSERT_TRUE(session.context()->disconnect(301));
    ASSERT_TRUE(session.waitFor("connectionClosed"));
    EXPECT_EQ(session.endReason(), 301);
    EXPECT_EQ(session.count("sendCompleted"), 0);
}

// ---- a listening context

class RecordingAcceptor : public Acceptor {
public:
    void setContext(SessionContext* bound) override { context = bound; }
    void accepted(SocketChannel* channel) override {
        std::lock_guard lock(mutex);
        peerAddress = channel->remoteAddress()->address();
        acceptedChannels++;
        changed.notify_all();
    }
    void acceptFailed(SocketHandle socket) override {
        ::close(socket);
        std::lock_guard lock(mutex);
        failed++;
        changed.notify_all();
    }

    SessionContext* context = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::string peerAddress;
    int acceptedChannels = 0;
    int failed = 0;
};

TEST(Dispatcher, ListeningContextAcceptsALoopbackConnection) {
    SelectDispatcher dispatcher(1, 1, "Listener", 1);
    dispatcher.start();
    RecordingAcceptor acceptor;
    ASSERT_TRUE(dispatcher.listen(&acceptor, 0));
    ASSERT_NE(acceptor.context, nullptr);
    const std::uint16_t port = dispatcher.context(0).serverChannel()->localAddress()->port();
    acceptor.context->accept();
    Descriptor client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in target = testing::loopback(port);
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&target), sizeof target), 0);
    std::unique_lock lock(acceptor.mutex);
    ASSERT_TRUE(acceptor.changed.wait_for(lock, testing::hangGuard(10s),
                                          [&] { return acceptor.acceptedChannels == 1; }));
    EXPECT_EQ(acceptor.peerAddress, "127.0.0.1");
    lock.unlock();
    dispatcher.stop();
}

}  // namespace
}  // namespace network
