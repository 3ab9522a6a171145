// The event receiver under a flood, beside a bare recvmmsg loop on the same machine in the same
// run, and the datagram parser beside the plain strtok/strtoll splitter. Everything runs on
// 127.0.0.1 with the event sender's library. --smoke sends 2000 datagrams and asserts no speed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/EventFlood.h"
#include "bench/support/Rounds.h"
#include "bench/support/ThreadAllocations.h"
#include "network/socket/SocketApiWrapper.h"
#include "notifier/CallbackDatagram.h"
#include "notifier/CallbackListener.h"
#include "notifier/CallbackServer.h"
#include "tools/eventsend/EventDatagram.h"
#include "tools/eventsend/EventSender.h"
#include "tools/fuzz/CallbackDatagramReference.h"

namespace {

using Clock = std::chrono::steady_clock;

using bench::secondsSince;

// What the window will do: copy each record into a queue under a mutex.
class QueueingListener : public notifier::CallbackListener {
public:
    void onCallback(const notifier::CallbackEventInfo& event) override {
        std::lock_guard lock(_mutex);
        // The comparison is with the event just before and the flag is sticky: 2, 4, 3 sets it at
        // 3 and nothing clears it. A repeated number counts as out of order, while a gap such as
        // 2, 3, 5 passes, since losses show up in the received count instead.
        if (event.eventID <= _lastId) {
            _outOfOrder = true;
        }
        _lastId = event.eventID;
        _queue.push_back(event);
        // The cap holds memory steady however long the flood is: the 4097th record pushes out the
        // oldest.
        if (_queue.size() > 4096) {
            _queue.pop_front();  // the window drains it; here only the copy counts
        }
        // Counted last, with release order, so a reader whose acquire load sees the new count also
        // sees the work done for that event.
        _received.fetch_add(1, std::memory_order_release);
    }
    void onError(const network::SocketException&) override { _errors.fetch_add(1); }

    // Takes no lock, so the wait in toServer can poll it without holding up onCallback.
    std::uint64_t received() const { return _received.load(std::memory_order_acquire); }
    bool inOrder() {
        std::lock_guard lock(_mutex);
        return !_outOfOrder;
    }

private:
    std::mutex _mutex;
    std::deque<notifier::CallbackEventInfo> _queue;
    std::int32_t _lastId = 0;
    bool _outOfOrder = false;
    std::atomic<std::uint64_t> _received{0};
    std::atomic<std::uint64_t> _errors{0};
};

// Holds the figures of either receiver. toBareLoop leaves oversize, inOrder and
// allocationsPerDatagram at these defaults, so the "in order yes" printed for the bare loop is the
// default and not a check.
struct Outcome {
    std::uint64_t received = 0;
    std::uint64_t kernelDrops = 0;
    std::uint64_t oversize = 0;
    bool inOrder = true;
    double seconds = 0;
    double allocationsPerDatagram = 0;
};

// Sends the datagrams to a fresh server and measures until they are accounted for. The listener is
// declared before the server, so it is destroyed after it, and it is set before start() so that it
// is in place for the first datagram.
Outcome toServer(const std::vector<std::string>& datagrams, double rate) {
    QueueingListener listener;
    notifier::CallbackServer server(htonl(INADDR_LOOPBACK));
    server.setListener(&listener);
    // Port 0 lets the kernel pick a free port, so boundPort() can be asked for the sender only
    // after this call.
    server.open(0);
    server.start();
    // Taken after start() and before the first send, so that allocations made while opening the
    // server stay out of the per-datagram figure.
    const bench::ThreadAllocations before = bench::ThreadAllocations::now();
    eventsend::EventSender sender(server.boundPort());
    const Clock::time_point start = Clock::now();
    sender.sendPaced(datagrams, rate);
    // A datagram the kernel dropped never reaches the listener, so the wait is given both counts;
    // received() alone might never add up to the number sent.
    bench::waitAccounted(
        datagrams.size(), [&] { return listener.received(); }, [&] { return server.readKernelDrops(); });
    Outcome outcome;
    // The time runs from the first send to the end of the wait, so the rate that report() prints
    // is one of receiving, not of sending.
    outcome.seconds = secondsSince(start);
    const bench::ThreadAllocations after = bench::ThreadAllocations::now();
    outcome.received = listener.received();
    outcome.kernelDrops = server.readKernelDrops();
    outcome.oversize = server.oversize();
    outcome.inOrder = listener.inOrder();
    // With nothing received the figure is 0 rather than a division by zero. The cast keeps
    // fractions: 300 allocations over 2000 datagrams give 0.15.
    outcome.allocationsPerDatagram =
        outcome.received == 0 ? 0
                              : static_cast<double>(after.since(before, "CallbackServer")) / outcome.received;
    // The thread is stopped and joined before the close, so the socket is not closed under a
    // running receive loop.
    server.stop();
    server.join();
    server.close();
    return outcome;
}

// The peer: the bare recvmmsg loop on a socket of the same receive buffer.
Outcome toBareLoop(const std::vector<std::string>& datagrams, double rate, int bufferBytes) {
    const bench::BareLoopOutcome bare = bench::bareReceiveLoop(datagrams, rate, bufferBytes);
    Outcome outcome;
    outcome.received = bare.received;
    outcome.kernelDrops = bare.kernelDrops;
    outcome.seconds = bare.seconds;
    return outcome;
}

void report(const char* what, std::size_t sent, const Outcome& outcome) {
    std::printf("%-34s sent %zu received %llu kernel drops %llu oversize %llu in order %s  %.0f/s\n", what,
                sent, static_cast<unsigned long long>(outcome.received),
                static_cast<unsigned long long>(outcome.kernelDrops),
                static_cast<unsigned long long>(outcome.oversize), outcome.inOrder ? "yes" : "NO",
                outcome.received / outcome.seconds);
}

std::vector<std::string> seedCorpus() {
    std::vector<std::string> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(TORVO_FUZZ_DIR) /
                                                                 "corpus" / "fuzz_callback_datagram")) {
        std::ifstream in(entry.path(), std::ios::binary);
        // istreambuf_iterator copies the raw bytes, whitespace included; istream_iterator would
        // skip spaces and line ends and so change the seed.
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Times both parsers over the same seeds, read beforehand so that no file access is timed. Summing
// the event numbers into sink, which DoNotOptimize then uses, stops the compiler from dropping the
// parse calls.
void parseFigures(int rounds) {
    const std::vector<std::string> seeds = seedCorpus();
    std::uint64_t sink = 0;
    Clock::time_point start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& seed : seeds) {
            sink += static_cast<std::uint64_t>(notifier::parseCallbackDatagram(seed, "127.0.0.1").eventID);
        }
    }
    // Parses per second: 20000 rounds over 50 seeds in 0.5 s would be 1,000,000 / 0.5 =
    // 2,000,000/s.
    const double ours = rounds * seeds.size() / secondsSince(start);
    start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& seed : seeds) {
            sink += static_cast<std::uint64_t>(
                fuzz::referenceCallbackDatagram(seed.data(), seed.size(), "127.0.0.1").eventID);
        }
    }
    const double reference = rounds * seeds.size() / secondsSince(start);
    benchmark::DoNotOptimize(sink);
    std::printf(
        "parse: parseCallbackDatagram %.0f/s, strtok/strtoll reference %.0f/s, ratio %.2f (bar 0.5)\n", ours,
        reference, ours / reference);
}

int run(int floodCount, int flatCount, int parseRounds) {
    const std::vector<std::string> flood = bench::sequenceDatagrams(floodCount);
    const Outcome server = toServer(flood, 20000);
    // Runs after the server's flood has ended, so the two receivers do not compete for the
    // processor.
    const Outcome bare = toBareLoop(flood, 20000, notifier::CallbackServer::kReceiveBufferBytes);
    std::printf("flood at 20000/s, %d datagrams of 100 bytes:\n", floodCount);
    report("  CallbackServer", flood.size(), server);
    report("  bare recvmmsg loop", flood.size(), bare);
    std::printf("  CallbackServer thread allocations per datagram: %.2f\n", server.allocationsPerDatagram);
    const bool clean =
        server.received == flood.size() && server.inOrder && server.kernelDrops == 0 && server.oversize == 0;
    if (bare.kernelDrops != 0) {
        std::printf(
            "  the bare loop dropped: this machine cannot carry the flood now; the run does not count\n");
    } else {
        std::printf("  bar (all delivered in order, no drops): %s\n", clean ? "met" : "MISSED");
    }

    const std::vector<std::string> flat = bench::sequenceDatagrams(flatCount);
    // Rate 0 sends without pacing. Kernel drops are acceptable here, as the ratio below compares
    // only what each side received per second.
    const Outcome serverFlat = toServer(flat, 0);
    const Outcome bareFlat = toBareLoop(flat, 0, notifier::CallbackServer::kReceiveBufferBytes);
    std::printf("flat out, %d datagrams by sendmmsg:\n", flatCount);
    report("  CallbackServer", flat.size(), serverFlat);
    report("  bare recvmmsg loop", flat.size(), bareFlat);
    std::printf("  received/s ratio %.2f (bar 0.5)\n",
                (serverFlat.received / serverFlat.seconds) / (bareFlat.received / bareFlat.seconds));

    parseFigures(parseRounds);
    // Every datagram accounted for is the one thing a smoke run checks.
    const bool accounted = server.received + server.kernelDrops == flood.size() &&
                           serverFlat.received + serverFlat.kernelDrops == flat.size();
    // The exit code ignores the printed bars and the bare loop: 1990 received plus 10 dropped of
    // 2000 still passes, but one datagram missing from both counts fails.
    return accounted ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Only a single argument that is exactly --smoke selects the short run; anything else gets
        // the full one. At 20000/s the paced part takes about 0.1 s for 2000 datagrams and 5 s for
        // 100000.
        if (argc == 2 && std::string(argv[1]) == "--smoke") {
            return run(2000, 2000, 10);
        }
        return run(100000, 300000, 20000);
    } catch (const foundation::Exception& e) {
        std::fprintf(stderr, "notifier_receive: %s\n", e.getMessage());
        return 1;
    }
}
