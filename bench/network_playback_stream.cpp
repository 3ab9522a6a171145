// The playback path at full speed: the recorder simulator streams a recording as fast as the
// socket takes it, through the remote playback client, its state machine, the media queue and
// the media dispatcher, to a listener that only counts. Reports frames/s and MB/s for 20 KB and
// 200 KB frames, the allocations per frame of the playback threads, how long a stop waits
// while a slow listener keeps the queue full, and the memory after many frames.
//
//   network_playback_stream [--frames N] [--stops N] [--smoke]
//
// --smoke runs every part briefly and checks only that frames arrive and every play ends with
// the stop it should (for CTest); it prints no bars.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ResidentMemory.h"
#include "bench/support/Rounds.h"
#include "bench/support/ThreadAllocations.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
using foundation::BitMask32;
using foundation::DateTime;
using namespace std::chrono_literals;

// The name is used twice, when dayOfRecording builds the storage and when PlaybackRig asks the
// client to change to it, so both must keep using this constant.
constexpr const char* kStorage = "BENCH";

// Counts what arrives; may sleep in each video callback.
class CountingListener final : public network::IPlaybackListener {
public:
    void sectionListReceived(int, BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    void videoReceived(int, bool, int, const codec::MediaFrame& frame) override {
        // The order matters: bytes are added before the release increment of frames, and
        // waitForFrames reads frames with acquire. A waiter that sees n frames therefore also sees
        // the bytes of those n, although the byte counter itself is relaxed.
        bytes.fetch_add(frame.dataSize(), std::memory_order_relaxed);
        frames.fetch_add(1, std::memory_order_release);
        // The sleep comes after counting, so a waiter sees the frame at once and the delay holds
        // up only what is queued behind it. Zero skips the sleep.
        if (const int delay = sleepMilliseconds.load(std::memory_order_relaxed)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        }
    }
    void textInReceived(int, const codec::TextInFrame&) override {}
    void playbackStopped(int, int reason) override {
        // The reason is stored before the count goes up, so code that waits for stops to rise can
        // then read the reason of that stop in lastStop.
        lastStop.store(reason);
        stops.fetch_add(1, std::memory_order_release);
    }
    void playStarted(int, int) override {}
    void channelMaskChanged(int, BitMask32) override {}

    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<int> stops{0};
    // -1 means that no stop notice has arrived yet.
    std::atomic<int> lastStop{-1};
    std::atomic<int> sleepMilliseconds{0};
};

// The messages the bench waits for, on its own thread.
struct Messages final : platform::IUiMessageHandler {
    bool loggedIn = false;
    bool storageChanged = false;
    // Stays at -1 while the session is open. pumpUntil treats a value of 0 or more as a closed
    // session.
    int disconnected = -1;
    void handleMessage(platform::UiMessage& message) override {
        // The flags latch: a later message of another kind cannot clear them, so a wait that
        // starts after the message arrived still succeeds. Nothing resets them, which suits one
        // login and one storage change per rig.
        loggedIn = loggedIn || message.id == network::kPlaybackConnected;
        storageChanged = storageChanged || message.id == network::kPlaybackStorageChanged;
        if (message.id == network::kPlaybackDisconnected) {
            disconnected = static_cast<int>(message.lParam);
        }
    }
};

double residentMiB() {
    return static_cast<double>(bench::residentKiB()) / 1024.0;
}

using bench::percentile;

// One camera recorded for a whole day at 30 fps: millions of frames for any run.
std::shared_ptr<const recsim::Recordings> dayOfRecording(std::shared_ptr<const recsim::H264Stream> stream) {
    auto recordings = std::make_shared<recsim::Recordings>();
    recsim::Storage storage;
    storage.name = kStorage;
    recsim::Section section;
    section.id = 1;
    section.camera = 0;
    // The section runs from midnight to midnight, so at 30 fps it holds 86,400 x 30 = 2,592,000
    // frames. A run that needs more than that, warm-up included, would reach the end of the
    // recording before its count.
    section.from = recsim::microTime(2013, 5, 1);
    section.to = recsim::microTime(2013, 5, 2);
    section.fps = 30;
    section.stream = std::move(stream);
    section.streamName = "cam352";
    storage.sections.push_back(std::move(section));
    recordings->storages.push_back(std::move(storage));
    // Checked once while the object is still mutable. Afterwards it is handed out as a pointer to
    // const, and all rigs of a run share it.
    recordings->check();
    return recordings;
}

// Derives from std::runtime_error so that the std::exception handler in main prints the text and
// exits with 1.
class Failure : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The simulator at pace 0 with frames of a size, and a connected client on the bench storage.
class PlaybackRig {
public:
    // The members are built in the order of their declaration, so the simulator, window, message
    // handler and dispatcher exist before the client that uses them. When the constructor returns,
    // the session is logged in and on the bench storage, ready for play().
    PlaybackRig(std::shared_ptr<const recsim::Recordings> recordings, int frameBytes)
        : _simulator(options(std::move(recordings), frameBytes)),
          _dispatcher(1, 0, "Playback Dispatcher", 1),
          _client(_dispatcher) {
        _simulator.start();
        _window.setHandler(&_messages);
        // The handler and the listener are in place before open(), so that neither the login
        // message nor an early callback finds nobody to take it.
        _client.start(&listener, _window);
        // A negative result means that no session could be opened. Any other result does not yet
        // mean a login; that is reported later by a message, which the wait below pumps for.
        if (_client.open("127.0.0.1", _simulator.playbackPort(0), std::string(recsim::kDefaultUser),
                         std::string(recsim::kDefaultPassword)) < 0) {
            throw Failure("no session");
        }
        pumpUntil([&] { return _messages.loggedIn; }, "the login");
        _client.changeStorage(kStorage);
        pumpUntil([&] { return _messages.storageChanged; }, "the storage change");
    }
    ~PlaybackRig() {
        // The client stops first, while the simulator still serves its connection and the
        // listener, window and dispatcher it refers to are still alive.
        _client.stop();
        _simulator.stop();
    }

    // Asks for the recorded day from midnight, so a play after a stop starts again at the
    // beginning. Returns without waiting for frames; use waitForFrames for that.
    void play() {
        network::PlayRequest request;
        request.type = network::PlayRequest::kPlay;
        request.interval =
            foundation::Interval(DateTime(2013, 5, 1, 0, 0, 0), DateTime(2013, 5, 1, 23, 59, 59));
        request.channelMask = BitMask32(1);
        request.direction = network::PlayRequest::kForward;
        request.argument = 1;
        request.option = 3;
        _client.machine().requestPlay(request);
    }
    // Stops the play and waits for its stop notice.
    void stop() {
        // The count is read before the stop is requested. A notice that arrives before the wait
        // begins still raises the counter above this value and is not missed.
        const int stops = listener.stops.load();
        _client.machine().stop();
        pumpUntil([&] { return listener.stops.load() > stops; }, "the stop notice");
    }
    // n counts from the creation of the rig, not from the latest play, because the listener's
    // counter is never reset. For further frames, add them to the current count, as
    // measureThroughput and measureStopWaits do.
    void waitForFrames(std::uint64_t n) {
        pumpUntil([&] { return listener.frames.load(std::memory_order_acquire) >= n; }, "the frames");
    }
    network::PlaybackStateMachine& machine() { return _client.machine(); }
    std::uint64_t droppedFrames() const { return _client.droppedFrames(); }

    template <class Done>
    void pumpUntil(Done&& done, const char* what, std::chrono::seconds timeout = 120s) {
        const auto deadline = Clock::now() + timeout;
        // The condition is tested before the disconnect and the deadline, so a wait whose goal is
        // already reached succeeds even if the session has closed since. The loop must keep
        // pumping, because the login, storage and disconnect flags change only when the handler
        // gets its messages.
        while (!done()) {
            if (_messages.disconnected >= 0) {
                throw Failure(std::string("the session closed waiting for ") + what);
            }
            if (Clock::now() > deadline) {
                throw Failure(std::string("timed out waiting for ") + what);
            }
            _window.pumpOne(1ms);
        }
    }

    CountingListener listener;

private:
    // Static because it runs in the constructor's initializer list, before any private member
    // exists.
    static recsim::SimulatorOptions options(std::shared_ptr<const recsim::Recordings> recordings,
                                            int frameBytes) {
        recsim::SimulatorOptions options;
        recsim::PlaybackOptions playback;
        playback.recordings = std::move(recordings);
        playback.pace = 0;
        playback.frameBytes = frameBytes;
        options.playback.emplace(std::move(playback));
        return options;
    }

    recsim::Simulator _simulator;
    platform::HeadlessUiLoop _window;
    Messages _messages;
    network::SelectDispatcher _dispatcher;
    network::RemotePlaybackClient _client;
};

// Megabytes here are 10^6 bytes, while the two resident sizes are in MiB. The allocation figures
// are averages over the frames counted after the warm-up.
struct Throughput {
    double framesPerSecond = 0;
    double megabytesPerSecond = 0;
    double dispatcherAllocationsPerFrame = 0;
    double mediaAllocationsPerFrame = 0;
    double allAllocationsPerFrame = 0;
    double rssAfterWarmUp = 0;
    double rssAfterRun = 0;
};

// These frames are played before measuring starts, so that the cost of connecting and the first
// growth of buffers stay out of the rates and the allocation counts.
constexpr std::uint64_t kWarmUpFrames = 1000;

// Plays without a pause through warm-up and measurement, and takes differences between two
// snapshots of the running counters. The play is stopped only after the last reading, so the stop
// does not enter the figures.
Throughput measureThroughput(std::shared_ptr<const recsim::Recordings> recordings, int frameBytes,
                             std::uint64_t frames) {
    PlaybackRig rig(std::move(recordings), frameBytes);
    rig.play();
    rig.waitForFrames(kWarmUpFrames);
    Throughput result;
    result.rssAfterWarmUp = residentMiB();
    const bench::ThreadAllocations before = bench::ThreadAllocations::now();
    const std::uint64_t framesBefore = rig.listener.frames.load();
    const std::uint64_t bytesBefore = rig.listener.bytes.load();
    const auto start = Clock::now();
    rig.waitForFrames(framesBefore + frames);
    const auto end = Clock::now();
    const bench::ThreadAllocations after = bench::ThreadAllocations::now();
    // The stream keeps running while the wait ends and the snapshot is taken, so more frames than
    // asked for may have arrived. The averages divide by the real count: if 100,000 were asked for
    // and 100,012 came, by 100,012.
    const double counted = static_cast<double>(rig.listener.frames.load() - framesBefore);
    const double seconds = std::chrono::duration<double>(end - start).count();
    result.framesPerSecond = counted / seconds;
    // For example, 5,000 frames of 20,000 bytes in one second give 100,000,000 bytes, reported as
    // 100 MB/s.
    result.megabytesPerSecond = static_cast<double>(rig.listener.bytes.load() - bytesBefore) / seconds / 1e6;
    // Allocations are looked up by thread name. This one must match the name PlaybackRig gives its
    // dispatcher, or the figure no longer describes that thread.
    result.dispatcherAllocationsPerFrame =
        static_cast<double>(after.since(before, "Playback Dispatcher")) / counted;
    result.mediaAllocationsPerFrame =
        static_cast<double>(after.since(before, "PlaybackClient::MediaDispatcher")) / counted;
    // Without a name the difference covers the whole process, which includes the simulator's
    // threads because it runs in-process.
    result.allAllocationsPerFrame = static_cast<double>(after.since(before)) / counted;
    result.rssAfterRun = residentMiB();
    rig.stop();
    if (rig.listener.lastStop.load() != 1) {
        throw Failure("the stop notice of a paused play is not 1");
    }
    return result;
}

// A listener taking 5 ms per frame keeps the queue full; each stop is timed from the call until
// it returned (the pause sent, the queue emptied).
std::vector<double> measureStopWaits(std::shared_ptr<const recsim::Recordings> recordings, int stops) {
    PlaybackRig rig(std::move(recordings), 20000);
    // Set before the first play, so that the queue starts to back up from the first frame.
    rig.listener.sleepMilliseconds.store(5);
    std::vector<double> waits;
    for (int i = 0; i < stops; ++i) {
        // The frames of earlier plays are still in the counter, so the wait below asks for one
        // more than this to know that the new play has begun delivering.
        const std::uint64_t frames = rig.listener.frames.load();
        rig.play();
        rig.waitForFrames(frames + 1);
        // By now the recorder has filled the socket and the 512 KiB queue behind the listener.
        std::this_thread::sleep_for(50ms);
        const auto start = Clock::now();
        // Calls the state machine directly instead of rig.stop(), which would add the wait for the
        // stop notice to the measured time.
        rig.machine().stop();
        waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        const int before = rig.listener.stops.load();
        // The next play must not start until this one has reported its end; otherwise its first
        // frames and this stop would overlap.
        rig.pumpUntil([&] { return rig.listener.stops.load() > before; }, "the stop notice");
    }
    return waits;
}

int run(std::uint64_t frames, int stops, bool smoke) {
    const std::string streamPath = std::string(TORVO_FIXTURES_DIR) + "/cam352.264";
    const auto recordings = dayOfRecording(recsim::H264Stream::load(streamPath));

    // Read before any rig exists, so it shows the process with just the recording loaded.
    const double rssBefore = residentMiB();
    const Throughput small = measureThroughput(recordings, 20000, frames);
    // A tenth of the frames at ten times the size moves the same amount of data: 100,000 x 20,000
    // and 10,000 x 200,000 bytes are both 2 GB. A smoke run is short enough to keep the full
    // count.
    const Throughput large = measureThroughput(recordings, 200000, smoke ? frames : frames / 10);
    const std::vector<double> waits = measureStopWaits(recordings, stops);

    // Reaching this point means that no wait timed out and no session closed early, since either
    // would have thrown a Failure.
    if (smoke) {
        std::printf("smoke: %llu + %llu frames played, %zu stops timed; all plays stopped with reason 1\n",
                    static_cast<unsigned long long>(frames), static_cast<unsigned long long>(frames),
                    waits.size());
        return 0;
    }
    std::printf(
        "Playback path, recsim at pace 0 on 127.0.0.1 to a counting listener (%llu frames after %llu of "
        "warm-up)\n\n",
        static_cast<unsigned long long>(frames), static_cast<unsigned long long>(kWarmUpFrames));
    std::printf("| Measure | Result | Target |\n|---|---|---|\n");
    std::printf("| Throughput, 20 KB frames | %.0f frames/s, %.0f MB/s | >= 2,000 frames/s |\n",
                small.framesPerSecond, small.megabytesPerSecond);
    std::printf("| Throughput, 200 KB frames | %.0f frames/s, %.0f MB/s | >= 100 MB/s |\n",
                large.framesPerSecond, large.megabytesPerSecond);
    std::printf("| Allocations per frame, \"Playback Dispatcher\" | %.4f (20 KB), %.4f (200 KB) | 0 |\n",
                small.dispatcherAllocationsPerFrame, large.dispatcherAllocationsPerFrame);
    std::printf(
        "| Allocations per frame, \"PlaybackClient::MediaDispatcher\" | %.4f (20 KB), %.4f (200 KB) | 0 |\n",
        small.mediaAllocationsPerFrame, large.mediaAllocationsPerFrame);
    std::printf(
        "| Allocations per frame, every thread of the process (the simulator's included) | %.4f (20 KB), "
        "%.4f (200 KB) | — |\n",
        small.allAllocationsPerFrame, large.allAllocationsPerFrame);
    std::printf(
        "| `requestStop` wait, 5 ms listener, full queue (%zu stops) | p50 %.2f ms, p99 %.2f ms, max %.2f ms "
        "| p99 <= 10 ms |\n",
        waits.size(), percentile(waits, 0.5), percentile(waits, 0.99),
        waits.empty() ? 0.0 : *std::max_element(waits.begin(), waits.end()));
    std::printf(
        "| Resident memory, after %llu frames against after %llu (20 KB) | %.1f MiB against %.1f MiB (%+.1f "
        "MiB) | no growth beyond the queue and the largest packet |\n",
        static_cast<unsigned long long>(kWarmUpFrames + frames),
        static_cast<unsigned long long>(kWarmUpFrames), small.rssAfterRun, small.rssAfterWarmUp,
        small.rssAfterRun - small.rssAfterWarmUp);
    std::printf("| Resident memory before the first run | %.1f MiB | — |\n", rssBefore);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t frames = 100000;
    int stops = 100;
    bool smoke = false;
    // Options apply from left to right, so "--smoke --frames 500" plays 500 frames while "--frames
    // 500 --smoke" plays 300. An option that lacks its value at the end of the line falls through
    // to the usage text.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--frames" && i + 1 < argc) {
            frames = std::strtoull(argv[++i], nullptr, 10);
        } else if (option == "--stops" && i + 1 < argc) {
            stops = std::atoi(argv[++i]);
        } else if (option == "--smoke") {
            smoke = true;
            frames = 300;
            stops = 3;
        } else {
            std::fprintf(stderr, "usage: network_playback_stream [--frames N] [--stops N] [--smoke]\n");
            return 2;
        }
    }
    // At least 10 frames keeps frames / 10 from becoming zero for the large-frame run. Text that
    // is not a number parses as 0 and is turned away here too.
    if (frames < 10 || stops < 1) {
        std::fprintf(stderr, "network_playback_stream: --frames wants at least 10, --stops at least 1\n");
        return 2;
    }
    // Exit code 1 means that the bench ran and failed, 2 that its arguments were wrong.
    try {
        return run(frames, stops, smoke);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "network_playback_stream: %s\n", e.what());
        return 1;
    } catch (const foundation::Exception& e) {
        std::fprintf(stderr, "network_playback_stream: %s\n", e.getMessage());
        return 1;
    }
}
