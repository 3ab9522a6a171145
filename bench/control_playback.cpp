// Playback through the screen control, beside its peers in the same run:
//  - pictures/s of a play of 4 D1 cameras (cam704) from recsim unpaced through the control's
//    remote client, decoders and an offscreen screen of 4 tiles, against the remote client with
//    a null listener (as bench/network_playback_stream) and against decoding and drawing the
//    same frames on the same kind of screen. Bar: the control >= 0.9 x the slower peer.
//  - GetLocalStorageInfo over 100 small containers against opening and closing the same
//    containers look-only in a loop. Bar: the listing >= 0.8 x the loop's rate.
//  - 1,000-element PlaybackEventListReceived arrays built and released per second, with the
//    data objects alive back to where they were.
//
//   control_playback [--seconds S] [--containers N] [--smoke]
//
// --smoke runs every part briefly and checks only that it works (for CTest); no bars.
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/CountingControlServices.h"
#include "bench/support/Rounds.h"
#include "bench/support/ThreadCpu.h"
#include "codec/CodecAdapter.h"
#include "control/DataObjects.h"
#include "control/HeadlessControl.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "foundation/Buffer.h"
#include "foundation/thread/Mutex.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "network/protocol/playback/RemotePlaybackClient.h"
#include "network/session/SelectDispatcher.h"
#include "platform/HeadlessUiLoop.h"
#include "screen/BuiltinImages.h"
#include "screen/Presenter.h"
#include "screen/Screen.h"
#include "storage/FileStorage.h"
#include "storage/Storage.h"
#include "tools/recsim/H264Stream.h"
#include "tools/recsim/Simulator.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using foundation::BitMask32;
using foundation::DateTime;
using namespace std::chrono_literals;

constexpr const char* kStorage = "BENCH";
constexpr int kCameras = 4;

using bench::BenchFailure;
using bench::median;
using bench::secondsSince;

// Four cameras recorded side by side for an hour of the D1 stream.
std::shared_ptr<const recsim::Recordings> fourCameras(std::shared_ptr<const recsim::H264Stream> stream) {
    auto recordings = std::make_shared<recsim::Recordings>();
    recsim::Storage storage;
    storage.name = kStorage;
    for (int c = 0; c < kCameras; ++c) {
        recsim::Section section;
        section.id = static_cast<std::uint32_t>(c + 1);
        section.camera = c;
        section.from = recsim::microTime(2013, 5, 1, 10);
        section.to = recsim::microTime(2013, 5, 1, 11);
        section.fps = 30;
        section.stream = stream;
        section.streamName = "cam704";
        storage.sections.push_back(std::move(section));
    }
    recordings->storages.push_back(std::move(storage));
    recordings->check();
    return recordings;
}

recsim::SimulatorOptions simulatorOptions(std::shared_ptr<const recsim::Recordings> recordings) {
    recsim::SimulatorOptions options;
    recsim::PlaybackOptions playback;
    playback.recordings = std::move(recordings);
    playback.pace = 0;
    options.playback.emplace(std::move(playback));
    return options;
}

velmora::OleDate oleDate(int hour, int minute, int second) {
    return velmora::toOleDate(DateTime(2013, 5, 1, hour, minute, second)).value();
}

// ---------------------------------------------------------------- the control

struct ControlRig {
    platform::HeadlessUiLoop loop;
    bench::PlaybackSink sink;
    std::atomic<std::int64_t> pictures{0};
    std::unique_ptr<velmora::VelmoraCtrl> control;

    ControlRig(int cameras, std::int32_t layout) {
        control =
            std::make_unique<velmora::VelmoraCtrl>(std::make_unique<bench::BenchServices>(loop, pictures));
        control->advise(&sink);
        control->setMaxCameraCount(static_cast<std::int16_t>(cameras));
        control->setLayout(layout);
        if (!control->Init(2))
            throw BenchFailure("Init");
    }
    ~ControlRig() { control->Cleanup(); }
    template <class Done>
    void pumpUntil(Done&& done, const char* what, std::chrono::seconds timeout = 300s) {
        if (!control->pumpUntil(done,
                                static_cast<std::uint32_t>(
                                    std::chrono::duration_cast<std::chrono::milliseconds>(timeout).count())))
            throw BenchFailure(std::string("timed out waiting for ") + what);
    }
};

// Pictures decoded per second in a play of `seconds` of the four cameras through the control;
// sent: the frames the recorder sent at their position; cpuUs: the media threads' processor
// time per picture.
double controlPicturesPerSecond(recsim::Simulator& simulator, int seconds, std::int64_t& sent,
                                std::int64_t& pictures, double& cpuUs) {
    ControlRig rig(kCameras, velmora::vlmLayout4);
    auto& c = *rig.control;
    c.InitPlaybackCamera();
    for (std::int16_t n = 0; n < kCameras; ++n)
        c.SetPlaybackCamera(n, "bench", "127.0.0.1", static_cast<std::int16_t>(simulator.playbackPort(0)),
                            std::string(recsim::kDefaultUser), std::string(recsim::kDefaultPassword), n, "",
                            0);
    c.ConnectPlayback();
    rig.pumpUntil([&] { return rig.sink.connected > 0; }, "the connection");
    c.RequestStorageChange(kStorage);
    rig.pumpUntil([&] { return rig.sink.storageChanged > 0; }, "the storage");
    const auto streamsBefore = simulator.playbackStreams(0).size();
    const bench::ThreadTimes mediaBefore = bench::threadTimes("PlaybackClient::MediaDispatcher");
    const auto start = Clock::now();
    // The fastest play: the control holds pictures to their time at the play's speed.
    c.Play(0, velmora::vlmPlayTypePlay, oleDate(10, 0, 0), oleDate(10, seconds / 60, seconds % 60),
           velmora::vlmPlayDirectionForward, 64);
    rig.pumpUntil([&] { return rig.sink.paused > 0; }, "the end of the play");
    const double elapsed = secondsSince(start);
    const bench::ThreadTimes mediaAfter = bench::threadTimes("PlaybackClient::MediaDispatcher");
    if (rig.sink.lastReason != velmora::vlmPlayStopReasonEndOfRequest)
        throw BenchFailure("the play did not end with the end of the request");
    const auto streams = simulator.playbackStreams(0);
    if (streams.size() <= streamsBefore)
        throw BenchFailure("the recorder ran no stream");
    sent = streams.back().frames - streams.back().leadInFrames;
    pictures = rig.pictures.load();
    cpuUs = static_cast<double>(mediaAfter.runNanoseconds - mediaBefore.runNanoseconds) / 1000.0 /
            static_cast<double>(std::max<std::int64_t>(pictures, 1));
    c.DisconnectPlaybackAll(true, 60000);
    return static_cast<double>(pictures) / elapsed;
}

// ---------------------------------------------------------------- the client alone

// Counts the played frames and keeps a copy of the first ones (header and payload).
class CapturingListener final : public network::IPlaybackListener {
public:
    explicit CapturingListener(std::size_t keep) : _keep(keep) {}
    void sectionListReceived(int, BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    void videoReceived(int, bool positionFrame, int, const codec::MediaFrame& frame) override {
        if (positionFrame && kept.size() < _keep) {
            std::vector<std::uint8_t> bytes(codec::MediaFrame::kHeaderSize + frame.payloadSize());
            foundation::Buffer header(bytes.data(), codec::MediaFrame::kHeaderSize);
            frame.writeHeader(header);
            std::memcpy(bytes.data() + codec::MediaFrame::kHeaderSize, frame.data(), frame.payloadSize());
            kept.push_back(std::move(bytes));
        }
        frames.fetch_add(positionFrame ? 1 : 0, std::memory_order_release);
    }
    void textInReceived(int, const codec::TextInFrame&) override {}
    void playbackStopped(int, int reason) override {
        lastStop = reason;
        stops.fetch_add(1, std::memory_order_release);
    }
    void playStarted(int, int) override {}
    void channelMaskChanged(int, BitMask32) override {}

    std::atomic<std::int64_t> frames{0};
    std::atomic<int> stops{0}, lastStop{-1};
    std::vector<std::vector<std::uint8_t>> kept;

private:
    std::size_t _keep;
};

struct ClientMessages final : platform::IUiMessageHandler {
    bool connected = false, storageChanged = false;
    void handleMessage(platform::UiMessage& message) override {
        connected = connected || message.id == network::kPlaybackConnected;
        storageChanged = storageChanged || message.id == network::kPlaybackStorageChanged;
    }
};

double clientFramesPerSecond(recsim::Simulator& simulator, int seconds, CapturingListener& listener) {
    network::SelectDispatcher dispatcher(1, 0, "Playback Dispatcher", 1);
    network::RemotePlaybackClient client(dispatcher);
    platform::HeadlessUiLoop window;
    ClientMessages messages;
    window.setHandler(&messages);
    client.start(&listener, window);
    const auto pump = [&](auto&& done, const char* what) {
        const auto deadline = Clock::now() + 300s;
        while (!done()) {
            if (Clock::now() > deadline)
                throw BenchFailure(std::string("timed out waiting for ") + what);
            window.pumpOne(1ms);
        }
    };
    if (client.open("127.0.0.1", simulator.playbackPort(0), std::string(recsim::kDefaultUser),
                    std::string(recsim::kDefaultPassword)) < 0)
        throw BenchFailure("no session");
    pump([&] { return messages.connected; }, "the login");
    client.changeStorage(kStorage);
    pump([&] { return messages.storageChanged; }, "the storage");
    network::PlayRequest request;
    request.interval = foundation::Interval(DateTime(2013, 5, 1, 10, 0, 0),
                                            DateTime(2013, 5, 1, 10, seconds / 60, seconds % 60));
    request.channelMask = BitMask32(0xF);
    request.argument = 64;
    request.option = 3;
    const auto start = Clock::now();
    client.machine().requestPlay(request);
    pump([&] { return listener.stops.load() > 0; }, "the end of the play");
    const double elapsed = secondsSince(start);
    client.stop();
    return static_cast<double>(listener.frames.load()) / elapsed;
}

// ---------------------------------------------------------------- decoding and drawing alone

class NoPresenter final : public screen::IPresenter {
public:
    void invalidate(const QRect&) override {}
};

// Each kept frame decoded by its tile's own adapter and, with draw, drawn on a screen of 4 tiles
// shown as connected video tiles, as the control's are during a play; pictures/s over `rounds`
// passes, and in cpuUs the thread's processor time per picture.
double decodeAndDrawPerSecond(const std::vector<std::vector<std::uint8_t>>& kept, int rounds, bool draw,
                              double& cpuUs) {
    NoPresenter presenter;
    screen::PaintableResources resources;
    for (std::uint32_t i = 0; i < 7; ++i)
        resources.setColour(i, 0xFF000000);
    resources.setColour(7, screen::imageKey);
    resources.setImage(9, screen::makePtzIcon());
    auto screen =
        std::make_unique<screen::Screen>(&presenter, QSize(1280, 960), resources, kCameras, 0, 1, 2);
    // The control's screen mutex, which its playback path holds around a picture's drawing.
    foundation::Mutex screenMutex;
    // A tile of another status or not connected draws no picture at all.
    for (int n = 0; n < kCameras; ++n) {
        screen->setCameraStatus(2, n);
        screen->setConnectionState(3, n);
    }
    std::vector<std::unique_ptr<codec::CodecAdapter>> adapters;
    for (int n = 0; n < kCameras; ++n)
        adapters.push_back(std::make_unique<codec::CodecAdapter>());
    std::int64_t pictures = 0;
    const std::uint64_t cpuBefore = bench::callerCpuNanoseconds();
    const auto start = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const auto& bytes : kept) {
            foundation::Buffer header(const_cast<std::uint8_t*>(bytes.data()),
                                      codec::MediaFrame::kHeaderSize);
            codec::MediaFrame frame;
            frame.readAt(header, 0);
            if (!frame.setData(std::span<const std::uint8_t>(bytes).subspan(codec::MediaFrame::kHeaderSize)))
                continue;
            const int n = frame.channel();
            if (n < 0 || n >= kCameras)
                continue;
            codec::CodecInfo info;
            if (!frame.codecInfo(info))
                continue;
            codec::IVideoDecoder* decoder = adapters[static_cast<std::size_t>(n)]->getVideoDecoder(info);
            codec::VideoPlanes planes;
            if (decoder == nullptr || !decoder->decodeVideo(frame, true, planes, {}))
                continue;
            if (!draw) {
                ++pictures;
                continue;
            }
            const int w = frame.width(), h = frame.height();
            const std::size_t luma = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
            const screen::YuvPlanes picture{
                {planes.y, luma}, {planes.u, luma / 4}, {planes.v, luma / 4}, w, h, w};
            const foundation::MutexLock lock(screenMutex);
            screen->setCameraTime(frame.dateTime(), n);
            screen->drawCameraImage(n, picture);
            ++pictures;
        }
    }
    const double elapsed = secondsSince(start);
    cpuUs = static_cast<double>(bench::callerCpuNanoseconds() - cpuBefore) / 1000.0 /
            static_cast<double>(std::max<std::int64_t>(pictures, 1));
    return static_cast<double>(pictures) / elapsed;
}

// ---------------------------------------------------------------- local storage listings

// Seconds per listing and per open-and-close loop over the same containers, medians of rounds
// that take turns, so that both see the same load.
void listingAndLoop(velmora::VelmoraCtrl& control, const fs::path& folder,
                    const std::vector<std::string>& paths, int rounds, double& listing, double& loop) {
    std::vector<double> listings, loops;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        const velmora::Variant listed = control.GetLocalStorageInfo((folder / "*.strg").string());
        listings.push_back(secondsSince(start));
        if (listed.arrayPointer() == nullptr || listed.arrayPointer()->size() != paths.size())
            throw BenchFailure("the listing did not find every container");
        start = Clock::now();
        for (const auto& path : paths) {
            storage::FileStorage container;
            if (!container.open(path, storage::StorageAccess::ReadOnly, 0))
                throw BenchFailure("a container did not open");
            container.close(false);
        }
        loops.push_back(secondsSince(start));
    }
    listing = median(listings);
    loop = median(loops);
}

// ---------------------------------------------------------------- event lists

double eventListsPerSecond(ControlRig& rig, int lists, std::size_t& aliveBefore, std::size_t& aliveAfter) {
    aliveBefore = velmora::ComObject::liveObjects();
    const auto start = Clock::now();
    for (int i = 0; i < lists; ++i) {
        auto list = std::make_unique<network::EventList>();
        list->items.resize(1000);
        for (std::size_t k = 0; k < list->items.size(); ++k) {
            auto& item = list->items[k];
            item.type = 1;
            item.channelMask = BitMask32(1u << (k % 32));
            item.time = DateTime(2013, 5, 1, 10, static_cast<int>(k / 60 % 60), static_cast<int>(k % 60));
            item.position = network::MediaPosition{1, static_cast<std::uint32_t>(k + 1), 0};
        }
        rig.loop.post(network::kPlaybackEventList, 0, 0, platform::makePayload(std::move(list)));
        rig.pumpUntil([&] { return rig.sink.eventLists > i; }, "the event list");
    }
    const double rate = lists / secondsSince(start);
    aliveAfter = velmora::ComObject::liveObjects();
    return rate;
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    int seconds = 60;
    int containers = 100;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::clamp(std::atoi(argv[++i]), 2, 3599);
        } else if (std::strcmp(argv[i], "--containers") == 0 && i + 1 < argc) {
            containers = std::clamp(std::atoi(argv[++i]), 1, 1000);
        } else {
            std::fprintf(stderr, "usage: control_playback [--seconds S] [--containers N] [--smoke]\n");
            return 2;
        }
    }
    if (smoke) {
        seconds = 2;
        containers = 3;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    QGuiApplication application(argc, argv);
    // Scratch containers go beside the bench, in the build tree, never to /tmp.
    const fs::path folder = fs::current_path() / ("control_playback." + std::to_string(::getpid()));
    int failed = 0;
    try {
        const std::string fixtures = TORVO_FIXTURES_DIR;
        recsim::Simulator simulator(
            simulatorOptions(fourCameras(recsim::H264Stream::load(fixtures + "/cam704.264"))));
        simulator.start();

        // The client alone first, keeping frames for the decode-and-draw peer; then the control
        // and that peer take turns, so that both see the same load, and the medians are compared.
        // Every camera's whole stream loop (300 frames each): the peer decodes what the control
        // decodes, not only the stream's lighter first seconds.
        CapturingListener listener(smoke ? 40 : 1200);
        const double client = clientFramesPerSecond(simulator, seconds, listener);
        std::int64_t sent = 0, pictures = 0;
        std::vector<double> controls, draws, decodes, controlCpu, drawCpu;
        for (int turn = 0; turn < (smoke ? 1 : 3); ++turn) {
            double cpu = 0;
            controls.push_back(controlPicturesPerSecond(simulator, seconds, sent, pictures, cpu));
            controlCpu.push_back(cpu);
            draws.push_back(decodeAndDrawPerSecond(listener.kept, smoke ? 1 : 2, true, cpu));
            drawCpu.push_back(cpu);
            decodes.push_back(decodeAndDrawPerSecond(listener.kept, smoke ? 1 : 2, false, cpu));
        }
        simulator.stop();
        const double control = median(controls);
        const double drawn = median(draws);
        const double slower = std::min(client, drawn);
        std::printf("playback, 4 D1 cameras, %d s of recording (%lld frames sent, %lld decoded and drawn)\n",
                    seconds, static_cast<long long>(sent), static_cast<long long>(pictures));
        std::printf("  through the control      %9.1f pictures/s (median of %zu)\n", control,
                    controls.size());
        std::printf("  client, null listener    %9.1f frames/s\n", client);
        std::printf("  decode and draw          %9.1f pictures/s (median of %zu)\n", drawn, draws.size());
        std::printf("  decode only (no bar)     %9.1f pictures/s (median of %zu)\n", median(decodes),
                    decodes.size());
        std::printf("  control / slower peer    %9.2f (bar 0.90)\n", control / slower);
        // Processor time per picture moves far less with a shared machine's load than the rates.
        std::printf(
            "  cpu us/picture           %9.1f control's media thread, %.1f decode and draw (medians)\n",
            median(controlCpu), median(drawCpu));
        if (pictures <= 0 || pictures > sent || listener.frames.load() <= 0)
            throw BenchFailure("nothing played");
        if (!smoke && control < 0.9 * slower)
            ++failed;

        fs::create_directories(folder);
        std::vector<std::string> paths;
        for (int i = 0; i < containers; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "c%03d.strg", i);
            fs::copy_file(fixtures + "/strg-backup.strg", folder / name);
            paths.push_back((folder / name).string());
        }
        ControlRig rig(4, velmora::vlmLayout4);
        double listing = 0, loop = 0;
        listingAndLoop(*rig.control, folder, paths, smoke ? 1 : 9, listing, loop);
        std::printf("GetLocalStorageInfo over %d containers (medians)\n", containers);
        std::printf("  listing                  %9.2f ms\n", 1000.0 * listing);
        std::printf("  open and close look-only %9.2f ms\n", 1000.0 * loop);
        std::printf("  listing / loop rate      %9.2f (bar 0.80)\n", loop / listing);
        if (!smoke && loop / listing < 0.8)
            ++failed;

        std::size_t before = 0, after = 0;
        const double lists = eventListsPerSecond(rig, smoke ? 2 : 50, before, after);
        std::printf("PlaybackEventListReceived, 1,000 events\n");
        std::printf("  arrays built and released %8.1f /s\n", lists);
        std::printf("  data objects alive        %zu before, %zu after\n", before, after);
        if (after != before)
            ++failed;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "control_playback: %s\n", e.what());
        failed = 1;
    }
    fs::remove_all(folder);
    return failed == 0 ? 0 : 1;
}
