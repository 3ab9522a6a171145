// network_live_load: the live path (reactor, session, analyzer, media queue, media dispatcher)
// under the load of up to 64 recorders of the in-process simulator, one 704x480 camera each,
// with a listener that only counts. One table: the paced run (delivery, order, fairness,
// send->listener latency), the flat-out run, control latency under the paced load, a connect
// storm, back-pressure from a slow listener, allocations per frame on the two media threads and
// resident memory.
//
//   network_live_load [--recorders N] [--seconds S] [--baseline-mbps X]
//
// --recorders  1 to 64 (default 64); --seconds the paced run (default 20; the other runs scale
// with it); --baseline-mbps the bare poll+recv MB/s that bench/network_reactor printed on this
// machine (BM_Baseline_PollRecv), for the flat-out bar.
//
// Allocations are counted per thread by the replaced global operator new of
// bench/support/ThreadAllocations.h; this binary only. The memory run serves the recorders from a forked
// child, so that the simulator's own threads and buffers stay out of the client's resident memory.

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/support/ResidentMemory.h"
#include "bench/support/ThreadAllocations.h"
#include "network/protocol/live/LiveRecords.h"
#include "tests/support/LiveLoad.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using liveload::CountingListener;
using liveload::LoadClient;
using liveload::LoadOptions;
using liveload::Tally;

// The stream that both simulators play, the one in memoryRun's forked child and the one in main;
// main refuses to start without it. The runs share one pattern: pump a LoadClient, read running
// counters before and after a window, and hand the difference to row(), whose collected verdicts
// become the printed table and the exit code. Later runs reuse the sessions opened by the connect
// storm, so their order matters.
const std::string kStream = std::string(TORVO_FIXTURES_DIR) + "/cam704.264";

// ---- what /proc says about us

using bench::residentKiB;

// The live threads whose kernel name (cut to 15 bytes) begins like name.
std::vector<pid_t> threadsNamed(std::string_view name) {
    // The kernel keeps 15 bytes of a thread's name, so "LiveClient::MediaDispatcher" is searched
    // as "LiveClient::Med", while "Live Dispatcher" fits exactly. The match is on the whole kept
    // name: a shorter name does not find threads that merely start with it.
    const std::string_view prefix = name.substr(0, 15);
    std::vector<pid_t> found;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        // A thread may end between the listing and this open; its text then stays empty and
        // matches no real name.
        std::ifstream comm(task.path() / "comm");
        std::string text;
        std::getline(comm, text);
        if (text == prefix) {
            found.push_back(static_cast<pid_t>(std::stol(task.path().filename().string())));
        }
    }
    return found;
}

// Allocations made so far by the living threads of that name.
std::uint64_t allocationsOf(std::string_view name) {
    return bench::ThreadAllocations::now().since({}, name);
}

// Samples what a thread waits in, every millisecond: the share of samples in futex (a
// condition variable: the media queue's put on the dispatcher thread) and in poll.
class SyscallSampler {
public:
    // The thread starts in the constructor's body and _thread is the last field, so all that run()
    // touches is initialised before it starts.
    explicit SyscallSampler(pid_t tid) : _path("/proc/self/task/" + std::to_string(tid) + "/syscall") {
        _thread = std::thread([this] { run(); });
    }
    ~SyscallSampler() { stop(); }
    // May be called more than once: after the first join the thread is no longer joinable, so the
    // destructor then does nothing. The counters are plain integers written by the sampling
    // thread, so the shares and samples() may be read only after stop() has joined it.
    void stop() {
        if (_thread.joinable()) {
            _stop = true;
            _thread.join();
        }
    }
    double futexShare() const { return _samples == 0 ? 0 : double(_futex) / double(_samples); }
    double pollShare() const { return _samples == 0 ? 0 : double(_poll) / double(_samples); }
    std::uint64_t samples() const { return _samples; }

private:
    void run() {
        char text[256];
        while (!_stop) {
            // Opened anew for each sample, to read the thread's present state from the start of
            // the file. If the thread has ended, the open fails and no sample is counted, so the
            // shares are of successful reads only.
            const int fd = ::open(_path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                const ssize_t got = ::read(fd, text, sizeof text - 1);
                ::close(fd);
                if (got > 0) {
                    text[got] = '\0';
                    const long number = std::strtol(text, nullptr, 10);
                    ++_samples;
                    // The file holds either "running" or a line that begins with the system call's
                    // number. strtol turns "running" into 0, which can be a real call number, so
                    // the text is tested first. A running thread counts in _samples but in neither
                    // share, which is why the two shares need not add up to 1.
                    if (std::strncmp(text, "running", 7) != 0) {
                        _futex += number == SYS_futex ? 1 : 0;
                        _poll += (number == SYS_poll || number == SYS_ppoll) ? 1 : 0;
                    }
                }
            }
            std::this_thread::sleep_for(1ms);
        }
    }

    std::string _path;
    std::atomic<bool> _stop{false};
    std::uint64_t _samples = 0;
    std::uint64_t _futex = 0;
    std::uint64_t _poll = 0;
    std::thread _thread;
};

// ---- the table

struct Row {
    std::string measure;
    std::string result;
    std::string bar;
    std::optional<bool> met;  // empty: reported only
};
// Filled by row() in the order of the runs and printed by main at the very end.
std::vector<Row> g_rows;

// Keeps the row for the final table and echoes it to stderr at once, so a long run shows its
// progress while this program's own table has stdout to itself. A row without a verdict is echoed
// without a mark and cannot fail the program.
void row(std::string measure, std::string result, std::string bar = "—",
         std::optional<bool> met = std::nullopt) {
    g_rows.push_back({std::move(measure), std::move(result), std::move(bar), met});
    const Row& last = g_rows.back();
    std::fprintf(stderr, "  %s: %s%s\n", last.measure.c_str(), last.result.c_str(),
                 !last.met ? "" : (*last.met ? "  [met]" : "  [MISSED]"));
}

// The attribute makes the compiler check the arguments against the format string as it does for
// printf; 1 and 2 are the positions of the format and of the first value.
std::string format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* format, ...) {
    // Longer text is cut to 511 bytes, and vsnprintf still terminates it. A row that grows beyond
    // that needs a larger buffer here.
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

std::string tallyText(const Tally& tally) {
    return format(
        "sent %llu, delivered %llu, lost %llu, gaps %llu, reordered %llu, last-id mismatches %llu",
        static_cast<unsigned long long>(tally.sent), static_cast<unsigned long long>(tally.delivered),
        static_cast<unsigned long long>(tally.lost), static_cast<unsigned long long>(tally.gaps),
        static_cast<unsigned long long>(tally.reorders), static_cast<unsigned long long>(tally.idMismatches));
}

// Equal totals alone do not prove a faultless run: two frames that change places leave delivered
// equal to sent. The order and id counters must therefore be zero as well.
bool clean(const Tally& tally) {
    return tally.delivered == tally.sent && tally.lost == 0 && tally.gaps == 0 && tally.reorders == 0 &&
           tally.idMismatches == 0;
}

// Nearest rank, on a copy that it may sort: of 320 values, share 0.99 gives ceil(316.8) - 1 =
// index 316, and share 1.0 gives the largest. An empty input gives 0, which would pass an upper
// bar, so callers whose list may be empty test that separately.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(std::ceil(share * static_cast<double>(values.size()))) - 1;
    return values[std::min(at, values.size() - 1)];
}

// Frames delivered per session so far (camera 0).
std::vector<std::uint64_t> framesPerSession(const CountingListener& listener, int recorders) {
    std::vector<std::uint64_t> frames;
    for (int recorder = 0; recorder < recorders; ++recorder) {
        frames.push_back(listener.count(recorder, 0).frames);
    }
    return frames;
}

// Adds up camera 0 of each recorder while the streams may be running. The channels are read one
// after another, so the sum is not a snapshot of one instant.
std::uint64_t sentFrames(const recsim::Simulator& simulator, int recorders) {
    std::uint64_t sent = 0;
    for (int recorder = 0; recorder < recorders; ++recorder) {
        sent += static_cast<std::uint64_t>(simulator.liveChannel(recorder, 0).videoFrames);
    }
    return sent;
}

std::vector<std::uint16_t> livePorts(const recsim::Simulator& simulator, int recorders) {
    std::vector<std::uint16_t> ports;
    for (int recorder = 0; recorder < recorders; ++recorder) {
        ports.push_back(simulator.livePort(recorder));
    }
    return ports;
}

// Running totals at one moment. Only the difference of two of them means anything.
struct AllocationWindow {
    std::uint64_t dispatcher = 0;
    std::uint64_t media = 0;
    std::uint64_t frames = 0;
};

// The counts cover living threads only, so both media threads must live through the whole window.
// If one ended between two readings, its allocations would drop out of the later total and the
// unsigned difference would wrap.
AllocationWindow allocationsNow(const CountingListener& listener) {
    return {allocationsOf("Live Dispatcher"), allocationsOf("LiveClient::MediaDispatcher"),
            listener.frames()};
}

// A window in which no frame arrived does not pass, although its allocation counts would be zero
// too. The bar allows no allocation at all in the window, not merely less than one per frame.
void allocationRow(const char* run, const AllocationWindow& before, const AllocationWindow& after) {
    const std::uint64_t frames = after.frames - before.frames;
    const std::uint64_t dispatcher = after.dispatcher - before.dispatcher;
    const std::uint64_t media = after.media - before.media;
    row(format("Allocations, %s window of media only", run),
        format("\"Live Dispatcher\" %llu, \"LiveClient::MediaDispatcher\" %llu over %llu frames",
               static_cast<unsigned long long>(dispatcher), static_cast<unsigned long long>(media),
               static_cast<unsigned long long>(frames)),
        "0 per frame", frames > 0 && dispatcher == 0 && media == 0);
}

// ---- the runs

// Resident memory of the client alone: the recorders run in a forked child.
void memoryRun(int recorders, int seconds) {
    // Two pipes join the processes: ports carries the child's port numbers to the parent, and done
    // carries no data at all. Its closing by the parent tells the child to stop.
    int ports[2];
    int done[2];
    if (::pipe(ports) != 0 || ::pipe(done) != 0) {
        std::perror("pipe");
        std::exit(1);
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        std::exit(1);
    }
    // The child closes its own copy of done's write end. While that copy was open, its read
    // further down could never see the end of the pipe and the child would not stop.
    if (child == 0) {
        ::close(ports[0]);
        ::close(done[1]);
        LoadOptions options;
        options.recorders = recorders;
        options.streamPath = kStream;
        recsim::Simulator simulator(liveload::simulatorOptions(options));
        simulator.start();
        const std::vector<std::uint16_t> live = livePorts(simulator, recorders);
        // At most 64 ports of 2 bytes, 128 bytes in all, which is small enough for a pipe to take
        // in one piece. The ports go out as raw memory, which works because both sides are the
        // same program on the same machine.
        if (::write(ports[1], live.data(), live.size() * sizeof(std::uint16_t)) < 0) {
            std::_Exit(1);
        }
        char byte = 0;
        // Blocks until the parent closes its end or exits, since either makes read return 0. The
        // recorders keep serving from their own threads meanwhile.
        while (::read(done[0], &byte, 1) > 0) {
        }
        simulator.stop();
        // _Exit leaves without running static destructors or flushing the stdio buffers inherited
        // from the parent, which would otherwise act a second time in the child.
        std::_Exit(0);
    }
    ::close(ports[1]);
    ::close(done[0]);
    std::vector<std::uint16_t> live(static_cast<std::size_t>(recorders));
    std::size_t got = 0;
    const std::size_t want = live.size() * sizeof(std::uint16_t);
    // A pipe may hand the ports over in pieces, so the read goes on at byte offset got. Zero or an
    // error means that the child ended early; this is noticed only because the parent has closed
    // its own copy of the write end.
    while (got < want) {
        const ssize_t n = ::read(ports[0], reinterpret_cast<char*>(live.data()) + got, want - got);
        if (n <= 0) {
            std::fprintf(stderr, "the simulator's child gave no ports\n");
            std::exit(1);
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(ports[0]);

    long idle = 0;
    long after = 0;
    std::uint64_t largest = 0;
    bool loggedIn = false;
    {
        LoadClient client;
        std::this_thread::sleep_for(200ms);
        // Read after the client is built and has had time to settle, so its threads and fixed
        // buffers belong to the idle figure and the growth shows only what sessions and media add.
        idle = residentKiB();
        client.connectAll(live, std::string(recsim::kDefaultPassword));
        // A failed login does not stop the run. It is remembered, printed in the row and makes the
        // verdict a miss, so a low figure from missing sessions cannot pass.
        loggedIn = client.pumpUntil(client.allLoggedIn(), 30s);
        client.setVideoMask(1);
        client.pumpFor(std::chrono::seconds(seconds));
        // Must be read inside this block, while the client and its buffers still exist.
        after = residentKiB();
        largest = client.listener().largestPacket();
    }
    ::close(done[1]);
    // The parent has closed done just before, and only that ends the child. The other way round,
    // waitpid would wait for a child that is itself waiting.
    int status = 0;
    ::waitpid(child, &status, 0);

    const double growthMiB = static_cast<double>(after - idle) / 1024.0;
    // A fixed part plus one largest packet per session: with 64 recorders and a largest packet of
    // 65536 bytes the bar is 8 + 4 = 12 MiB. residentKiB counts in KiB, hence the single division
    // by 1024 for the growth.
    const double barMiB =
        8.0 + static_cast<double>(recorders) * static_cast<double>(largest) / (1024.0 * 1024.0);
    row("Resident memory of the client above the idle client, after a paced run",
        format("+%.2f MiB (idle client %.1f MiB, after %.1f MiB; largest packet %llu bytes)%s", growthMiB,
               static_cast<double>(idle) / 1024.0, static_cast<double>(after) / 1024.0,
               static_cast<unsigned long long>(largest), loggedIn ? "" : "; NOT every session logged in"),
        format("≤ 8 MiB + %d × largest packet = %.2f MiB", recorders, barMiB),
        loggedIn && growthMiB <= barMiB);
}

// One command sent from the UI thread, and when it arrived at the recorder.
struct Command {
    int recorder;
    std::uint16_t type;
    int subtype;
    Clock::time_point sent;
};

// Filled by the simulator's received callback and read by main, so each use of list while the
// simulator runs takes the mutex.
struct Arrivals {
    std::mutex mutex;
    std::vector<std::tuple<int, std::uint16_t, int, Clock::time_point>> list;
};

}  // namespace

// Returns 0 when no row missed its bar, 1 when at least one did, and 2 for bad arguments or a
// missing stream file.
int main(int argc, char** argv) {
    int recorders = 64;
    int seconds = 20;
    std::optional<double> baselineMBps;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Null for the last argument, so an option without its value ends in the usage message.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (option == "--recorders" && value != nullptr) {
            recorders = std::atoi(value);
            ++i;
        } else if (option == "--seconds" && value != nullptr) {
            seconds = std::atoi(value);
            ++i;
        } else if (option == "--baseline-mbps" && value != nullptr) {
            baselineMBps = std::atof(value);
            ++i;
        } else {
            std::fprintf(stderr,
                         "usage: network_live_load [--recorders 1..64] [--seconds S] [--baseline-mbps X]\n");
            return 2;
        }
    }
    // atoi gives 0 for text that is not a number, and this range check then rejects it. At least 2
    // seconds are needed so that each half of the paced run gets a whole second.
    if (recorders < 1 || recorders > liveload::kMostSessions || seconds < 2 || seconds > 3600) {
        std::fprintf(stderr, "network_live_load: --recorders 1 to 64, --seconds 2 to 3600\n");
        return 2;
    }
    if (!std::filesystem::exists(kStream)) {
        std::fprintf(stderr, "network_live_load: %s is missing: run tools/fixtures/make-fixtures.sh cam704\n",
                     kStream.c_str());
        return 2;
    }
    std::fprintf(stderr, "network_live_load: %d recorders, one 704x480 camera each, %d s paced\n", recorders,
                 seconds);

    // First, while this process has no other thread: fork() is safe.
    memoryRun(recorders, std::max(5, seconds / 4));

    Arrivals arrivals;
    // Reserved ahead, so that the list need not grow while the callback holds the lock during a
    // measured run.
    arrivals.list.reserve(100000);
    LoadOptions options;
    options.recorders = recorders;
    options.streamPath = kStream;
    // Set before simulatorOptions reads the options. The callback holds a reference to arrivals,
    // which is declared before the simulator and so outlives it.
    options.received = [&arrivals](int recorder, std::uint16_t type, int subtype, Clock::time_point at) {
        std::lock_guard lock(arrivals.mutex);
        arrivals.list.emplace_back(recorder, type, subtype, at);
    };
    recsim::Simulator simulator(liveload::simulatorOptions(options));
    simulator.start();
    const std::vector<std::uint16_t> ports = livePorts(simulator, recorders);
    const std::string password(recsim::kDefaultPassword);
    bool allMet = true;
    {
        LoadClient client;
        CountingListener& listener = client.listener();

        // ---- connect storm: connect to 10101, five times
        std::vector<double> perSession;
        double worstStorm = 0;
        constexpr int kStorms = 5;
        for (int storm = 0; storm < kStorms; ++storm) {
            const auto begin = Clock::now();
            client.connectAll(ports, password);
            const bool in = client.pumpUntil(client.allLoggedIn(), 30s);
            double last = 0;
            for (int i = 0; i < recorders; ++i) {
                // If not every session got in, the whole storm is booked at 30000 ms, the length
                // of the wait, so that a failure raises the percentiles instead of vanishing from
                // them.
                const double ms = in ? std::chrono::duration<double, std::milli>(client.loggedInAt(i) -
                                                                                 client.connectedAt(i))
                                           .count()
                                     : 30000;
                perSession.push_back(ms);
                // Two clocks are kept: perSession runs from each session's own connect, while last
                // runs from the start of the storm and so includes the time spent opening the
                // earlier connections. The bar is on the second.
                last = std::max(
                    last, std::chrono::duration<double, std::milli>(client.loggedInAt(i) - begin).count());
            }
            worstStorm = std::max(worstStorm, in ? last : 30000.0);
            // The sessions of the last storm stay open, because the runs below work on them.
            if (storm + 1 < kStorms) {
                client.disconnectAll(30s);
            }
        }
        row(format("Connect storm: %d sessions from connect to 10101 (%d storms)", recorders, kStorms),
            format("p50 %.1f ms, p99 %.1f ms, max %.1f ms; all %d within %.1f ms",
                   percentile(perSession, 0.5), percentile(perSession, 0.99), percentile(perSession, 1.0),
                   recorders, worstStorm),
            "all within 1 s", worstStorm <= 1000);

        // ---- paced run
        client.setVideoMask(1);
        client.pumpFor(2s);  // every camera has started; the first key frames are in
        const int half = std::max(1, seconds / 2);
        // The baselines are taken after the warm-up, so start-up frames and first-time allocations
        // stay out of the window.
        listener.resetLatency();
        const std::vector<std::uint64_t> framesBefore = framesPerSession(listener, recorders);
        const std::uint64_t sentBefore = sentFrames(simulator, recorders);
        const std::uint64_t deliveredBefore = listener.frames();
        const std::uint64_t pacedBytesBefore = listener.wireBytes();
        const auto windowBegin = Clock::now();
        const AllocationWindow allocBefore = allocationsNow(listener);
        client.pumpFor(std::chrono::seconds(half));  // media only
        // Read before the first command is sent, so the allocation row covers media alone, whereas
        // the rates and the latency cover both halves.
        const AllocationWindow allocAfter = allocationsNow(listener);

        // The second half carries the operator's commands: PTZ every 100 ms to the recorders in
        // turn, and every 500 ms a voice initiation or finish (urgent queue), in turn too.
        std::vector<Command> commands;
        {
            std::lock_guard lock(arrivals.mutex);
            // Drops what arrived before the commands. The matching below pairs the nth sent with
            // the nth arrived, so one leftover entry would shift all later pairs of its kind.
            arrivals.list.clear();
        }
        const auto commandsEnd = Clock::now() + std::chrono::seconds(seconds - half);
        int tick = 0;
        int voiceRecorder = 0;
        bool voiceOpen = false;
        // next advances from its own value and not from the current time, so a late tick does not
        // push back the following ones. A second half of 10 s gives 100 PTZ commands and, at every
        // fifth tick, 20 voice commands.
        for (auto next = Clock::now(); next < commandsEnd; next += 100ms, ++tick) {
            client.pumpUntil([&] { return Clock::now() >= next; }, 1s);
            const int recorder = tick % recorders;
            network::CameraPtzCommand ptz;
            ptz.command = static_cast<std::uint8_t>(tick % 14);
            ptz.argument = network::CameraPtzCommand::kContinue;
            // Stamped before the call, so the time spent in the send counts as latency. The
            // subtype noted here must be the one that arrives, because it is part of the matching
            // key.
            commands.push_back({recorder, network::kPacketPtz, 1, Clock::now()});
            client.client().sendPtzCommand(client.handles()[static_cast<std::size_t>(recorder)], ptz);
            if (tick % 5 == 0) {
                const std::uint8_t kind = voiceOpen ? network::VoiceControlCommand::kFinish
                                                    : network::VoiceControlCommand::kInitiation;
                commands.push_back({voiceRecorder, network::kPacketVoice, kind, Clock::now()});
                client.client().sendVoiceCommand(client.handles()[static_cast<std::size_t>(voiceRecorder)],
                                                 network::VoiceControlCommand(kind));
                // An initiation and its finish go to the same recorder, 500 ms apart, before the
                // turn moves on by 7: with 64 recorders 0, 7, 14 and so on to 63, then 6.
                if (voiceOpen) {
                    voiceRecorder = (voiceRecorder + 7) % recorders;
                }
                voiceOpen = !voiceOpen;
            }
        }
        // Gives the last commands time to arrive. The window ends after it, so these 200 ms are
        // part of the rates.
        client.pumpFor(200ms);
        const double windowSeconds = std::chrono::duration<double>(Clock::now() - windowBegin).count();
        const std::uint64_t sentWindow = sentFrames(simulator, recorders) - sentBefore;
        const std::uint64_t deliveredWindow = listener.frames() - deliveredBefore;
        const double pacedMegabytes = static_cast<double>(listener.wireBytes() - pacedBytesBefore) / 1e6;
        const CountingListener::Latency latency = listener.latency();
        const std::vector<std::uint64_t> framesAfter = framesPerSession(listener, recorders);
        // Starts at the largest value, so the first session replaces it.
        std::uint64_t fewest = ~std::uint64_t{0};
        std::uint64_t most = 0;
        for (int i = 0; i < recorders; ++i) {
            const std::uint64_t frames = framesAfter[std::size_t(i)] - framesBefore[std::size_t(i)];
            fewest = std::min(fewest, frames);
            most = std::max(most, frames);
        }
        // Comes after all window readings, since it stops the streams. Only then can sent and
        // delivered be compared exactly, with no frame still on its way.
        const Tally paced = liveload::stopAndSettle(simulator, client, recorders, 1, 30s);

        // Control latency: the nth command of a kind to a recorder is the nth of that kind it got.
        std::map<std::tuple<int, std::uint16_t, int>, std::deque<Clock::time_point>> arrived;
        {
            std::lock_guard lock(arrivals.mutex);
            for (const auto& [recorder, type, subtype, at] : arrivals.list) {
                arrived[{recorder, type, subtype}].push_back(at);
            }
        }
        std::vector<double> ptzLatency;
        std::vector<double> voiceLatency;
        int unmatched = 0;
        for (const Command& command : commands) {
            // Indexing creates an empty queue for a kind that never arrived, and such a command is
            // counted as unmatched. A matched arrival is taken off the front, so it serves one
            // command only.
            auto& queue = arrived[{command.recorder, command.type, command.subtype}];
            if (queue.empty()) {
                ++unmatched;
                continue;
            }
            const double ms = std::chrono::duration<double, std::milli>(queue.front() - command.sent).count();
            queue.pop_front();
            (command.type == network::kPacketPtz ? ptzLatency : voiceLatency).push_back(ms);
        }

        const double sentRate = static_cast<double>(sentWindow) / windowSeconds;
        const double deliveredRate = static_cast<double>(deliveredWindow) / windowSeconds;
        // The two counters are read at slightly different moments with frames in flight, so the
        // rates may differ by 1% or by 1 frame/s, whichever is more: 19.2 at 64 * 30 = 1920
        // frames/s, but 1 for a single recorder. The exact count is judged in the next row.
        row(format("Paced run: %d × 30 fps of 704x480, %.1f s", recorders, windowSeconds),
            format("sent %.1f frames/s, delivered %.1f frames/s (%.1f MB/s)", sentRate, deliveredRate,
                   pacedMegabytes / windowSeconds),
            "delivered = sent", std::abs(deliveredRate - sentRate) <= std::max(1.0, 0.01 * sentRate));
        row("Paced run: per camera after the streams stopped", tallyText(paced), "no loss, no reordering",
            clean(paced));
        row("Paced run: fairness, fewest / most frames per session",
            format("%llu / %llu = %.3f", static_cast<unsigned long long>(fewest),
                   static_cast<unsigned long long>(most), most == 0 ? 0.0 : double(fewest) / double(most)),
            "≥ 0.95", most > 0 && double(fewest) / double(most) >= 0.95);
        // The listener's figures are in microseconds, so they are divided by 1000 for the text,
        // and the 10 ms bar is written as 10000.
        row("Paced run: send → listener latency (null listener)",
            format("p50 %.2f ms, p99 %.2f ms, max %.2f ms over %llu frames", latency.p50 / 1000,
                   latency.p99 / 1000, latency.max / 1000, static_cast<unsigned long long>(latency.count)),
            "p99 ≤ 10 ms", latency.count > 0 && latency.p99 <= 10000);
        allocationRow("paced", allocBefore, allocAfter);
        row("Control latency under the paced load: PTZ (260/1) every 100 ms, UI call → arrival",
            format("p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu", percentile(ptzLatency, 0.5),
                   percentile(ptzLatency, 0.99), percentile(ptzLatency, 1.0), ptzLatency.size()),
            "p99 ≤ 20 ms", !ptzLatency.empty() && percentile(ptzLatency, 0.99) <= 20);
        row("Control latency under the paced load: voice start/stop (268/1, 268/2, urgent)",
            format("p50 %.2f ms, p99 %.2f ms, max %.2f ms over %zu%s", percentile(voiceLatency, 0.5),
                   percentile(voiceLatency, 0.99), percentile(voiceLatency, 1.0), voiceLatency.size(),
                   unmatched > 0 ? format("; %d commands never arrived", unmatched).c_str() : ""),
            "p99 ≤ 20 ms", unmatched == 0 && !voiceLatency.empty() && percentile(voiceLatency, 0.99) <= 20);

        // ---- back-pressure: a listener sleeping 5 ms per frame for 10 s
        client.setVideoMask(1);
        client.pumpFor(1s);
        const std::vector<pid_t> dispatcherThreads = threadsNamed("Live Dispatcher");
        std::optional<SyscallSampler> sampler;
        // Sampling needs one definite thread. With none or several of that name the run goes on
        // without a sampler, and the row prints -1% for both shares.
        if (dispatcherThreads.size() == 1) {
            sampler.emplace(dispatcherThreads.front());
        }
        // At 5 ms a frame, one delivering thread passes at most 200 frames/s, far below the 1920
        // that 64 cameras send, so the queue fills and the pressure reaches back to the sockets.
        listener.setDelay(5ms);
        const std::uint64_t slowBefore = listener.frames();
        client.pumpFor(10s);
        const std::uint64_t slowFrames = listener.frames() - slowBefore;
        // Lifted before the drain below, or the backlog could not shrink.
        listener.setDelay(0us);
        if (sampler) {
            sampler->stop();
        }
        client.pumpFor(3s);  // the queue and the sockets drain
        const std::vector<std::uint64_t> recoverBefore = framesPerSession(listener, recorders);
        client.pumpFor(2s);
        const std::vector<std::uint64_t> recoverAfter = framesPerSession(listener, recorders);
        // The slowest session decides, so one that stays stuck is not hidden by the others. The
        // bar of 25 frames/s means at least 50 frames in the 2 s, out of the 60 sent at 30 fps.
        std::uint64_t slowest = ~std::uint64_t{0};
        for (int i = 0; i < recorders; ++i) {
            slowest = std::min(slowest, recoverAfter[std::size_t(i)] - recoverBefore[std::size_t(i)]);
        }
        const Tally pressed = liveload::stopAndSettle(simulator, client, recorders, 1, 60s);
        row("Back-pressure: listener sleeping 5 ms per frame for 10 s",
            format("%llu frames through (%.0f/s); dispatcher thread blocked in put (futex) %.0f%% of %llu "
                   "samples, "
                   "in poll %.0f%%",
                   static_cast<unsigned long long>(slowFrames), double(slowFrames) / 10.0,
                   sampler ? 100 * sampler->futexShare() : -1.0,
                   static_cast<unsigned long long>(sampler ? sampler->samples() : 0),
                   sampler ? 100 * sampler->pollShare() : -1.0));
        row("Back-pressure: afterwards",
            format("%s; slowest session %.1f frames/s over the 2 s after 3 s of recovery; %d sessions closed",
                   tallyText(pressed).c_str(), double(slowest) / 2.0, client.closedCount()),
            "every session recovers, no drop, no loss",
            clean(pressed) && client.closedCount() == 0 && double(slowest) / 2.0 >= 25);

        // ---- flat-out run: the recorders unpaced
        for (int recorder = 0; recorder < recorders; ++recorder) {
            // Switched while the streams are stopped by stopAndSettle, before the mask starts them
            // again.
            simulator.setScenario(recorder, "unpaced");
        }
        client.setVideoMask(1);
        client.pumpFor(1s);
        // Half of the paced time, held between 2 and 10 s: --seconds 20 gives 10, 2 gives 2 and
        // 3600 still gives 10.
        const int flatSeconds = std::clamp(seconds / 2, 2, 10);
        const std::uint64_t bytesBefore = listener.wireBytes();
        const std::uint64_t flatBefore = listener.frames();
        const AllocationWindow flatAllocBefore = allocationsNow(listener);
        std::optional<SyscallSampler> flatSampler;
        // The thread id found in the back-pressure run still holds, because the same client is
        // alive.
        if (dispatcherThreads.size() == 1) {
            flatSampler.emplace(dispatcherThreads.front());
        }
        const auto flatBegin = Clock::now();
        client.pumpFor(std::chrono::seconds(flatSeconds));
        const double flatElapsed = std::chrono::duration<double>(Clock::now() - flatBegin).count();
        // Taken while the streams still run, before stopAndSettle can add work of its own to the
        // counts.
        const AllocationWindow flatAllocAfter = allocationsNow(listener);
        if (flatSampler) {
            flatSampler->stop();
        }
        const double megabytes = static_cast<double>(listener.wireBytes() - bytesBefore) / 1e6 / flatElapsed;
        const double flatFrames = static_cast<double>(listener.frames() - flatBefore) / flatElapsed;
        const Tally flat = liveload::stopAndSettle(simulator, client, recorders, 1, 60s);
        for (int recorder = 0; recorder < recorders; ++recorder) {
            simulator.clearScenario(recorder);
        }
        // Without --baseline-mbps there is nothing to compare with, so the verdict stays empty and
        // the row is only reported. With a baseline of 800 MB/s the path must reach 400.
        row(format("Flat-out run: %d recorders unpaced, %.1f s, through the whole path", recorders,
                   flatElapsed),
            format("%.1f MB/s, %.0f frames/s%s", megabytes, flatFrames,
                   baselineMBps ? format("; %.2fx the bare poll+recv baseline of %.1f MB/s",
                                         megabytes / *baselineMBps, *baselineMBps)
                                      .c_str()
                                : ""),
            "≥ 0.5x the bare poll+recv baseline",
            baselineMBps ? std::optional<bool>(megabytes >= 0.5 * *baselineMBps) : std::nullopt);
        row("Flat-out run: per camera after the streams stopped", tallyText(flat), "no loss, no reordering",
            clean(flat));
        if (flatSampler) {
            // The third figure is what the two shares leave over, so it also holds samples in any
            // other system call.
            row("Flat-out run: where the dispatcher thread was",
                format("waiting in poll %.0f%%, blocked in put (futex) %.0f%%, running or in recv/send "
                       "%.0f%% of %llu samples",
                       100 * flatSampler->pollShare(), 100 * flatSampler->futexShare(),
                       100 * (1 - flatSampler->pollShare() - flatSampler->futexShare()),
                       static_cast<unsigned long long>(flatSampler->samples())));
        }
        allocationRow("flat-out", flatAllocBefore, flatAllocAfter);

        // Measured before this block ends, while the client still exists.
        row("Resident memory of the whole process after the runs (client and in-process simulator)",
            format("%.1f MiB", static_cast<double>(residentKiB()) / 1024.0));
    }
    // Runs after the client has been destroyed at the end of the block, so the recorders outlive
    // the sessions connected to them.
    simulator.stop();

    std::printf("| Measure | Result | Bar | Met |\n|---|---|---|---|\n");
    for (const Row& r : g_rows) {
        std::printf("| %s | %s | %s | %s |\n", r.measure.c_str(), r.result.c_str(), r.bar.c_str(),
                    !r.met ? "—" : (*r.met ? "yes" : "NO"));
        if (r.met && !*r.met) {
            allMet = false;
        }
    }
    return allMet ? 0 : 1;
}
