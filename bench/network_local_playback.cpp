// Local playback through the whole client: a container in the build tree (512 KiB pages)
// recorded here with 16 cameras at 25 fps, a 150 KiB key frame every 25 frames and 20 KiB P
// frames, about 1 GiB, then played forward, in five turns each, by
//   - the bare Player with a listener that reads every media record and hands it nowhere,
//   - the same, copying each payload once on the player's thread (the copy the client's
//     hand-over to its media thread needs; the client's ceiling), and
//   - the LocalPlaybackClient, its state machine, media queue and media dispatcher, to a
//     listener that only counts,
// beside a sequential read of the file in 512 KiB blocks opened as the container opens it.
// Also: heap allocations per frame on the player thread, resident memory after 1,000 and after
// 100,000 frames, backward play (each frame gathers its group), and the time from close to the
// disconnection message during full-speed play.
//
//   network_local_playback | network_local_playback --smoke
// --smoke records a few seconds of 4 cameras and checks only that every part runs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ResidentMemory.h"
#include "bench/support/ScratchFolder.h"
#include "bench/support/ThreadAllocations.h"
#include "bench/support/ThreadCpu.h"
#include "mediaframe/MediaFrame.h"
#include "network/protocol/playback/LocalPlaybackClient.h"
#include "network/protocol/playback/PlaybackMessages.h"
#include "platform/HeadlessUiLoop.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/TimelineElement.h"
#include "storage/aio/PosixIo.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLocalPageSize = 0x80000;
constexpr std::uint64_t kLocalStorageSize = std::uint64_t{2} << 30;
constexpr std::uint32_t kKeyBytes = 150 * 1024;
constexpr std::uint32_t kPBytes = 20 * 1024;
constexpr std::uint32_t kGop = 25;
constexpr std::uint32_t kFps = 25;
const foundation::DateTime kLocalStart(2026, 12, 14, 8, 0, 0);
bool smoke = false;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "network_local_playback: %s\n", what);
        std::exit(1);
    }
}

// Its files, in the build tree.
struct LocalFolder : bench::ScratchFolder {
    LocalFolder() : ScratchFolder("local-playback") {}
};

struct Recording {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    foundation::Interval interval;
};

// Records cameras until the payload reaches the target, in recording order: each frame's record,
// then its timeline entry.
Recording recordContainer(const std::string& path, int cameras, std::uint64_t targetBytes) {
    std::FILE* created = std::fopen(path.c_str(), "wb");
    require(created != nullptr, "cannot create the container");
    std::fclose(created);
    storage::FileStorage container;
    container.setStorageSize(kLocalStorageSize);
    // An empty file has no storage yet: the open takes the handles that format writes through.
    container.openForWriting(path);
    storage::FormatParameters parameters;
    parameters.pageSize = kLocalPageSize;
    parameters.description = "network_local_playback";
    container.format(parameters);
    std::vector<std::uint8_t> payload(kKeyBytes);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        payload[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    Recording recording;
    foundation::DateTime last = kLocalStart;
    for (std::uint64_t tick = 0; recording.bytes < targetBytes; ++tick) {
        const std::uint32_t index = static_cast<std::uint32_t>(tick % kGop);
        const foundation::DateTime at = kLocalStart.plusSeconds(static_cast<std::int64_t>(tick / kFps));
        for (int camera = 0; camera < cameras; ++camera) {
            storage::MediaElement media;
            media.setKind(0);
            media.setFrameIndex(static_cast<std::uint16_t>(index));
            media.setGroup(static_cast<std::uint32_t>(tick / kGop + 1));
            media.setChannelMask(1u << camera);
            media.setDateTime(at);
            media.setWidth(704);
            media.setHeight(480);
            media.setTimescale(1000);
            media.setTimestamp(tick * 1000 / kFps);
            media.setDataLength(index == 0 ? kKeyBytes : kPBytes);
            media.setPayload(payload.data());
            storage::TimelineElement entry;
            const storage::PagePosition indexed =
                container.writeTimelineEntry(media, container.writeMedia(media), entry);
            require(!indexed.isNull(), "a frame was not recorded");
            ++recording.frames;
            recording.bytes += media.dataLength();
        }
        last = at;
    }
    recording.interval = foundation::Interval(kLocalStart, last);
    require(container.close(true), "the recording did not close");
    return recording;
}

// The file read in order in 512 KiB blocks through the engine's own I/O backend, opened as the
// container opens (O_DIRECT where the file system allows it): the bare disk rate the player's
// page loads stand beside.
struct FileRead {
    double mibPerSecond = 0;
    bool direct = false;
};

FileRead readFileInBlocks(const std::string& path) {
    const std::unique_ptr<storage::PosixIo> file = storage::PosixIo::open(
        path, storage::PosixIo::Mode::ReadOnly, storage::FileStorage::ioBlockSizeOf(path));
    // Aligned for O_DIRECT; a page of the container is a multiple of any alignment it needs.
    struct Free {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    const std::unique_ptr<std::uint8_t, Free> block(
        static_cast<std::uint8_t*>(std::aligned_alloc(4096, kLocalPageSize)));
    require(block != nullptr, "no memory for the read block");
    const std::span<std::uint8_t> into(block.get(), kLocalPageSize);
    std::uint64_t bytes = 0;
    std::uint64_t sum = 0;
    const Clock::time_point start = Clock::now();
    for (std::uint64_t at = 0;; at += kLocalPageSize) {
        const std::size_t got = file->read(at, into);
        if (got == 0) {
            break;
        }
        bytes += got;
        sum += into[got - 1];
    }
    const double seconds = secondsSince(start);
    require(sum != 1 || bytes == 0, "");
    return {static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds, file->isDirect()};
}

// The bare player's listener: reads every media record, hands it nowhere. With copying set it
// also copies each payload once, in turn through a ring the size of the client's media queue:
// the one copy the client's hand-over to its media thread cannot do without, on the player's
// thread, with no other thread, lock or wake-up.
class ReadOnlyListener final : public storage::IPlayerListener {
public:
    explicit ReadOnlyListener(bool copying) : _ring(copying ? network::PlaybackClient::kQueueBytes : 0) {}
    void messageStarted(storage::PlaybackMessage&) override {}
    bool framesReady(const storage::PlaybackMessage&, storage::PlayerFrameBatch& batch) override {
        for (const storage::TimelineElement& element : batch.frames()) {
            storage::MediaElement media;
            const std::uint8_t* pieces[2];
            std::uint32_t lengths[2];
            if (batch.readMedia(element, media, pieces, lengths)) {
                ++frames;
                bytes += std::uint64_t{lengths[0]} + lengths[1];
                copy(pieces, lengths);
            }
        }
        return true;
    }
    void paused(const storage::PlaybackMessage&, std::uint32_t reason) override {
        std::lock_guard lock(_mutex);
        _reasons.push_back(reason);
        _ended.notify_all();
    }
    void waitForEnd(std::size_t count) {
        std::unique_lock lock(_mutex);
        _ended.wait(lock, [&] { return _reasons.size() >= count; });
    }
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;

private:
    void copy(const std::uint8_t* const pieces[2], const std::uint32_t lengths[2]) {
        if (_ring.empty() || std::size_t{lengths[0]} + lengths[1] > _ring.size()) {
            return;
        }
        if (_at + lengths[0] + lengths[1] > _ring.size()) {
            _at = 0;
        }
        for (int i = 0; i < 2; ++i) {
            std::memcpy(_ring.data() + _at, pieces[i], lengths[i]);
            _at += lengths[i];
        }
    }

    std::mutex _mutex;
    std::condition_variable _ended;
    std::vector<std::uint32_t> _reasons;
    std::vector<std::uint8_t> _ring;
    std::size_t _at = 0;
};

// Where the player thread's wall clock went during a pass, microseconds a frame: on a processor,
// runnable but waiting for one, and blocked (its reads of the disk; for the client also the
// media queue's lock and waits for room).
struct PlayerTimes {
    double runMicroseconds = 0;
    double runnableMicroseconds = 0;
    double blockedMicroseconds = 0;
};

// A thread's times from a snapshot taken at the pass's start. Only one thread of the name works
// during a pass (an idle one adds nothing), so its blocked time is the wall clock less the other
// two.
class ThreadClock {
public:
    explicit ThreadClock(const char* name)
        : _name(name), _times(bench::threadTimes(name)), _start(Clock::now()) {}

    PlayerTimes perFrame(double frames) const {
        const bench::ThreadTimes now = bench::threadTimes(_name);
        const double wall = secondsSince(_start) * 1e6;
        const double run = static_cast<double>(now.runNanoseconds - _times.runNanoseconds) / 1e3;
        const double runnable = static_cast<double>(now.waitNanoseconds - _times.waitNanoseconds) / 1e3;
        return {run / frames, runnable / frames, std::max(0.0, wall - run - runnable) / frames};
    }

private:
    const char* _name;
    bench::ThreadTimes _times;
    Clock::time_point _start;
};

constexpr const char* kPlayerThread = network::LocalPlaybackClient::kPlayerThreadName;
// The client's media thread ("PlaybackClient::MediaDispatcher", as far as the kernel keeps it).
constexpr const char* kMediaThread = "PlaybackClient:";

struct Rate {
    double framesPerSecond = 0;
    double mibPerSecond = 0;
    double allocationsPerFrame = 0;
    double frames = 0;
    PlayerTimes player;
    PlayerTimes media;
};

Rate barePlayer(const std::string& path, bool copying) {
    storage::FileStorage container;
    require(container.open(path, storage::StorageAccess::ReadOnly, 0), "the container did not open");
    ReadOnlyListener listener(copying);
    storage::Player player("LocalPlaybackPlayer");
    player.start(listener, false, false);
    player.setStorage(container);
    storage::PlaybackMessage jump;
    jump.code = storage::PlaybackMessage::kJumpToBegin;
    jump.channelMask = foundation::BitMask32(0xFFFF);
    player.post(jump);
    listener.waitForEnd(1);
    const std::uint64_t before = listener.frames;
    storage::PlaybackMessage play;
    play.code = storage::PlaybackMessage::kPlay;
    play.direction = storage::PlaybackMessage::kForward;
    play.speed = 1;
    play.channelMask = foundation::BitMask32(0xFFFF);
    const bench::ThreadAllocations allocatedBefore = bench::ThreadAllocations::now();
    const ThreadClock playerClock(kPlayerThread);
    const Clock::time_point start = Clock::now();
    player.post(play);
    listener.waitForEnd(2);
    const double seconds = secondsSince(start);
    const bench::ThreadAllocations allocatedAfter = bench::ThreadAllocations::now();
    const double frames = static_cast<double>(listener.frames - before);
    const PlayerTimes times = playerClock.perFrame(frames);
    player.stop();
    container.close(false);
    return {frames / seconds,
            static_cast<double>(listener.bytes) / (1024.0 * 1024.0) / seconds,
            static_cast<double>(allocatedAfter.since(allocatedBefore, "LocalPlaybackPlayer")) / frames,
            frames,
            times,
            {}};
}

// The control's listener that only counts, and remembers the resident memory at frame 1,000.
class CountingListener final : public network::IPlaybackListener {
public:
    void sectionListReceived(int, foundation::BitMask32, const foundation::Interval&,
                             const std::vector<std::uint32_t>&) override {}
    void audioReceived(int, const codec::MediaFrame&) override {}
    void videoReceived(int, bool, int, const codec::MediaFrame& frame) override {
        const std::uint64_t n = frames.fetch_add(1, std::memory_order_relaxed) + 1;
        bytes.fetch_add(frame.payloadSize(), std::memory_order_relaxed);
        if (n == 1000) {
            rssAt1000.store(bench::residentKiB());
        }
    }
    void textInReceived(int, const codec::TextInFrame&) override {}
    void playbackStopped(int, int reason) override {
        std::lock_guard lock(_mutex);
        _stops.push_back(reason);
        _changed.notify_all();
    }
    void playStarted(int, int) override {}
    void channelMaskChanged(int, foundation::BitMask32) override {}

    int waitForStops(std::size_t count) {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [&] { return _stops.size() >= count; });
        return _stops.back();
    }
    std::atomic<std::uint64_t> frames{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<long> rssAt1000{0};

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<int> _stops;
};

network::PlayRequest requestOf(std::uint32_t type, const foundation::Interval& interval,
                               std::uint32_t direction, std::uint32_t argument) {
    network::PlayRequest request;
    request.type = type;
    request.interval = interval;
    request.channelMask = foundation::BitMask32(0xFFFF);
    request.direction = direction;
    request.argument = argument;
    return request;
}

// Client, window and listener as the control holds them.
struct ClientRig {
    explicit ClientRig(const std::string& path) {
        client.start(&listener, window);
        require(client.open(path, 0, "", "") == 0, "the client did not open the container");
        client.changeStorage("");
    }
    ~ClientRig() { client.stop(); }
    // Jumps to the interval's start (stop 1 in all) and plays on; the stops in all after it.
    void jumpThenPlay(const foundation::Interval& interval, std::uint32_t direction, std::size_t stops) {
        client.machine().requestPlay(requestOf(network::PlayRequest::kJump, interval,
                                               network::PlayRequest::kForward,
                                               client.currentStorage()->recordingSectionId()));
        listener.waitForStops(stops - 1);
        client.machine().requestPlay(requestOf(network::PlayRequest::kPlay, interval, direction, 1));
    }
    platform::HeadlessUiLoop window;
    CountingListener listener;
    network::LocalPlaybackClient client;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// One forward play of the whole recording through the client: a jump to its start, then play
// to its end.
Rate clientPass(ClientRig& rig, const Recording& recording, std::size_t& stops) {
    const std::uint64_t framesBefore = rig.listener.frames.load();
    const std::uint64_t bytesBefore = rig.listener.bytes.load();
    const bench::ThreadAllocations allocatedBefore = bench::ThreadAllocations::now();
    const ThreadClock playerClock(kPlayerThread);
    const ThreadClock mediaClock(kMediaThread);
    const Clock::time_point start = Clock::now();
    stops += 2;
    rig.jumpThenPlay(recording.interval, network::PlayRequest::kForward, stops);
    const int last = rig.listener.waitForStops(stops);
    const double seconds = secondsSince(start);
    const bench::ThreadAllocations allocatedAfter = bench::ThreadAllocations::now();
    require(last == 10, "a play did not end at the end of its interval");
    const double frames = static_cast<double>(rig.listener.frames.load() - framesBefore);
    return {frames / seconds,
            static_cast<double>(rig.listener.bytes.load() - bytesBefore) / (1024.0 * 1024.0) / seconds,
            static_cast<double>(
                allocatedAfter.since(allocatedBefore, network::LocalPlaybackClient::kPlayerThreadName)) /
                frames,
            frames,
            playerClock.perFrame(frames),
            mediaClock.perFrame(frames)};
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        smoke = smoke || std::strcmp(argv[i], "--smoke") == 0;
    }
    LocalFolder folder;
    const std::string path = folder.file("local.strg");
    const int cameras = smoke ? 4 : 16;
    const Recording recording = recordContainer(path, cameras, smoke ? (8u << 20) : (std::uint64_t{1} << 30));
    std::printf(
        "container: %d cameras at %u fps, key frames of %u KiB every %u, P frames of %u KiB: %llu frames, "
        "%.0f MiB\n",
        cameras, kFps, kKeyBytes / 1024, kGop, kPBytes / 1024,
        static_cast<unsigned long long>(recording.frames),
        static_cast<double>(recording.bytes) / (1024.0 * 1024.0));
    // Warm: the file is read once before anything is measured.
    readFileInBlocks(path);
    const FileRead fileRead = readFileInBlocks(path);

    // The bare player and the client take turns over the same container, so that a change of
    // the host's load or of the disk's speed falls on both alike; the ratio is that of the
    // medians.
    const int turns = smoke ? 1 : 5;
    std::vector<double> bareRates;
    std::vector<double> copyingRates;
    std::vector<double> clientRates;
    std::vector<double> bareMiB;
    std::vector<double> clientMiB;
    std::vector<double> bareBlocked;
    std::vector<double> clientBlocked;
    std::vector<double> clientRun;
    double bareAllocations = 0;
    double bareFrames = 0;
    {
        ClientRig rig(path);
        std::size_t stops = 0;
        for (int turn = 0; turn < turns; ++turn) {
            const Rate bare = barePlayer(path, false);
            const Rate copying = barePlayer(path, true);
            copyingRates.push_back(copying.framesPerSecond);
            const Rate client = clientPass(rig, recording, stops);
            bareRates.push_back(bare.framesPerSecond);
            bareMiB.push_back(bare.mibPerSecond);
            clientRates.push_back(client.framesPerSecond);
            clientMiB.push_back(client.mibPerSecond);
            bareBlocked.push_back(bare.player.blockedMicroseconds);
            clientBlocked.push_back(client.player.blockedMicroseconds);
            clientRun.push_back(client.player.runMicroseconds);
            bareAllocations += bare.allocationsPerFrame * bare.frames;
            bareFrames += bare.frames;
            std::printf(
                "  turn %d: bare Player %.0f frames/s, copying each payload %.0f (%.2fx), client %.0f "
                "(%.2fx); player thread, us a frame on a processor / runnable / blocked: bare %.1f / %.1f / "
                "%.1f, client %.1f / %.1f / %.1f; client's media thread %.1f / %.1f / %.1f\n",
                turn + 1, bare.framesPerSecond, copying.framesPerSecond,
                copying.framesPerSecond / bare.framesPerSecond, client.framesPerSecond,
                client.framesPerSecond / bare.framesPerSecond, bare.player.runMicroseconds,
                bare.player.runnableMicroseconds, bare.player.blockedMicroseconds,
                client.player.runMicroseconds, client.player.runnableMicroseconds,
                client.player.blockedMicroseconds, client.media.runMicroseconds,
                client.media.runnableMicroseconds, client.media.blockedMicroseconds);
        }
    }
    // Memory and allocations: a client of its own, alone, plays until 100,000 frames have
    // passed (the bare player's passes would leave their own pages in the process).
    double clientAllocations = 0;
    double clientFrames = 0;
    long rssAt1000 = 0;
    long rssAtEnd = 0;
    std::uint64_t played = 0;
    {
        ClientRig rig(path);
        std::size_t stops = 0;
        const std::uint64_t target = smoke ? 2 * recording.frames : 100000;
        while (rig.listener.frames.load() < target) {
            const Rate pass = clientPass(rig, recording, stops);
            clientAllocations += pass.allocationsPerFrame * pass.frames;
            clientFrames += pass.frames;
        }
        played = rig.listener.frames.load();
        rssAt1000 = rig.listener.rssAt1000.load();
        rssAtEnd = bench::residentKiB();
    }
    bareAllocations /= bareFrames;
    clientAllocations /= clientFrames;
    const double bareRate = median(bareRates);
    const double clientRate = median(clientRates);
    std::printf(
        "  forward play, bare Player reading every record: %.0f frames/s, %.0f MiB/s (medians of %d), %.4f "
        "allocations per frame on its thread\n",
        bareRate, median(bareMiB), turns, bareAllocations);
    std::printf(
        "  the bare Player copying each payload once on its thread: %.0f frames/s (%.2fx the bare player)\n",
        median(copyingRates), median(copyingRates) / bareRate);
    std::printf(
        "  forward play through the client to a null listener: %.0f frames/s (%.2fx the bare player), "
        "%.0f MiB/s; the file read in 512 KiB blocks as the container opens it (%s): %.0f MiB/s\n",
        clientRate, clientRate / bareRate, median(clientMiB), fileRead.direct ? "O_DIRECT" : "buffered",
        fileRead.mibPerSecond);
    std::printf(
        "  player thread blocked (disk reads; the client's also the media queue), us a frame: bare %.1f, "
        "client %.1f (on a processor %.1f) (medians)\n",
        median(bareBlocked), median(clientBlocked), median(clientRun));
    std::printf("  allocations per frame on the player thread: %.4f over %llu frames\n", clientAllocations,
                static_cast<unsigned long long>(played));
    std::printf("  resident memory after 1,000 frames %ld KiB, after %llu frames %ld KiB\n", rssAt1000,
                static_cast<unsigned long long>(played), rssAtEnd);

    {
        // Backward play at speed 1: the client sends it as fast backward, key frames only.
        ClientRig rig(path);
        const Clock::time_point start = Clock::now();
        rig.client.machine().requestPlay(
            requestOf(network::PlayRequest::kPlay, recording.interval, network::PlayRequest::kBackward, 1));
        rig.listener.waitForStops(1);
        const double seconds = secondsSince(start);
        std::printf("  backward play (GOP %u): %llu frames in %.3f s, %.0f frames/s\n", kGop,
                    static_cast<unsigned long long>(rig.listener.frames.load()), seconds,
                    static_cast<double>(rig.listener.frames.load()) / seconds);
    }
    {
        // Close during full-speed play: until the disconnection message is posted.
        ClientRig rig(path);
        rig.jumpThenPlay(recording.interval, network::PlayRequest::kForward, 2);
        while (rig.listener.frames.load() < 200) {
            std::this_thread::yield();
        }
        const Clock::time_point start = Clock::now();
        rig.client.close();
        // close posts the disconnection itself, once the player has let go of the storage.
        const double closing = secondsSince(start);
        require(!rig.client.isOpen(), "the client is still open after close");
        std::printf("  close during full-speed play to the disconnection (WM_USER+10202) posted: %.2f ms\n",
                    closing * 1000.0);
    }
    if (!smoke) {
        std::printf(
            "bars: client >= 0.8x the bare player: %s; >= 1,600 frames/s: %s; 0 allocations per frame: %s\n",
            clientRate >= 0.8 * bareRate ? "met" : "NOT met", clientRate >= 1600 ? "met" : "NOT met",
            clientAllocations < 0.001 ? "met" : "NOT met");
    }
    return 0;
}
