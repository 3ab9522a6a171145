// Local playback through the screen control, beside the local playback client alone in the same
// run: a container of about 1 GiB (512 KiB pages) recorded here by `strgtool record --h264` from
// the cam704 fixture (16 cameras of D1 H.264 at the stream's 30 fps, key frames at its IDRs, the
// codec codes a recorder sends), so that every frame the control takes is one its decoders can
// decode. Then, in turns over the first S seconds of the recording:
//  - the control: 16 tiles of an offscreen 1280x960 screen, the local client opened on the
//    container's path (port 0), a forward play at speed 1 (a faster speed reads only key
//    frames); pictures its tiles' decoders gave per second;
//  - the LocalPlaybackClient with a listener that only counts (as bench/network_local_playback
//    measures it, on this container): frames/s.
// Report only; no bar.
//
//   control_local_playback [--seconds S] [--smoke]
//
// --smoke records a few MiB of 4 cameras and checks only that both plays run (for CTest).
#include <QGuiApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/CountingControlServices.h"
#include "bench/support/Rounds.h"
#include "bench/support/ScratchFolder.h"
#include "codec/CodecAdapter.h"
#include "control/HeadlessControl.h"
#include "control/VelmoraCtrl.h"
#include "control/automation/OleDate.h"
#include "foundation/Formatable.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/playback/LocalPlaybackClient.h"
#include "platform/HeadlessUiLoop.h"
#include "storage/FileStorage.h"
#include "tools/recsim/H264Stream.h"

namespace {

using Clock = std::chrono::steady_clock;
using foundation::BitMask32;
using namespace std::chrono_literals;

using bench::BenchFailure;
using bench::median;
using bench::secondsSince;

std::string textOf(const foundation::DateTime& time) {
    foundation::FormatableBuffer<64> text;
    return time.formatTo(text);
}

struct Recorded {
    std::string path;
    foundation::Interval interval;
    std::uint32_t section = 0;
    std::uint64_t payloadBytes = 0;
};

// strgtool records the stream's access units looped per camera; its frame count covers video,
// one audio frame per camera and second and one text-in line a second, so the count that gives
// `bytes` of video follows from the stream's average unit.
Recorded recordContainer(const std::string& folder, const std::string& stream, int cameras,
                         std::uint64_t bytes) {
    const auto h264 = recsim::H264Stream::load(stream);
    std::uint64_t streamBytes = 0;
    for (std::size_t i = 0; i < h264->unitCount(); ++i)
        streamBytes += h264->unitBytes(i).size();
    const double unit = static_cast<double>(streamBytes) / static_cast<double>(h264->unitCount());
    const int fps = std::max(1, h264->info().rateNumerator / std::max(1, h264->info().rateDenominator));
    const double seconds = static_cast<double>(bytes) / (unit * cameras * fps);
    const auto frames = static_cast<std::uint64_t>(seconds * (cameras * (fps + 1) + 1));

    Recorded recorded;
    recorded.path = folder + "/local.strg";
    const std::string command = std::string("'") + TORVO_STRGTOOL + "' record --container '" + recorded.path +
                                "' --size " + std::to_string(std::uint64_t{2} << 30) +
                                " --page-size 524288 --cameras " + std::to_string(cameras) + " --frames " +
                                std::to_string(frames) + " --h264 '" + stream + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw BenchFailure("cannot run strgtool");
    char line[512];
    while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
        unsigned long long written = 0, payload = 0;
        if (std::sscanf(line, "recorded %llu frames (%llu payload bytes", &written, &payload) == 2) {
            recorded.payloadBytes = payload;
        }
    }
    if (::pclose(pipe.release()) != 0 || recorded.payloadBytes == 0)
        throw BenchFailure("strgtool did not record the container");
    storage::FileStorage container;
    if (!container.open(recorded.path, storage::StorageAccess::ReadOnly, 0) ||
        !container.recordedInterval(recorded.interval))
        throw BenchFailure("the recorded container does not open");
    recorded.section = container.recordingSectionId();
    container.close(false);
    return recorded;
}

// ---------------------------------------------------------------- the control

velmora::OleDate oleDate(const foundation::DateTime& time) {
    const auto date = velmora::toOleDate(time);
    if (!date)
        throw BenchFailure("a play time the control cannot take");
    return *date;
}

// Pictures decoded per second in a forward play of the interval through the control, a tile a
// camera.
double controlPicturesPerSecond(const Recorded& recorded, int cameras, const foundation::Interval& interval,
                                std::int64_t& pictures) {
    platform::HeadlessUiLoop loop;
    bench::PlaybackSink sink;
    std::atomic<std::int64_t> decoded{0};
    velmora::VelmoraCtrl control(std::make_unique<bench::BenchServices>(loop, decoded));
    const auto pumpUntil = [&](auto&& done, const char* what) {
        if (!control.pumpUntil(done, 600000))
            throw BenchFailure(std::string("timed out waiting for ") + what);
    };
    control.advise(&sink);
    control.setMaxCameraCount(static_cast<std::int16_t>(cameras));
    control.setLayout(cameras > 4 ? velmora::vlmLayout16 : velmora::vlmLayout4);
    if (!control.Init(2))
        throw BenchFailure("Init");
    control.InitPlaybackCamera();
    for (std::int16_t n = 0; n < cameras; ++n)
        control.SetPlaybackCamera(n, "local", recorded.path, 0, "", "", n, "", 0);
    control.ConnectPlayback();
    pumpUntil([&] { return sink.connected > 0; }, "the connection");
    control.RequestStorageChange("");
    pumpUntil([&] { return sink.storageChanged > 0; }, "the storage");
    const auto start = Clock::now();
    // A local storage plays from where a jump to its section put it; then a play of every frame.
    // The control holds the shown pictures to their time at speed 1, but its media thread stays
    // busy decoding: the figure is the decoders' pace, well above the recording's 480 frames/s.
    control.Play(0, velmora::vlmPlayTypeJump, oleDate(interval.from()), oleDate(interval.to()),
                 velmora::vlmPlayDirectionForward, static_cast<std::int32_t>(recorded.section));
    pumpUntil([&] { return sink.paused > 0; }, "the end of the jump");
    control.Play(0, velmora::vlmPlayTypePlay, oleDate(interval.from()), oleDate(interval.to()),
                 velmora::vlmPlayDirectionForward, 1);
    pumpUntil([&] { return sink.paused > 1; }, "the end of the play");
    const double elapsed = secondsSince(start);
    if (sink.lastReason != velmora::vlmPlayStopReasonEndOfRequest)
        throw BenchFailure("the play did not end with the end of the request");
    pictures = decoded.load();
    control.DisconnectPlaybackAll(true, 60000);
    control.Cleanup();
    return static_cast<double>(pictures) / elapsed;
}

// ---------------------------------------------------------------- the client alone

class CountingListener final : public network::IPlaybackListener {
public:
    void sectionListReceived(int, BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    void videoReceived(int, bool, int, const codec::MediaFrame&) override {
        frames.fetch_add(1, std::memory_order_relaxed);
    }
    void textInReceived(int, const codec::TextInFrame&) override {}
    void playbackStopped(int, int reason) override {
        std::lock_guard lock(_mutex);
        _stops.push_back(reason);
        _changed.notify_all();
    }
    void playStarted(int, int) override {}
    void channelMaskChanged(int, BitMask32) override {}
    int waitForStops(std::size_t count) {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return _stops.size() >= count; });
        return _stops.back();
    }
    std::atomic<std::uint64_t> frames{0};

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<int> _stops;
};

network::PlayRequest requestOf(std::uint32_t type, const foundation::Interval& interval,
                               std::uint32_t argument) {
    network::PlayRequest request;
    request.type = type;
    request.interval = interval;
    request.channelMask = BitMask32(0xFFFF);
    request.direction = network::PlayRequest::kForward;
    request.argument = argument;
    return request;
}

// Video frames per second of a forward play of the interval: a jump to its start, then play.
double clientFramesPerSecond(const std::string& path, const foundation::Interval& interval,
                             std::uint64_t& frames) {
    platform::HeadlessUiLoop window;
    CountingListener listener;
    network::LocalPlaybackClient client;
    client.start(&listener, window);
    if (client.open(path, 0, "", "") != 0)
        throw BenchFailure("the client did not open the container");
    client.changeStorage("");
    const auto start = Clock::now();
    client.machine().requestPlay(
        requestOf(network::PlayRequest::kJump, interval, client.currentStorage()->recordingSectionId()));
    listener.waitForStops(1);
    client.machine().requestPlay(requestOf(network::PlayRequest::kPlay, interval, 1));
    const int last = listener.waitForStops(2);
    const double elapsed = secondsSince(start);
    client.stop();
    if (last != 10)
        throw BenchFailure("the client's play did not end at the end of its interval");
    frames = listener.frames.load();
    return static_cast<double>(frames) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    bool smoke = false;
    int seconds = 30;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::clamp(std::atoi(argv[++i]), 1, 100000);
        } else {
            std::fprintf(stderr, "usage: control_local_playback [--seconds S] [--smoke]\n");
            return 2;
        }
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    QGuiApplication application(argc, argv);
    // The container goes beside the bench, in the build tree, never to /tmp.
    bench::ScratchFolder folder("control-local-playback");
    try {
        if (folder.path.empty())
            throw BenchFailure("no scratch folder");
        const int cameras = smoke ? 4 : 16;
        const std::string stream = std::string(TORVO_FIXTURES_DIR) + "/cam704.264";
        const Recorded recorded =
            recordContainer(folder.path, stream, cameras, smoke ? (4u << 20) : (std::uint64_t{1} << 30));
        const foundation::DateTime wanted = recorded.interval.from().plusSeconds(smoke ? 2 : seconds);
        const foundation::DateTime end = wanted < recorded.interval.to() ? wanted : recorded.interval.to();
        const foundation::Interval played(recorded.interval.from(), end);
        std::printf(
            "container: %d cameras of cam704 (D1 H.264), %.0f MiB of payload, %s to %s; playing %s to %s\n",
            cameras, static_cast<double>(recorded.payloadBytes) / (1024.0 * 1024.0),
            textOf(recorded.interval.from()).c_str(), textOf(recorded.interval.to()).c_str(),
            textOf(played.from()).c_str(), textOf(played.to()).c_str());

        // The two take turns, so that both see the same load; the medians are compared.
        std::vector<double> controls, clients;
        std::int64_t pictures = 0;
        std::uint64_t frames = 0;
        for (int turn = 0; turn < (smoke ? 1 : 3); ++turn) {
            clients.push_back(clientFramesPerSecond(recorded.path, played, frames));
            controls.push_back(controlPicturesPerSecond(recorded, cameras, played, pictures));
            std::printf("  turn %d: control %.1f pictures/s, client alone %.0f frames/s\n", turn + 1,
                        controls.back(), clients.back());
        }
        if (pictures <= 0 || frames == 0 || static_cast<std::uint64_t>(pictures) > frames)
            throw BenchFailure("nothing was decoded");
        std::printf("local playback, %d cameras, %llu video frames played (%lld decoded and drawn)\n",
                    cameras, static_cast<unsigned long long>(frames), static_cast<long long>(pictures));
        std::printf("  through the control      %9.1f pictures/s (median of %zu)\n", median(controls),
                    controls.size());
        std::printf("  client, null listener    %9.0f frames/s (median of %zu)\n", median(clients),
                    clients.size());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "control_local_playback: %s\n", e.what());
        return 1;
    }
    return 0;
}
