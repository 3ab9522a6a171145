// The control's live view: recsim in-process on 127.0.0.1, the real live client, decoders and an
// offscreen 1920x1080 screen without a window.
//
// - live_pictures: pictures/s the control draws for 16 D1 tiles (cam704) and 64 CIF tiles
//   (cam352) of unpaced recorders, with the live media thread's allocations per picture in
//   steady state ("allocs/picture"), the share of the wall clock that thread spent on a
//   processor ("media busy"), runnable but waiting for one ("media runnable") and its
//   processor time per picture ("cpu us/picture"); beside it, in the same run,
//   decode_and_draw: the same stream (every access unit, as the recorders loop it) decoded and
//   drawn from one thread for the same tile count, as bench/screen_pipeline does (each tile its
//   own decoder, setCameraTime, drawCameraImage), and control_path: the same frames handed to
//   the control's onVideoFrame from one thread, without the network. Both run twice: with
//   every tile on the same access unit in turn ("spread:0") and with each tile's camera where
//   the simulator starts it ("spread:1": the same access units, tile by tile, as the control is
//   sent; the figure to hold live_pictures against).
//   On a shared machine compare "cpu us/picture" too: it moves far less with the load.
// - live_limit: the machine's limit for the live view, apart from the control: one thread a
//   processor, each a bare libavcodec decoder a tile (thread count 1) and libswscale to a
//   240x135 BGRA tile, as fast as they go. Run it beside live_pictures (64 D1, unpaced) in the
//   same invocation; live_pictures' "spare" keeps processors aside from the decode workers.
// - notices: camera-status and motion notices per second handled on the UI thread, with 64
//   sessions in the live table.
// - connect_stall: the longest and the mean time a connect notice, or a tile dragged onto
//   another, keeps the UI thread while another thread feeds 4 tiles 5 fps pictures (the pacing
//   sleep holds each tile's mutex, which a reset takes).
// - resident_memory: RSS after 10 s and after 60 s of 64 CIF tiles from paced recorders.
//
//   control_live [google benchmark options] | control_live --smoke
// --smoke connects 16 tiles of cam352 once and checks that every tile draws; no speed asserted.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "bench/support/OffscreenBenchMain.h"
#include "bench/support/ResidentMemory.h"
#include "bench/support/ThreadAllocations.h"
#include "bench/support/ThreadCpu.h"
#include "codec/dm816X/Dm816XVideoDecoder.h"
#include "control/HeadlessControl.h"
#include "control/LiveDecodeWorkers.h"
#include "control/VelmoraCtrl.h"
#include "network/protocol/live/LiveMessages.h"
#include "network/protocol/live/LiveRecords.h"
#include "platform/HeadlessUiLoop.h"
#include "screen/BuiltinImages.h"
#include "screen/Presenter.h"
#include "screen/Screen.h"
#include "tests/support/CodecStreams.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/Simulator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr QSize kScreenSize(1920, 1080);
constexpr const char* kMediaThread = "LiveClient::MediaDispatcher";

struct Source {
    const char* name;
    int tiles;
};
// 0: 64 CIF tiles, 1: 16 D1 tiles, 2: 64 D1 tiles.
constexpr Source kSources[] = {{"cam352", 64}, {"cam704", 16}, {"cam704", 64}};

std::string streamPath(const char* name) {
    return std::string(TORVO_FIXTURES_DIR) + "/" + name + ".264";
}

// A copy of the stream whose sidecar says 25 pictures a second, the rate the paced recorders
// then send it at (the fixtures are made at 30).
std::string streamAt25(const char* name) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("control_live-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto copy = folder / (std::string(name) + ".264");
    std::filesystem::copy_file(streamPath(name), copy, std::filesystem::copy_options::overwrite_existing);
    std::ifstream in(std::string(TORVO_FIXTURES_DIR) + "/" + name + ".info");
    std::ofstream out(folder / (std::string(name) + ".info"));
    for (std::string line; std::getline(in, line);)
        out << (line.rfind("frame_rate=", 0) == 0 ? std::string("frame_rate=25/1") : line) << "\n";
    return copy.string();
}

int layoutOf(int tiles) {
    return tiles <= 16 ? velmora::vlmLayout16 : velmora::vlmLayout64;
}

// Four recorders of tiles / 4 cameras each, all sending the stream, and a control that shows
// every camera on a tile of its own.
class LiveRig {
public:
    // workers: the control's live decode workers, 0 for its default.
    LiveRig(const char* stream, int tiles, bool paced, bool at25 = false, int workers = 0) : _tiles(tiles) {
        recsim::SimulatorOptions options;
        options.recorders = 4;
        options.live.emplace();
        options.live->cameras = tiles / 4;
        options.live->streamPath = at25 ? streamAt25(stream) : streamPath(stream);
        options.live->paced = paced;
        // A still wall clock: the tiles' time text, which the screen redraws (allocating) when
        // its second changes, stays out of the per-picture figures.
        options.live->wallClock = [] { return std::time_t{1714557600}; };
        _simulator = std::make_unique<recsim::Simulator>(std::move(options));
        _simulator->start();
        auto services = std::make_unique<velmora::HeadlessControlServices>(_loop, kScreenSize);
        services->setLiveDecodeWorkers(workers);
        _control = std::make_unique<velmora::VelmoraCtrl>(std::move(services));
        _control->setMaxCameraCount(static_cast<std::int16_t>(tiles));
        _control->setLayout(layoutOf(tiles));
        _ready = _control->Init(2);
        if (!_ready)
            return;
        _control->InitLiveCamera();
        for (int n = 0; n < tiles; ++n) {
            const int recorder = n / (tiles / 4);
            _control->SetLiveCamera(static_cast<std::int16_t>(n), "rec" + std::to_string(recorder),
                                    "127.0.0.1", static_cast<std::int16_t>(_simulator->livePort(recorder)),
                                    std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword),
                                    static_cast<std::int16_t>(n % (tiles / 4)), "", 0);
        }
        _control->ConnectLive();
        _ready = pumpUntil([&] { return minimumPictures() >= 1; }, std::chrono::seconds(60));
    }
    ~LiveRig() {
        if (_control) {
            _control->DisconnectLiveAll(true, 0);
            _control->Cleanup();
        }
        _control.reset();
        _simulator.reset();
    }

    bool ready() const { return _ready; }
    velmora::VelmoraCtrl& control() { return *_control; }
    // Video frames the recorders have sent, over every camera.
    std::int64_t sentPictures() const {
        std::int64_t sent = 0;
        for (int n = 0; n < _tiles; ++n)
            sent += _simulator->liveChannel(n / (_tiles / 4), n % (_tiles / 4)).videoFrames;
        return sent;
    }
    // Over every tile: the pictures dropped to stay live, the median of the tiles' median delays
    // and the largest p99.
    struct Delays {
        std::uint64_t dropped = 0;
        std::uint32_t p50 = 0, p99 = 0;
    };
    Delays delays() const {
        Delays delays;
        std::vector<std::uint32_t> medians;
        for (int n = 0; n < _tiles; ++n) {
            const auto statistics = _control->liveStatistics(n);
            delays.dropped += statistics.dropped;
            medians.push_back(statistics.delayP50Ms);
            delays.p99 = std::max(delays.p99, statistics.delayP99Ms);
        }
        std::sort(medians.begin(), medians.end());
        delays.p50 = medians[medians.size() / 2];
        return delays;
    }

    std::uint64_t totalPictures() const {
        std::uint64_t total = 0;
        for (int n = 0; n < _tiles; ++n)
            total += _control->livePictures(n);
        return total;
    }
    std::uint64_t minimumPictures() const {
        std::uint64_t least = ~std::uint64_t{0};
        for (int n = 0; n < _tiles; ++n)
            least = std::min(least, _control->livePictures(n));
        return least;
    }
    // Runs the control's UI loop until done() or the guard passed.
    template <class Done>
    bool pumpUntil(Done done, Clock::duration guard) {
        const auto until = Clock::now() + guard;
        while (!done()) {
            if (Clock::now() > until)
                return false;
            _loop.pumpOne(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    int _tiles;
    platform::HeadlessUiLoop _loop;
    std::unique_ptr<recsim::Simulator> _simulator;
    std::unique_ptr<velmora::VelmoraCtrl> _control;
    bool _ready = false;
};

constexpr const char* kDecodeWorkers = "Live Decoder";

std::uint64_t processCpuNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

// The processors this process may run on (taskset narrows them).
int processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

void live_pictures(benchmark::State& state) {
    const Source& source = kSources[state.range(0)];
    const bool paced = state.range(1) != 0;
    // Processors kept aside from the decode workers (0: the control's default count).
    const int spare = static_cast<int>(state.range(2));
    const int workers = spare > 0 ? std::max(1, processors() - spare) : 0;
    LiveRig rig(source.name, source.tiles, paced, paced, workers);
    if (!rig.ready()) {
        state.SkipWithError("the tiles did not start drawing");
        return;
    }
    // Every tile has passed its first key frame: steady state from here.
    rig.pumpUntil([&] { return rig.minimumPictures() >= 30; }, std::chrono::seconds(60));
    const auto allocationsBefore = bench::ThreadAllocations::now();
    const std::uint64_t picturesBefore = rig.totalPictures();
    const std::int64_t sentBefore = rig.sentPictures();
    const std::uint64_t perIteration = static_cast<std::uint64_t>(source.tiles) * 30;
    const bench::ThreadTimes mediaBefore = bench::threadTimes(kMediaThread);
    const bench::ThreadTimes workersBefore = bench::threadTimes(kDecodeWorkers);
    const std::uint64_t processBefore = processCpuNanoseconds();
    const auto started = Clock::now();
    for (auto _ : state) {
        const std::uint64_t goal = rig.totalPictures() + perIteration;
        if (!rig.pumpUntil([&] { return rig.totalPictures() >= goal; }, std::chrono::seconds(60))) {
            state.SkipWithError("the pictures stopped");
            return;
        }
    }
    const std::uint64_t pictures = rig.totalPictures() - picturesBefore;
    const auto sent = static_cast<double>(rig.sentPictures() - sentBefore);
    const bench::ThreadTimes mediaAfter = bench::threadTimes(kMediaThread);
    const bench::ThreadTimes workersAfter = bench::threadTimes(kDecodeWorkers);
    const double mediaCpu = static_cast<double>(mediaAfter.runNanoseconds - mediaBefore.runNanoseconds);
    const double mediaWait = static_cast<double>(mediaAfter.waitNanoseconds - mediaBefore.waitNanoseconds);
    const double workersCpu = static_cast<double>(workersAfter.runNanoseconds - workersBefore.runNanoseconds);
    const double workersWait =
        static_cast<double>(workersAfter.waitNanoseconds - workersBefore.waitNanoseconds);
    const double wall = std::chrono::duration<double, std::nano>(Clock::now() - started).count();
    const double processCpu = static_cast<double>(processCpuNanoseconds() - processBefore);
    const auto allocations = bench::ThreadAllocations::now().since(allocationsBefore, kMediaThread) +
                             bench::ThreadAllocations::now().since(allocationsBefore, kDecodeWorkers);
    const auto delays = rig.delays();
    state.SetItemsProcessed(static_cast<std::int64_t>(pictures));
    state.counters["allocs/picture"] = static_cast<double>(allocations) / static_cast<double>(pictures);
    // The media thread takes every frame and hands it to the decode workers, which decode and
    // draw: its shares of the wall clock tell whether it worked, waited for a processor (the
    // machine's load) or was blocked (the rest), the workers' processor time per picture what a
    // picture cost them.
    state.counters["media busy"] = mediaCpu / wall;
    state.counters["media runnable"] = mediaWait / wall;
    state.counters["cpu us/picture"] = (mediaCpu + workersCpu) / 1000.0 / static_cast<double>(pictures);
    const int workerCount = workers > 0 ? workers : velmora::LiveDecodeWorkers::defaultCount();
    state.counters["workers"] = workerCount;
    // Each worker's shares of the wall clock on a processor and waiting for one; the whole
    // process's (the recorders' simulator included) share of the processors it may run on.
    state.counters["workers busy"] = workersCpu / wall / workerCount;
    state.counters["workers runnable"] = workersWait / wall / workerCount;
    state.counters["cpu share"] = processCpu / (wall * processors());
    state.counters["drawn/sent"] = sent > 0 ? static_cast<double>(pictures) / sent : 0;
    state.counters["sent/s"] = sent / wall * 1e9;
    // Since Init, over every tile.
    state.counters["dropped"] = static_cast<double>(delays.dropped);
    state.counters["delay p50 ms"] = delays.p50;
    state.counters["delay p99 ms"] = delays.p99;
}
BENCHMARK(live_pictures)
    ->ArgNames({"src(0=CIF64,1=D1x16,2=D1x64)", "paced25", "spare"})
    ->Args({1, 0, 0})
    ->Args({0, 0, 0})
    ->Args({2, 0, 0})
    ->Args({2, 1, 0})
    // The workers' count chosen by measurement: one and two processors kept aside, beside the
    // default of none, against live_limit in the same run.
    ->Args({2, 0, 1})
    ->Args({2, 0, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

// Shows nothing: the control's headless view does the same.
class NoPresenter final : public screen::IPresenter {
public:
    void invalidate(const QRect& /*rect*/) override {}
};

// The stream as the simulator sends it to every camera ("T.I." "816x", each access unit as it
// is, all of them in order, as the recorders loop it): the peer decodes what the control
// decodes. Its first second alone is lighter (fewer bits per picture than the stream's mean).
struct LoadedStream {
    std::vector<std::unique_ptr<codec::testing::VideoFrame>> frames;
    // Where the simulator starts each of a recorder's cameras, by camera.
    std::vector<std::size_t> starts;
};

const LoadedStream& streamOf(const Source& source) {
    static LoadedStream loaded[std::size(kSources)];
    LoadedStream& result = loaded[&source - kSources];
    if (result.frames.empty()) {
        const auto stream = recsim::H264Stream::load(streamPath(source.name));
        for (std::size_t i = 0; i < stream->unitCount(); ++i) {
            const auto unit = stream->unitBytes(i);
            result.frames.push_back(std::make_unique<codec::testing::VideoFrame>(
                std::vector<std::uint8_t>(unit.begin(), unit.end()), stream->info().width,
                stream->info().height, stream->unit(i).key, "T.I.", "816x"));
        }
        const int perRecorder = source.tiles / 4;
        for (int camera = 0; camera < perRecorder; ++camera)
            result.starts.push_back(stream->startUnit(camera, perRecorder));
    }
    return result;
}

// Where tile's camera is in the stream at step i. Unspread, every tile decodes the same access
// unit one after the other, hot in the cache and in the branch predictors: an order no set of
// recorders sends. Spread, each tile starts where the simulator starts its camera (recorder
// tile / perRecorder, camera tile % perRecorder), so the peer decodes, tile by tile, the very
// access units the control is sent.
std::size_t spreadAt(const LoadedStream& stream, std::size_t i, int tile, bool spread) {
    const std::size_t count = stream.frames.size();
    if (!spread)
        return i % count;
    const std::size_t camera = static_cast<std::size_t>(tile) % stream.starts.size();
    return (i + stream.starts[camera]) % count;
}

// The screen decode_and_draw draws on: every tile connected, a video camera with a title.
std::unique_ptr<screen::Screen> peerScreen(screen::IPresenter& presenter, const Source& source) {
    const screen::Argb colours[7] = {0xFF000000, 0xFF000000, 0xFF000000, 0xFFFFFFFF,
                                     0xFF808080, 0xFFFFFF00, 0xFF00FF00};
    auto screen =
        std::make_unique<screen::Screen>(&presenter, kScreenSize, screen::makeScreenResources(colours),
                                         source.tiles, 0, layoutOf(source.tiles), 2);
    for (int tile = 0; tile < source.tiles; ++tile) {
        screen->setCameraStatus(2, tile);
        screen->setConnectionState(3, tile);
        screen->setCameraTitle(tile, QStringLiteral("CAM%1").arg(tile % 16 + 1));
    }
    return screen;
}

// Decodes the frame with the tile's decoder and draws it: the peer's work for one picture.
// lock guards the screen's drawing where several threads draw, as the control's screen mutex.
template <class Lock>
void peerPicture(codec::Dm816XVideoDecoder& decoder, screen::Screen& screen, const codec::MediaFrame& frame,
                 int tile, Lock& lock) {
    codec::VideoPlanes planes;
    if (!decoder.decodeVideo(frame, true, planes, {}))
        return;
    const int w = frame.width(), h = frame.height();
    const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const screen::YuvPlanes picture{{planes.y, luma}, {planes.u, luma / 4}, {planes.v, luma / 4}, w, h, w};
    const std::lock_guard held(lock);
    screen.setCameraTime(foundation::DateTime(2024, 5, 1, 10, 0, 0), tile);
    screen.drawCameraImage(tile, picture);
}

// No lock: one thread draws.
struct NoLock {
    void lock() {}
    void unlock() {}
};

void decode_and_draw(benchmark::State& state) {
    const Source& source = kSources[state.range(0)];
    const LoadedStream& stream = streamOf(source);
    const auto& frames = stream.frames;
    NoPresenter presenter;
    const auto screen = peerScreen(presenter, source);
    std::vector<std::unique_ptr<codec::Dm816XVideoDecoder>> decoders;
    for (int tile = 0; tile < source.tiles; ++tile) {
        decoders.push_back(std::make_unique<codec::Dm816XVideoDecoder>());
        decoders.back()->init();
    }
    NoLock lock;
    const auto allocationsBefore = bench::ThreadAllocations::now();
    const std::uint64_t cpuBefore = bench::callerCpuNanoseconds();
    const bool spread = state.range(1) != 0;
    const std::size_t count = frames.size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            for (int tile = 0; tile < source.tiles; ++tile)
                peerPicture(*decoders[static_cast<std::size_t>(tile)], *screen,
                            frames[spreadAt(stream, i, tile, spread)]->frame, tile, lock);
        }
    }
    const std::uint64_t cpu = bench::callerCpuNanoseconds() - cpuBefore;
    const auto allocations = bench::ThreadAllocations::now().since(allocationsBefore, "control_live");
    for (auto& decoder : decoders)
        decoder->cleanup();
    const std::int64_t pictures =
        state.iterations() * static_cast<std::int64_t>(frames.size()) * source.tiles;
    state.SetItemsProcessed(pictures);
    state.counters["allocs/picture"] = static_cast<double>(allocations) / static_cast<double>(pictures);
    state.counters["cpu us/picture"] = static_cast<double>(cpu) / 1000.0 / static_cast<double>(pictures);
}
BENCHMARK(decode_and_draw)
    ->ArgNames({"src(0=CIF64,1=D1x16,2=D1x64)", "spread"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

// The machine's own limit for the control's decode workers: as many threads of decode_and_draw
// spread 1 as the control has workers, each over its share of the tiles (tile % threads, as the
// workers share them), drawing on one screen under one mutex.
void decode_and_draw_threads(benchmark::State& state) {
    const Source& source = kSources[state.range(0)];
    const LoadedStream& stream = streamOf(source);
    const auto& frames = stream.frames;
    NoPresenter presenter;
    const auto screen = peerScreen(presenter, source);
    std::vector<std::unique_ptr<codec::Dm816XVideoDecoder>> decoders;
    for (int tile = 0; tile < source.tiles; ++tile) {
        decoders.push_back(std::make_unique<codec::Dm816XVideoDecoder>());
        decoders.back()->init();
    }
    const int threads = velmora::LiveDecodeWorkers::defaultCount();
    std::mutex lock;
    const std::size_t count = frames.size();
    for (auto _ : state) {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                for (std::size_t i = 0; i < count; ++i) {
                    for (int tile = t; tile < source.tiles; tile += threads)
                        peerPicture(*decoders[static_cast<std::size_t>(tile)], *screen,
                                    frames[spreadAt(stream, i, tile, true)]->frame, tile, lock);
                }
            });
        }
        for (auto& thread : running)
            thread.join();
    }
    for (auto& decoder : decoders)
        decoder->cleanup();
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count) * source.tiles);
    state.counters["threads"] = threads;
}
BENCHMARK(decode_and_draw_threads)
    ->ArgNames({"src(0=CIF64,1=D1x16,2=D1x64)"})
    ->Arg(1)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

// The machine's limit for the live view, written apart from the control: as many threads as
// processors the process may run on, each decoding its share of the tiles (tile % threads)
// with a bare libavcodec H.264 decoder of the tile's own (thread count 1, send/receive) and
// scaling every picture with libswscale (SWS_POINT) to a 240x135 BGRA tile, as fast as they go.
// Each tile starts where the simulator starts its camera, so the threads decode the access
// units the recorders send. "cpu share": the threads' processor time over the wall clock of
// them all; near 1 when the limit had its processors to itself.
class BareTile {
public:
    BareTile() : _context(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264))) {
        if (_context == nullptr)
            throw std::runtime_error("no H.264 decoder");
        _context->thread_count = 1;
        if (avcodec_open2(_context, nullptr, nullptr) < 0)
            throw std::runtime_error("the H.264 decoder did not open");
        _frame = av_frame_alloc();
        _packet = av_packet_alloc();
    }
    ~BareTile() {
        sws_freeContext(_scaler);
        av_packet_free(&_packet);
        av_frame_free(&_frame);
        avcodec_free_context(&_context);
    }
    BareTile(const BareTile&) = delete;
    BareTile& operator=(const BareTile&) = delete;

    // unit padded by AV_INPUT_BUFFER_PADDING_SIZE; true when a picture reached the tile.
    bool picture(std::span<const std::uint8_t> unit) {
        _packet->data = const_cast<std::uint8_t*>(unit.data());
        _packet->size = static_cast<int>(unit.size());
        if (avcodec_send_packet(_context, _packet) < 0)
            return false;
        bool shown = false;
        while (avcodec_receive_frame(_context, _frame) == 0) {
            _scaler = sws_getCachedContext(
                _scaler, _frame->width, _frame->height, static_cast<AVPixelFormat>(_frame->format),
                kTileWidth, kTileHeight, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
            std::uint8_t* planes[1] = {_tile.data()};
            const int strides[1] = {kTileWidth * 4};
            shown = _scaler != nullptr && sws_scale(_scaler, _frame->data, _frame->linesize, 0,
                                                    _frame->height, planes, strides) > 0;
            av_frame_unref(_frame);
        }
        return shown;
    }

private:
    static constexpr int kTileWidth = 240, kTileHeight = 135;
    AVCodecContext* _context;
    AVFrame* _frame = nullptr;
    AVPacket* _packet = nullptr;
    SwsContext* _scaler = nullptr;
    std::vector<std::uint8_t> _tile = std::vector<std::uint8_t>(kTileWidth * kTileHeight * 4);
};

std::uint64_t threadCpuNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

void live_limit(benchmark::State& state) {
    const Source& source = kSources[state.range(0)];
    const LoadedStream& stream = streamOf(source);
    std::vector<std::vector<std::uint8_t>> units;
    for (const auto& frame : stream.frames) {
        const std::uint8_t* data = frame->frame.data();
        units.emplace_back(data, data + frame->frame.payloadSize());
        units.back().resize(units.back().size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    const int threads = processors();
    std::vector<std::unique_ptr<BareTile>> tiles;
    for (int tile = 0; tile < source.tiles; ++tile)
        tiles.push_back(std::make_unique<BareTile>());
    const std::size_t count = units.size();
    std::atomic<std::uint64_t> shown{0}, cpu{0};
    const auto started = Clock::now();
    for (auto _ : state) {
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t) {
            running.emplace_back([&, t] {
                const std::uint64_t cpuBefore = threadCpuNanoseconds();
                std::uint64_t mine = 0;
                for (std::size_t i = 0; i < count; ++i) {
                    for (int tile = t; tile < source.tiles; tile += threads) {
                        const auto& unit = units[spreadAt(stream, i, tile, true)];
                        mine += tiles[static_cast<std::size_t>(tile)]->picture(
                            {unit.data(), unit.size() - AV_INPUT_BUFFER_PADDING_SIZE});
                    }
                }
                shown.fetch_add(mine);
                cpu.fetch_add(threadCpuNanoseconds() - cpuBefore);
            });
        }
        for (auto& thread : running)
            thread.join();
    }
    const double wall = std::chrono::duration<double, std::nano>(Clock::now() - started).count();
    state.SetItemsProcessed(static_cast<std::int64_t>(shown.load()));
    state.counters["threads"] = threads;
    state.counters["cpu share"] = static_cast<double>(cpu.load()) / (wall * threads);
    state.counters["cpu us/picture"] = static_cast<double>(cpu.load()) / 1000.0 /
                                       static_cast<double>(std::max<std::uint64_t>(1, shown.load()));
}
BENCHMARK(live_limit)
    ->ArgNames({"src(0=CIF64,1=D1x16,2=D1x64)"})
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

// The control's own path without the network: the frames decode_and_draw uses, handed to
// onVideoFrame from one thread as the media dispatcher would (four sites of tiles / 4 cameras,
// 30 frames a second of media time). Beside decode_and_draw it shows what the control's tables,
// gates, pacing and locks add to a picture; beside live_pictures what the delivery adds.
void control_path(benchmark::State& state) {
    const Source& source = kSources[state.range(0)];
    const LoadedStream& stream = streamOf(source);
    platform::HeadlessUiLoop loop;
    velmora::VelmoraCtrl control(std::make_unique<velmora::HeadlessControlServices>(loop, kScreenSize));
    control.setMaxCameraCount(static_cast<std::int16_t>(source.tiles));
    control.setLayout(layoutOf(source.tiles));
    if (!control.Init(2)) {
        state.SkipWithError("Init failed");
        return;
    }
    const int perSite = source.tiles / 4;
    control.InitLiveCamera();
    for (int n = 0; n < source.tiles; ++n)
        control.SetLiveCamera(static_cast<std::int16_t>(n), "rec" + std::to_string(n / perSite), "127.0.0.1",
                              static_cast<std::int16_t>(9000 + n / perSite), "admin", "",
                              static_cast<std::int16_t>(n % perSite), "", 0);
    for (int site = 0; site < 4; ++site) {
        control.liveTable().setHandle(site, site + 1);
        loop.post(network::kLiveLoggedIn, site + 1, 0);
    }
    control.pumpUntil([&] { return loop.pending() == 0; }, 0);
    // The recorders' camera information shows each camera as a video one.
    for (int n = 0; n < source.tiles; ++n)
        control.screen()->setCameraStatus(2, n);
    std::vector<codec::MediaFrame> sent;
    for (const auto& videoFrame : stream.frames) {
        sent.push_back(videoFrame->frame);
        sent.back().setTimescale(90000);
        // The recorders' still clock, as live_pictures and decode_and_draw show it.
        sent.back().setDateTime(foundation::DateTime(2024, 5, 1, 10, 0, 0));
    }
    std::uint64_t timestamp = 0;
    const auto allocationsBefore = bench::ThreadAllocations::now();
    std::uint64_t picturesBefore = 0;
    for (int n = 0; n < source.tiles; ++n)
        picturesBefore += control.livePictures(n);
    const std::uint64_t cpuBefore = bench::callerCpuNanoseconds();
    const bool spread = state.range(1) != 0;
    const std::size_t count = sent.size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < count; ++i) {
            for (int camera = 0; camera < perSite; ++camera) {
                for (int site = 0; site < 4; ++site) {
                    const int tile = site * perSite + camera;
                    auto& frame = sent[spreadAt(stream, i, tile, spread)];
                    frame.setTimestamp(timestamp);
                    frame.setChannelMask(foundation::BitMask32(1u << camera));
                    control.live().onVideoFrame(site + 1, frame);
                }
            }
            // The decode workers take a round at a time: handing faster than they decode would
            // only drop pictures to stay live.
            while (!control.liveDecodeIdle())
                std::this_thread::yield();
            timestamp += 3000;
        }
    }
    std::uint64_t pictures = 0;
    for (int n = 0; n < source.tiles; ++n)
        pictures += control.livePictures(n);
    pictures -= picturesBefore;
    // The caller's time only: the workers decode (see live_pictures for theirs).
    const std::uint64_t cpu = bench::callerCpuNanoseconds() - cpuBefore;
    const auto allocations = bench::ThreadAllocations::now().since(allocationsBefore, "control_live") +
                             bench::ThreadAllocations::now().since(allocationsBefore, kDecodeWorkers);
    state.SetItemsProcessed(static_cast<std::int64_t>(pictures));
    state.counters["allocs/picture"] = static_cast<double>(allocations) / static_cast<double>(pictures);
    state.counters["cpu us/picture"] = static_cast<double>(cpu) / 1000.0 / static_cast<double>(pictures);
    control.Cleanup();
}
BENCHMARK(control_path)
    ->ArgNames({"src(0=CIF64,1=D1x16)", "spread"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

// A control of 64 tiles, each the camera of a session of its own (handles 1 to 64), without
// recorders: the notices come from the benchmark as the live client would post them.
std::unique_ptr<velmora::VelmoraCtrl> sixtyFourSessions(platform::HeadlessUiLoop& loop) {
    auto control = std::make_unique<velmora::VelmoraCtrl>(
        std::make_unique<velmora::HeadlessControlServices>(loop, kScreenSize));
    control->setMaxCameraCount(64);
    control->setLayout(velmora::vlmLayout64);
    if (!control->Init(2))
        return nullptr;
    control->InitLiveCamera();
    for (int n = 0; n < 64; ++n) {
        control->SetLiveCamera(static_cast<std::int16_t>(n), "site" + std::to_string(n), "127.0.0.1", 9000,
                               "admin", "", 0, "", 0);
        control->liveTable().setHandle(n, n + 1);
    }
    return control;
}

void notices(benchmark::State& state) {
    platform::HeadlessUiLoop loop;
    auto control = sixtyFourSessions(loop);
    if (!control) {
        state.SkipWithError("Init failed");
        return;
    }
    constexpr int kBatch = 1024;
    std::int64_t handled = 0;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < kBatch; ++i) {
            const int handle = i % 64 + 1;
            if ((i / 64) % 2 == 0) {
                auto status = std::make_unique<network::CameraByteInfo>(3);
                status->camera = 0;
                status->value = static_cast<std::int8_t>((round + i / 128) % 2 == 0 ? 3 : 1);
                loop.post(network::kLiveCameraInfo, handle, 0,
                          platform::makePayload(std::unique_ptr<network::ICameraInfo>(std::move(status))));
            } else {
                auto motion = std::make_unique<network::MaskEventInfo>(2);
                motion->first = 1;
                motion->mask = foundation::BitMask32(1u << (i % 16));
                loop.post(network::kLiveEvent, handle, 0,
                          platform::makePayload(std::unique_ptr<network::INetEventInfo>(std::move(motion))));
            }
        }
        ++round;
        state.ResumeTiming();
        control->pumpUntil([&] { return loop.pending() == 0; }, 0);
        handled += kBatch;
    }
    state.SetItemsProcessed(handled);
    // Every session's motion group holds the last notice's count: the notices were handled.
    for (int handle = 1; handle <= 64; ++handle) {
        if (control->liveTable().getStatusByHandle(handle).motion.count != 1) {
            state.SkipWithError("a motion notice was not handled");
            break;
        }
    }
    control->Cleanup();
}
BENCHMARK(notices)->Unit(benchmark::kMicrosecond)->UseRealTime();

void connect_stall(benchmark::State& state) {
    platform::HeadlessUiLoop loop;
    auto control = std::make_unique<velmora::VelmoraCtrl>(
        std::make_unique<velmora::HeadlessControlServices>(loop, kScreenSize));
    control->setMaxCameraCount(4);
    control->setLayout(velmora::vlmLayout4);
    if (!control->Init(2)) {
        state.SkipWithError("Init failed");
        return;
    }
    constexpr int kHandle = 7;
    control->InitLiveCamera();
    for (int n = 0; n < 4; ++n)
        control->SetLiveCamera(static_cast<std::int16_t>(n), "site", "127.0.0.1", 9000, "admin", "",
                               static_cast<std::int16_t>(n), "", 0);
    control->liveTable().setHandle(0, kHandle);
    loop.post(network::kLiveLoggedIn, kHandle, 0);
    control->pumpUntil([&] { return loop.pending() == 0; }, 0);

    // 5 fps pictures, each marked a key frame so that a reset tile draws the next one.
    std::vector<std::unique_ptr<codec::testing::VideoFrame>> frames;
    const auto stream = recsim::H264Stream::load(streamPath("cam352"));
    for (std::size_t i = 0; i < 30 && i < stream->unitCount(); ++i) {
        const auto unit = stream->unitBytes(i);
        frames.push_back(std::make_unique<codec::testing::VideoFrame>(
            std::vector<std::uint8_t>(unit.begin(), unit.end()), stream->info().width, stream->info().height,
            true, "T.I.", "816x"));
        frames.back()->frame.setTimescale(1000);
    }
    std::atomic<bool> stop{false};
    std::thread media([&] {
        std::uint64_t timestamp = 0;
        for (std::size_t i = 0; !stop.load(); ++i, timestamp += 200) {
            auto& frame = frames[i % frames.size()]->frame;
            frame.setTimestamp(timestamp);
            for (int camera = 0; camera < 4; ++camera) {
                frame.setChannelMask(foundation::BitMask32(1u << camera));
                control->live().onVideoFrame(kHandle, frame);
            }
        }
    });
    const bool swap = state.range(0) != 0;
    control->setDragDroppable(true);
    const QPoint first = control->screen()->tile(0).rect().center();
    const QPoint second = control->screen()->tile(1).rect().center();
    double longest = 0, sum = 0;
    int notices = 0;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(37));
        const auto start = Clock::now();
        if (swap) {
            // The user drags tile 0 onto tile 1: both tiles' states reset, the tables swap.
            control->onLButtonDown(first);
            control->onMouseMove(second);
            control->onMouseMove(second);
            control->onLButtonUp(second);
        } else {
            loop.post(network::kLiveLoggedIn, kHandle, 0);
            control->pumpUntil([&] { return loop.pending() == 0; }, 0);
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        longest = std::max(longest, ms);
        sum += ms;
        ++notices;
        state.SetIterationTime(ms / 1000.0);
    }
    stop.store(true);
    media.join();
    state.counters["longest ms"] = longest;
    state.counters["mean ms"] = notices > 0 ? sum / notices : 0;
    control->Cleanup();
}
BENCHMARK(connect_stall)
    ->ArgNames({"what(0=connect,1=swap)"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(100);

void resident_memory(benchmark::State& state) {
    for (auto _ : state) {
        LiveRig rig("cam352", 64, true);
        if (!rig.ready()) {
            state.SkipWithError("the tiles did not start drawing");
            return;
        }
        const auto started = Clock::now();
        rig.pumpUntil([&] { return Clock::now() - started >= std::chrono::seconds(10); },
                      std::chrono::hours(1));
        const long at10 = bench::residentKiB();
        const std::uint64_t pictures10 = rig.totalPictures();
        rig.pumpUntil([&] { return Clock::now() - started >= std::chrono::seconds(60); },
                      std::chrono::hours(1));
        const long at60 = bench::residentKiB();
        state.counters["RSS 10s MiB"] = at10 / 1024.0;
        state.counters["RSS 60s MiB"] = at60 / 1024.0;
        state.counters["grown MiB"] = (at60 - at10) / 1024.0;
        state.counters["pictures/s"] = static_cast<double>(rig.totalPictures() - pictures10) / 50.0;
    }
}
BENCHMARK(resident_memory)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

int smoke() {
    LiveRig rig("cam352", 16, false);
    if (!rig.ready() ||
        !rig.pumpUntil([&] { return rig.minimumPictures() >= 5; }, std::chrono::seconds(120))) {
        std::fprintf(stderr, "smoke: not every tile drew\n");
        return 1;
    }
    std::printf("smoke: 16 tiles drew %llu pictures\n", static_cast<unsigned long long>(rig.totalPictures()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::runOffscreenBench(argc, argv, smoke);
}
