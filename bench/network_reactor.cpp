// The poll reactor against 64 loopback peers: throughput beside a bare poll-and-recv loop,
// wake-up latency, idle rounds and memory.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/ResidentMemory.h"
#include "network/session/SelectDispatcher.h"

namespace {

using namespace network;
using Clock = std::chrono::steady_clock;

// Also the size of the arrays in the poll-and-recv baseline, so both throughput benchmarks drive
// the same number of sockets. It must stay below the backlog of 128 that listenOnLoopback asks
// for.
constexpr int kConnections = 64;
constexpr int kMessage = 20 * 1024;  // 8-byte header and payload
constexpr int kLargePost = 64 * 1024;

// Binds with port 0, left by the zeroed address, so the kernel picks a free port. getsockname then
// reads the choice back, and the caller receives it in host byte order. The caller owns the
// returned descriptor and closes it.
int listenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 128);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Takes the port in host order, as listenOnLoopback returns it. The socket is still blocking here,
// so connect returns once the kernel has finished the handshake. That needs no accept4 yet, which
// lets one thread connect first and accept afterwards.
int connectRaw(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// Writes 20 KB messages to every peer socket, flat out, until stopped.
class Writer {
public:
    explicit Writer(std::vector<int> peers) : _peers(std::move(peers)), _message(kMessage, 0x5A) {
        // The length field counts the payload without the 8 header bytes: 20480 - 8 = 20472, or 00
        // 00 4F F8 in network order at offset 4. CountingSession reads the same four bytes to size
        // its second receive, so the two must agree on offset and byte order.
        const std::uint32_t payload = htonl(kMessage - 8);
        _message[0] = 0x06;
        _message[1] = 0x17;
        std::memcpy(_message.data() + 4, &payload, 4);
        for (int fd : _peers) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        // The thread starts last, because run() uses the peers, the message and the stop flag. The
        // sockets have to be non-blocking by then, or one full peer would hold up the sends to all
        // the others.
        _thread = std::thread([this] { run(); });
    }
    // Joins before closing, since run() still polls and sends on these descriptors until it sees
    // the flag. The wait is bounded by the 50 ms poll timeout plus one pass over the set. The
    // writer owns the peers, so its callers must not close them.
    ~Writer() {
        _stop = true;
        _thread.join();
        for (int fd : _peers) {
            ::close(fd);
        }
    }

private:
    void run() {
        // How far into the current message each peer is. A non-blocking send may take part of a
        // message, and the next one has to resume at that byte or the reader would take payload
        // for a header.
        std::vector<std::size_t> offset(_peers.size(), 0);
        std::vector<pollfd> set(_peers.size());
        for (std::size_t i = 0; i < _peers.size(); ++i) {
            set[i] = pollfd{_peers[i], POLLOUT, 0};
        }
        while (!_stop) {
            // The timeout lets the loop look at the stop flag even when no peer has room, as
            // happens once the reading side has stopped.
            if (::poll(set.data(), set.size(), 50) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < set.size(); ++i) {
                if ((set[i].revents & POLLOUT) == 0) {
                    continue;
                }
                // Offers just the rest of the current message. MSG_NOSIGNAL turns a send to a
                // closed connection into an error return instead of a SIGPIPE that would end the
                // process.
                const ssize_t sent =
                    ::send(set[i].fd, _message.data() + offset[i], _message.size() - offset[i], MSG_NOSIGNAL);
                // The modulo starts the next message once one is complete: after 15000 bytes the
                // next send offers 5480, and (15000 + 5480) % 20480 is 0. A failed send, such as
                // one on a full socket, leaves the offset alone so the same bytes are offered
                // again.
                if (sent > 0) {
                    offset[i] = (offset[i] + static_cast<std::size_t>(sent)) % _message.size();
                }
            }
        }
    }

    std::vector<int> _peers;
    std::vector<std::uint8_t> _message;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Reads the peer's messages: header, then payload, as the protocol does; or in 64 KiB posts.
class CountingSession : public Session {
public:
    CountingSession(std::atomic<std::uint64_t>& counter, bool twoStep)
        : _counter(counter), _twoStep(twoStep), _header(8), _payload(kLargePost) {}

    void setContext(SessionContext* context) override { _context = context; }
    // Starts the chain of receives. From here on receiveCompleted posts the next one, so a session
    // has one receive outstanding at a time and its buffers are not shared between two.
    void connectCompleted(const SessionEvent*) override { postNext(); }
    void connectFailed(const SessionEvent*) override {}
    void connectionClosed(const SessionEvent*) override {}
    void sendCompleted(const SessionEvent*) override {}
    void receiveCompleted(const SessionEvent*) override {
        if (!_twoStep) {
            _counter.fetch_add(static_cast<std::uint64_t>(_payload.position()), std::memory_order_relaxed);
            postNext();
            return;
        }
        // The two-step path alternates between header and payload. One 20 KB message takes two
        // completions, which add 8 and then 20472 to the counter, 20480 in total.
        if (_readingHeader) {
            _counter.fetch_add(8, std::memory_order_relaxed);
            // Masking the top bit keeps the length from going negative as an int. For the writer's
            // messages the value is 20472.
            const int length = static_cast<int>(_header.getInt(4) & 0x7FFFFFFF);
            _header.order(ByteBuffer::kBigEndian);
            _payload.clear();
            // The limit makes the receive ask for this payload and no more, so the next header
            // stays in the socket. Capping it at the capacity of 65536 keeps a larger length from
            // running past the buffer.
            _payload.limit(std::min(length, _payload.capacity()));
            _readingHeader = false;
            _context->receive(&_payload);
        } else {
            _counter.fetch_add(static_cast<std::uint64_t>(_payload.position()), std::memory_order_relaxed);
            postNext();
        }
    }
    SessionContext* context() const { return _context; }

private:
    // Posts the receive that opens a new cycle: the 8-byte header in two-step mode, otherwise the
    // whole 64 KiB buffer. The flag is set before the call so that the completion finds it already
    // in place.
    void postNext() {
        if (_twoStep) {
            _header.clear();
            _header.order(ByteBuffer::kBigEndian);
            _readingHeader = true;
            _context->receive(&_header);
        } else {
            _payload.clear();
            _context->receive(&_payload);
        }
    }

    // Shared by all sessions of a benchmark and owned by it, so it has to outlive them. Relaxed
    // additions are enough because the waiting thread reads the total and nothing else through it.
    std::atomic<std::uint64_t>& _counter;
    bool _twoStep;
    bool _readingHeader = true;
    SessionContext* _context = nullptr;
    // The buffers are members because receive() is given a pointer and the data arrives later,
    // after the posting call has returned.
    ByteBuffer _header;
    ByteBuffer _payload;
};

void waitForBytes(const std::atomic<std::uint64_t>& counter, std::uint64_t target) {
    while (counter.load(std::memory_order_relaxed) < target) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// 67,108,864 bytes, which is 1 MiB for each of the 64 connections on average, or about 51 messages
// apiece.
constexpr std::uint64_t kBytesPerIteration = 64ull << 20;

void BM_Reactor_Throughput(benchmark::State& state) {
    const bool twoStep = state.range(0) == 1;
    std::uint16_t port = 0;
    const int listener = listenOnLoopback(port);
    SelectDispatcher dispatcher(kConnections, 0, "Live Dispatcher", 1);
    dispatcher.start();
    std::atomic<std::uint64_t> counter{0};
    std::vector<std::unique_ptr<CountingSession>> sessions;
    std::vector<int> peers;
    for (int i = 0; i < kConnections; ++i) {
        sessions.push_back(std::make_unique<CountingSession>(counter, twoStep));
        // Binds the session to a context, which the next line already uses through context(). The
        // order is therefore fixed: dispatcher first, then the context's own connect.
        dispatcher.connect(sessions.back().get());
        sessions.back()->context()->connect(SocketAddress("127.0.0.1", port));
        peers.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    }
    {
        Writer writer(peers);
        std::uint64_t target = 0;
        for (auto _ : state) {
            // The target grows and the counter is never reset, so bytes that arrive beyond one
            // target count towards the next iteration: 64 MiB, then 128 MiB, and so on.
            target += kBytesPerIteration;
            waitForBytes(counter, target);
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytesPerIteration));
        // Stops the dispatcher while the peers are still open and the sessions still exist. The
        // sessions are declared after the dispatcher and so are destroyed before it, and the
        // writer closes the peers when this scope ends.
        dispatcher.stop();
    }
    ::close(listener);
}
BENCHMARK(BM_Reactor_Throughput)
    ->Arg(1)
    ->Arg(0)
    ->ArgNames({"twoStep"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Baseline_PollRecv(benchmark::State& state) {
    std::uint16_t port = 0;
    const int listener = listenOnLoopback(port);
    std::vector<int> clients;
    std::vector<int> peers;
    for (int i = 0; i < kConnections; ++i) {
        clients.push_back(connectRaw(port));
        ::fcntl(clients.back(), F_SETFL, ::fcntl(clients.back(), F_GETFL) | O_NONBLOCK);
        peers.push_back(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    }
    // One 64 KiB buffer per connection, the same size as the reactor's single-step receive, so the
    // two runs differ in the loop around recv and not in the read size.
    std::vector<std::vector<std::uint8_t>> buffers(kConnections, std::vector<std::uint8_t>(kLargePost));
    std::vector<pollfd> set(kConnections);
    for (int i = 0; i < kConnections; ++i) {
        set[static_cast<std::size_t>(i)] = pollfd{clients[static_cast<std::size_t>(i)], POLLIN, 0};
    }
    {
        Writer writer(peers);
        for (auto _ : state) {
            std::uint64_t received = 0;
            while (received < kBytesPerIteration) {
                if (::poll(set.data(), set.size(), 100) <= 0) {
                    continue;
                }
                for (std::size_t i = 0; i < set.size(); ++i) {
                    if ((set[i].revents & POLLIN) != 0) {
                        const ssize_t got = ::recv(set[i].fd, buffers[i].data(), buffers[i].size(), 0);
                        if (got > 0) {
                            received += static_cast<std::uint64_t>(got);
                        }
                    }
                }
            }
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytesPerIteration));
    }
    for (int fd : clients) {
        ::close(fd);
    }
    ::close(listener);
}
BENCHMARK(BM_Baseline_PollRecv)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 12-byte send from another thread to an idle dispatcher, until the peer has the first byte.
void BM_Reactor_WakeUpLatency(benchmark::State& state) {
    std::uint16_t port = 0;
    const int listener = listenOnLoopback(port);
    SelectDispatcher dispatcher(1, 0, "Live Dispatcher", 1);
    dispatcher.start();
    std::atomic<std::uint64_t> unused{0};
    CountingSession session(unused, false);
    dispatcher.connect(&session);
    session.context()->connect(SocketAddress("127.0.0.1", port));
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // accept4 can return before the dispatcher has seen its side of the connection complete, so
    // the first send waits until the context reports it.
    while (session.context()->state() != SessionState::kConnected) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ByteBuffer message(12);
    std::memset(message.data(), 1, 12);
    std::vector<double> latencies;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // let the worker go idle in poll
        const auto start = Clock::now();
        session.context()->send(&message, Priority::kNormal);
        std::uint8_t bytes[12];
        std::size_t got = 0;
        // Drains all 12 bytes so that none are left to end the next iteration's wait early.
        // Latency is taken at the first byte only, and a closed or failed socket leaves the loop
        // instead of spinning.
        while (got < sizeof bytes) {
            const ssize_t n = ::recv(peer, bytes + got, sizeof bytes - got, 0);
            if (n <= 0) {
                break;
            }
            if (got == 0) {
                latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            }
            got += static_cast<std::size_t>(n);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // With 1000 samples these are the sorted entries 500 and 990. Size * 99 / 100 is below the
        // size for any non-empty list, so the index stays in range.
        state.counters["p50_us"] = latencies[latencies.size() / 2];
        state.counters["p99_us"] = latencies[latencies.size() * 99 / 100];
    }
    dispatcher.stop();
    ::close(peer);
    ::close(listener);
}
BENCHMARK(BM_Reactor_WakeUpLatency)->Iterations(1000)->UseRealTime();

void BM_Reactor_IdleRounds(benchmark::State& state) {
    SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
    dispatcher.start();
    double perSecond = 0;
    for (auto _ : state) {
        const std::uint64_t before = dispatcher.rounds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Divides by the time that really passed, because sleep_for may run longer than asked.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        perSecond = static_cast<double>(dispatcher.rounds() - before) / seconds;
    }
    state.counters["rounds_per_s"] = perSecond;
    dispatcher.stop();
}
BENCHMARK(BM_Reactor_IdleRounds)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

using bench::residentKiB;

void BM_Reactor_MemoryOf64BoundContexts(benchmark::State& state) {
    long growth = 0;
    for (auto _ : state) {
        const long before = residentKiB();
        {
            SelectDispatcher dispatcher(64, 0, "Live Dispatcher", 1);
            std::atomic<std::uint64_t> unused{0};
            std::vector<std::unique_ptr<CountingSession>> sessions;
            for (int i = 0; i < 64; ++i) {
                sessions.push_back(std::make_unique<CountingSession>(unused, false));
                dispatcher.connect(sessions.back().get());
            }
            dispatcher.start();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Taken while the dispatcher and the sessions are alive, so it includes whatever is
            // resident of the sessions' own 64 KiB payload buffers, up to 4 MiB for 64 of them.
            growth = residentKiB() - before;
            dispatcher.stop();
        }
    }
    state.counters["rss_growth_MiB"] = static_cast<double>(growth) / 1024.0;
}
BENCHMARK(BM_Reactor_MemoryOf64BoundContexts)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
