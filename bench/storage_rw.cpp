// Writing recordings through the Recorder, and reading them back, on files in the build tree.
//
// The write side records 16 cameras at 25 fps through the workload driver (key frames of
// 100-200 KiB every 25 frames, P frames of 10-30 KiB, 320-byte audio every 40 ms, a text-in
// line a second), each camera's frames from memory of its own:
//   - into a container of 512 KiB pages, empty and then full with the ring overwriting, beside
//     the bar's peer, the replay of the recorder's own write trace (the same writes, offsets,
//     sizes, batches and syncs through the engine's I/O layer opened as the engine opens it,
//     with the same frames copied from the same cameras' memory between them); for reference beside a raw
//     sequential pwrite of as many bytes in page-size blocks with the same open flags and beside the three
//     writes a page costs the engine, issued bare, and two (the superblock, then the whole page); five
//     rounds, the sides' order turning each round, medians; frames/s, the 99th percentile of the time one
//     frame takes and the writing thread's processor time a page;
//   - the same feed into an empty container and into a full ring whose writes are discarded
//     (the recorder's own work alone), in each one's rounds, and what that work leaves of the
//     pwrite peer's rate while each write is waited for: the most any number of writes a page
//     reaches; and where a page's time goes on the recorder's and on the replay's side (wall,
//     user and kernel time, waits, preemptions, page faults);
//   - into the recorder partition of an MBR disk image (journal and its fdatasync barriers),
//     beside the bare pwrite and a pwrite that issues as many fdatasync calls;
//   - the heap allocations of Recorder::write per frame in steady state (capacity 0);
//   - a two-member group read forward beside the same frames in one storage.
//
// The read side, on a container (512 KiB pages) recorded from the seeded 16-camera stream with
// a key frame every 25 frames:
//   - a forward walk of the result set over every channel, with each media record read, beside
//     an in-binary baseline that preads the same file front to back in page-size blocks;
//   - the same walk asking for one camera, with the timeline pages it loads counted;
//   - the player thread playing the whole recording to a listener that XORs every payload byte,
//     cold (posix_fadvise DONTNEED first) and warm, beside a pread of the file in page-size
//     blocks with the same XOR, cold and warm, in five alternating pairs, medians;
//   - the player playing backward (each video frame gathers its group from the key frame) and
//     fast forward x16;
//   - the player thread's heap allocations a frame between the 1,000th and the 100,000th frame
//     of forward plays after the other modes (the recording played again until then), and the
//     resident memory and the page pool's blocks at those two frames;
//   - a backward walk of the result set.
//
//   storage_rw [--smoke] [--write | --read | --container | --overwriting]
// --smoke runs every part on a small recording and checks only that it works; --write runs only
// the write side, --read only the read side, --container only the container write rows (for
// paired runs of two builds), --overwriting only the full ring's rows (for profiling that case
// alone).
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ResidentMemory.h"
#include "bench/support/ScratchFolder.h"
#include "bench/support/ThreadAllocations.h"
#include "foundation/File.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/Recorder.h"
#include "storage/StorageGroup.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/aio/PosixIo.h"
#include "storage/pager/MemoryPool.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "storage/playback/ResultSet.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgworkload/StreamSource.h"
#include "tools/strgworkload/driver/WorkloadDriver.h"

namespace {

using namespace storage;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRwPageSize = 0x80000;
constexpr std::uint64_t kRwStorageSize = std::uint64_t{64} << 30;
constexpr std::uint32_t kEveryCamera = 0xFFFF;
bool smoke = false;
bool overwritingOnly = false;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "storage_rw: %s\n", what);
        std::exit(1);
    }
}

// Its files, in the build tree.
struct RwFolder : bench::ScratchFolder {
    RwFolder() : ScratchFolder("storage-rw") {}
};

struct RecordedStream {
    std::uint64_t entries = 0;
    std::uint64_t payloadBytes = 0;
};

// The stream written in the engine's order: the record, then its timeline entry.
RecordedStream record(const std::string& path, std::int64_t seconds) {
    std::FILE* created = std::fopen(path.c_str(), "wb");
    require(created != nullptr, "cannot create the container");
    std::fclose(created);
    FileStorage storage;
    storage.setStorageSize(kRwStorageSize);
    storage.openForWriting(path);
    FormatParameters parameters;
    parameters.pageSize = kRwPageSize;
    parameters.description = "storage_rw";
    storage.format(parameters);

    strgworkload::StreamOptions options;
    options.cameras = 16;
    options.framesPerSecond = 15;
    options.gop = 25;
    options.seconds = seconds;
    options.eventEvery = 0;
    options.minPayload = 2000;
    options.maxPayload = 20000;
    strgworkload::StreamSource source(options);
    strgworkload::StreamFrame frame;
    RecordedStream recorded;
    while (source.next(frame)) {
        TimelineElement entry;
        PagePosition indexed;
        if (frame.kind == strgworkload::FrameKind::TextIn) {
            TextInElement line;
            line.setChannelMask(frame.channelMask);
            line.setDateTime(frame.time);
            line.setText(frame.text);
            indexed = storage.writeTimeline(line, storage.writeTextIn(line), entry, false);
        } else if (frame.kind != strgworkload::FrameKind::Event) {
            MediaElement media;
            media.setKind(frame.kind == strgworkload::FrameKind::Video ? 0 : 1);
            media.setFrameIndex(frame.frameIndex);
            media.setGroup(frame.group);
            media.setChannelMask(frame.channelMask);
            media.setSecondMask(frame.secondMask);
            media.setDateTime(frame.time);
            media.setDataLength(static_cast<std::uint32_t>(frame.payload.size()));
            media.setPayload(frame.payload.data());
            indexed = storage.writeTimelineEntry(media, storage.writeMedia(media), entry);
            recorded.payloadBytes += indexed.isNull() ? 0 : frame.payload.size();
        }
        recorded.entries += indexed.isNull() ? 0 : 1;
    }
    require(storage.close(true), "the recording did not close");
    return recorded;
}

void readWhole(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> block(kRwPageSize);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

// Every byte XORed into a word, eight at a time: what a consumer that looks at each byte costs.
std::uint64_t xorBytes(const std::uint8_t* bytes, std::size_t length) {
    std::uint64_t sum = 0;
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        sum ^= word;
    }
    for (; at < length; ++at) {
        sum ^= bytes[at];
    }
    return sum;
}

// Drops the file's pages from the kernel's cache, so the next read comes from the disk.
void dropCached(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The file front to back in page-size blocks, opened as the container is (O_DIRECT where the
// file takes it), every byte XORed.
double preadXor(const std::string& path, std::uint64_t& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECT);
    if (fd < 0) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    require(fd >= 0, "the pread peer cannot open the file");
    void* memory = std::aligned_alloc(4096, kRwPageSize);
    auto* block = static_cast<std::uint8_t*>(memory);
    std::uint64_t sum = 0;
    bytes = 0;
    const Clock::time_point start = Clock::now();
    for (std::uint64_t at = 0;; at += kRwPageSize) {
        const ssize_t got = ::pread(fd, block, kRwPageSize, static_cast<off_t>(at));
        if (got <= 0) {
            break;
        }
        bytes += static_cast<std::uint64_t>(got);
        sum ^= xorBytes(block, static_cast<std::size_t>(got));
    }
    const double seconds = secondsSince(start);
    std::free(memory);
    ::close(fd);
    require(sum != 1, "");
    return seconds;
}

double preadBaseline(const std::string& path, std::uint64_t& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<std::uint8_t> block(kRwPageSize);
    std::uint64_t sum = 0;
    bytes = 0;
    const Clock::time_point start = Clock::now();
    for (std::uint64_t at = 0;; at += block.size()) {
        const ssize_t got = ::pread(fd, block.data(), block.size(), static_cast<off_t>(at));
        if (got <= 0) {
            break;
        }
        bytes += static_cast<std::uint64_t>(got);
        sum += block[static_cast<std::size_t>(got) - 1];
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    require(sum != 1, "");
    return seconds;
}

// Touches a record's payload as a consumer would copy it out.
std::uint64_t touch(ResultSet& set, const TimelineElement& element, std::vector<std::uint8_t>& into) {
    if (element.kind() == 3) {
        TextInElement line;
        require(set.readTextIn(element, line), "a text-in record did not read");
        return 0;
    }
    MediaElement media;
    const std::uint8_t* pieces[2];
    std::uint32_t lengths[2];
    require(set.readMedia(element, media, pieces, lengths), "a media record did not read");
    std::memcpy(into.data(), pieces[0], lengths[0]);
    if (lengths[1] != 0) {
        std::memcpy(into.data() + lengths[0], pieces[1], lengths[1]);
    }
    return std::uint64_t{lengths[0]} + lengths[1];
}

struct Walk {
    double seconds = 0;
    std::uint64_t elements = 0;
    std::uint64_t bytes = 0;
};

Walk walkForward(FileStorage& storage, std::uint32_t mask, bool read) {
    ResultSet set(storage);
    std::vector<std::uint8_t> into(2 * kRwPageSize);
    Walk walk;
    const Clock::time_point start = Clock::now();
    require(set.open(storage, false), "the result set did not open");
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    while (set.next(foundation::BitMask32(mask), frames, position, stop)) {
        for (const TimelineElement& element : frames) {
            if (masksMatch(mask, element.kind() == 1 ? element.secondMask() : element.channelMask())) {
                ++walk.elements;
                walk.bytes += read ? touch(set, element, into) : 0;
            }
        }
        frames.clear();
    }
    walk.seconds = secondsSince(start);
    return walk;
}

Walk walkBackward(FileStorage& storage) {
    ResultSet set(storage);
    Walk walk;
    const Clock::time_point start = Clock::now();
    require(set.openAtEnd(storage, false), "the result set did not open at the end");
    FrameList frames;
    PagePosition position;
    std::uint32_t stop = 0;
    while (set.previous(foundation::BitMask32(kEveryCamera), frames, position, stop)) {
        walk.elements += frames.size();
        frames.clear();
    }
    walk.seconds = secondsSince(start);
    return walk;
}

// XORs every payload byte of every batch, tells when a play has ended, and notes on the player
// thread its allocations, the resident memory and the page pool's blocks after 1,000 and after
// 100,000 frames counted from startCounting.
class ReadingListener final : public IPlayerListener {
public:
    static constexpr std::uint64_t kEarlyMark = 1000;
    static constexpr std::uint64_t kLateMark = 100000;

    // Room for every stop of the run, so that noting one allocates nothing on the player thread.
    ReadingListener() { _reasons.reserve(1024); }

    void messageStarted(PlaybackMessage&) override {}
    bool framesReady(const PlaybackMessage&, PlayerFrameBatch& batch) override {
        for (const TimelineElement& element : batch.frames()) {
            ++elements;
            total += counting ? 1 : 0;
            if (element.kind() != 3) {
                MediaElement media;
                const std::uint8_t* pieces[2];
                std::uint32_t lengths[2];
                if (batch.readMedia(element, media, pieces, lengths)) {
                    sum ^= xorBytes(pieces[0], lengths[0]) ^ xorBytes(pieces[1], lengths[1]);
                    bytes += std::uint64_t{lengths[0]} + lengths[1];
                }
            }
        }
        // Each note is taken outside the window it measures: reading the resident memory allocates.
        if (counting && earlyElements == 0 && total >= kEarlyMark) {
            earlyKiB = bench::residentKiB();
            earlyBlocks = MemoryPool::instance().blockCount();
            earlyHeap = ::mallinfo2().uordblks;
            earlyAllocations = bench::currentThreadAllocations();
            earlyElements = total;
        }
        if (counting && lateElements == 0 && total >= kLateMark) {
            lateAllocations = bench::currentThreadAllocations();
            lateElements = total;
            lateKiB = bench::residentKiB();
            lateBlocks = MemoryPool::instance().blockCount();
            lateHeap = ::mallinfo2().uordblks;
        }
        return true;
    }
    void restart() {
        elements = 0;
        bytes = 0;
    }
    void paused(const PlaybackMessage&, std::uint32_t reason) override {
        std::lock_guard lock(_mutex);
        _reasons.push_back(reason);
        _ended.notify_all();
    }
    std::uint32_t waitForEnd(std::size_t count) {
        std::unique_lock lock(_mutex);
        _ended.wait(lock, [&] { return _reasons.size() >= count; });
        return _reasons.back();
    }

    std::uint64_t elements = 0;
    std::uint64_t bytes = 0;
    std::uint64_t sum = 0;
    // Counted over every play after startCounting, unlike elements; set before the post of the
    // play that starts counting, which orders it before the player thread reads it.
    bool counting = false;
    std::uint64_t total = 0;
    std::uint64_t earlyElements = 0;
    std::uint64_t lateElements = 0;
    std::uint64_t earlyAllocations = 0;
    std::uint64_t lateAllocations = 0;
    long earlyKiB = 0;
    long lateKiB = 0;
    std::uint32_t earlyBlocks = 0;
    std::uint32_t lateBlocks = 0;
    std::size_t earlyHeap = 0;
    std::size_t lateHeap = 0;

private:
    std::mutex _mutex;
    std::condition_variable _ended;
    std::vector<std::uint32_t> _reasons;
};

// One player thread for every play, so that its allocations are counted in one slot.
class PlayerRun {
public:
    PlayerRun(FileStorage& storage, ReadingListener& listener, bool frameByFrame = false)
        : _listener(listener) {
        _player.start(listener, false, frameByFrame);
        _player.setStorage(storage);
    }
    ~PlayerRun() { _player.stop(); }

    // Plays from one end of the recording to the other; the seconds it took.
    double play(std::int32_t direction, std::int32_t speed, std::uint32_t mask = kEveryCamera) {
        PlaybackMessage jump;
        jump.code = direction == PlaybackMessage::kForward ? PlaybackMessage::kJumpToBegin
                                                           : PlaybackMessage::kJumpToEnd;
        jump.channelMask = foundation::BitMask32(mask);
        _player.post(jump);
        _listener.waitForEnd(++_ends);
        _listener.restart();
        PlaybackMessage play;
        play.code = PlaybackMessage::kPlay;
        play.direction = direction;
        play.speed = speed;
        play.channelMask = foundation::BitMask32(mask);
        const Clock::time_point start = Clock::now();
        _player.post(play);
        const std::uint32_t reason = _listener.waitForEnd(++_ends);
        const double seconds = secondsSince(start);
        require(reason == kReasonFinished, "the play did not finish");
        return seconds;
    }

private:
    ReadingListener& _listener;
    Player _player{"LocalPlaybackPlayer"};
    std::size_t _ends = 0;
};

// Rounds of a paired measurement: ours and its peer, one after the other.
constexpr int kPairedRounds = 5;

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double mibPerSecond(std::uint64_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

// ---- the write side ----

// Each camera's frames, made once for the whole run: a recorder's 16 cameras hand over frames
// from 16 places in memory, not from one buffer that stays in cache. Both the recorder and the
// replay of its trace copy from here, so they copy the same bytes from the same places.
const std::vector<std::vector<std::uint8_t>>& cameraFrames() {
    static const std::vector<std::vector<std::uint8_t>> frames = [] {
        std::mt19937 random(9);
        std::vector<std::vector<std::uint8_t>> made(16, std::vector<std::uint8_t>(200 * 1024));
        for (std::vector<std::uint8_t>& camera : made) {
            for (std::uint8_t& byte : camera) {
                byte = static_cast<std::uint8_t>(random());
            }
        }
        return made;
    }();
    return frames;
}

// Video of the benchmark's sizes from each camera's pre-made frames, so the measured loop makes
// nothing.
class SizedPayloads final : public strgworkload::IVideoPayloads {
public:
    // The frames are made here, before any clock runs.
    explicit SizedPayloads(int cameras) : _counts(static_cast<std::size_t>(cameras), 0) { cameraFrames(); }
    std::span<const std::uint8_t> next(int camera, bool& key) override {
        key = _counts[static_cast<std::size_t>(camera)]++ % 25 == 0;
        const std::size_t size =
            key ? 100 * 1024 + _random() % (100 * 1024) : 10 * 1024 + _random() % (20 * 1024);
        const std::vector<std::uint8_t>& frames = cameraFrames()[static_cast<std::size_t>(camera) % 16];
        return std::span<const std::uint8_t>(frames).first(size);
    }

private:
    std::vector<std::uint32_t> _counts;
    std::mt19937 _random{11};
};

strgworkload::WorkloadOptions sixteenAt25(SizedPayloads& video) {
    strgworkload::WorkloadOptions options;
    options.stream.cameras = 16;
    options.stream.framesPerSecond = 25;
    options.stream.gop = 25;
    options.stream.audioPerSecond = 25;
    options.stream.minPayload = 320;
    options.stream.maxPayload = 320;
    options.stream.textInEvery = 1;
    options.stream.eventEvery = 0;
    options.stream.seconds = 1 << 30;
    options.keepNotes = false;
    options.video = &video;
    return options;
}

// A thread's use of the system between two notes: processor time, context switches (a wait for
// a transfer is a voluntary one) and minor page faults.
struct ThreadUse {
    double user = 0;
    double kernel = 0;
    long waits = 0;
    long preempted = 0;
    long faults = 0;

    static ThreadUse now() {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        const auto seconds = [](const timeval& time) {
            return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
        };
        return ThreadUse{seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_nvcsw, usage.ru_nivcsw,
                         usage.ru_minflt};
    }
    ThreadUse since(const ThreadUse& before) const {
        return ThreadUse{user - before.user, kernel - before.kernel, waits - before.waits,
                         preempted - before.preempted, faults - before.faults};
    }
};

struct WriteRun {
    double seconds = 0;
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0;
    double p99Ms = 0;
    std::uint64_t syncs = 0;
    std::uint64_t writes = 0;
    // Processor time of the writing thread, in user space and in the kernel.
    double userSeconds = 0;
    double kernelSeconds = 0;
    ThreadUse use;
};

void threadTimes(double& user, double& kernel) {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    user = static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
    kernel = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

// The recorder fed as a recorder's capture would feed it, from pre-made buffers so that only the
// storage's work is timed: each 40 ms the 16 cameras' video and audio frames, each second a
// text-in line. When the storage is full its oldest pages make room (Storage::overwrite), as
// the workload driver's ring does.
class RecorderFeed {
public:
    explicit RecorderFeed(Storage& storage) : _storage(storage), _video(16) {
        _recorder.attach(&storage, 0, true);
    }
    ~RecorderFeed() { _recorder.detach(); }

    // Told each frame's payload as the recorder is handed it, for a trace of what it copies.
    void onPayload(std::function<void(std::span<const std::uint8_t>)> told) { _told = std::move(told); }

    // Writes one frame; false when the storage refused it.
    bool writeNext() {
        const int slot = static_cast<int>(_step % 33);  // 16 video, 16 audio, then a line a second
        const foundation::DateTime time = _start.plusSeconds(static_cast<std::int64_t>(_step / (33 * 25)));
        MediaElement element;
        element.setDateTime(time);
        if (slot < 16) {
            bool key = false;
            const auto payload = _video.next(slot, key);
            const std::uint32_t count = _frames[static_cast<std::size_t>(slot)]++;
            element.setKind(0);
            element.setChannelMask(1u << slot);
            element.setFrameIndex(static_cast<std::uint16_t>(count % 25));
            element.setGroup(count / 25 + 1);
            element.setDataLength(static_cast<std::uint32_t>(payload.size()));
            element.setPayload(payload.data());
            _bytes += payload.size();
        } else if (slot < 32) {
            element.setKind(1);
            element.setChannelMask(1u << (slot - 16));
            element.setSecondMask(1u << (slot - 16));
            // A camera's sound sits beside its pictures.
            const std::vector<std::uint8_t>& frames = cameraFrames()[static_cast<std::size_t>(slot - 16)];
            element.setDataLength(320);
            element.setPayload(frames.data() + frames.size() - 320);
            _bytes += 320;
        } else {
            ++_step;
            if (_step % (33 * 25) != 0) {
                return true;  // the line comes once a second
            }
            element.setKind(3);
            element.setChannelMask(1);
            element.setDataLength(static_cast<std::uint32_t>(kLine.size()));
            element.setPayload(kLine.data());
        }
        if (slot < 32) {
            ++_step;
        }
        for (int round = 0; !_storage.hasSpaceForMedia(element); ++round) {
            if (round == 64) {
                return false;
            }
            _storage.overwrite();
            ++_overwrites;
        }
        ++_written;
        if (_told) {
            _told(std::span<const std::uint8_t>(element.payload(), element.dataLength()));
        }
        return _recorder.write(element, Recorder::kContinuous, 0);
    }

    std::uint64_t written() const { return _written; }
    std::uint64_t bytes() const { return _bytes; }
    std::uint64_t overwrites() const { return _overwrites; }

private:
    const foundation::DateTime _start{2026, 6, 1, 12, 0, 0};
    Storage& _storage;
    Recorder _recorder;
    SizedPayloads _video;
    static constexpr std::array<std::uint8_t, 64> kLine = {'P', 'O', 'S', ' ', '0', '1', ' ',
                                                           'R', 'E', 'C', 'E', 'I', 'P', 'T',
                                                           ' ', '0', '0', '0', '0', '0', '1'};
    std::function<void(std::span<const std::uint8_t>)> _told;
    std::array<std::uint32_t, 16> _frames{};
    std::uint64_t _step = 0;
    std::uint64_t _written = 0;
    std::uint64_t _bytes = 0;
    std::uint64_t _overwrites = 0;
};

WriteRun timeFeed(RecorderFeed& feed, const strgworkload::WriteCounter& counter, std::uint64_t frames) {
    WriteRun run;
    // Touched before the clock starts, as the trace's room is.
    std::vector<double> each(static_cast<std::size_t>(frames));
    each.clear();
    const std::uint64_t framesBefore = feed.written();
    const std::uint64_t bytesBefore = feed.bytes();
    const std::uint64_t syncsBefore = counter.syncs();
    const std::uint64_t indexBefore = counter.index();
    double userBefore = 0;
    double kernelBefore = 0;
    threadTimes(userBefore, kernelBefore);
    const ThreadUse useBefore = ThreadUse::now();
    const Clock::time_point start = Clock::now();
    while (feed.written() - framesBefore < frames) {
        const Clock::time_point one = Clock::now();
        require(feed.writeNext(), "the recorder refused a frame");
        each.push_back(std::chrono::duration<double, std::milli>(Clock::now() - one).count());
    }
    run.seconds = secondsSince(start);
    run.use = ThreadUse::now().since(useBefore);
    threadTimes(run.userSeconds, run.kernelSeconds);
    run.userSeconds -= userBefore;
    run.kernelSeconds -= kernelBefore;
    run.frames = feed.written() - framesBefore;
    run.bytes = feed.bytes() - bytesBefore;
    run.syncs = counter.syncs() - syncsBefore;
    run.writes = counter.index() - indexBefore - run.syncs;
    std::sort(each.begin(), each.end());
    run.p99Ms = each.empty() ? 0 : each[each.size() * 99 / 100];
    return run;
}

// A container file that keeps only the small writes (the superblock, page headers, short runs)
// and drops the page-size ones, so that a feed through it times the recorder's own work: reads
// see the kept bytes over zeros, which is all an empty container's recording reads back.
class DiscardingIo final : public IoBackend {
public:
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        std::memset(into.data(), 0, into.size());
        for (const auto& [at, bytes] : _kept) {
            const std::uint64_t from = std::max(at, offset);
            const std::uint64_t to = std::min(at + bytes.size(), offset + into.size());
            if (from < to) {
                std::memcpy(into.data() + (from - offset), bytes.data() + (from - at), to - from);
            }
        }
        return into.size();
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        _end = std::max(_end, offset + from.size());
        if (from.size() <= kKeptUpTo) {
            _kept[offset].assign(from.begin(), from.end());
        }
        return from.size();
    }
    void sync() override {}
    std::uint64_t size() override { return _end; }
    std::size_t alignment() const override { return 512; }
    const std::string& path() const override { return _path; }

private:
    static constexpr std::size_t kKeptUpTo = 64 * 1024;
    std::map<std::uint64_t, std::vector<std::uint8_t>> _kept;
    std::uint64_t _end = 0;
    std::string _path = "discarded.strg";
};

// A file's bytes, read through a handle of its own (the recorder's may be direct).
std::vector<std::uint8_t> fileBytes(const std::string& path) {
    foundation::File file(path.c_str(), foundation::File::kRead);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::filesystem::file_size(path)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t got = file.read(bytes.data() + done, bytes.size() - done);
        require(got != 0, "the recorder's file did not read whole");
        done += got;
    }
    return bytes;
}

// One call the recorder made of its file while a feed was timed: a write, writes issued
// together, or a sync; or a frame's payload it was handed between them, which it copies into
// its page.
struct TracedCall {
    bool sync = false;
    bool together = false;
    std::vector<std::pair<std::uint64_t, std::size_t>> writes;  // offset, length
    std::span<const std::uint8_t> payload;
};

// The recorder's write trace: the container file opened as the engine opens it, with every
// call noted while tracing.
class TracingIo final : public IoBackend {
public:
    explicit TracingIo(const std::string& path) {
        foundation::File made(
            path.c_str(), foundation::File::kRead | foundation::File::kWrite | foundation::File::kCreateNew);
        made.close();
        _target = PosixIo::open(path, PosixIo::Mode::ReadWrite, FileStorage::ioBlockSizeOf(path));
    }

    // Room for a round's calls is made and touched before the clock starts, so that noting them
    // costs the timed recorder no page faults.
    void start() {
        _calls.resize(kCallRoom);
        _calls.clear();
        _startImage = fileBytes(_target->path());
        _direct = _target->isDirect();
        _tracing = true;
    }
    // Whether the recorder's handle wrote with O_DIRECT when the trace started (a transfer the
    // file system refused direct leaves it buffered for good).
    bool direct() const { return _direct; }
    // The file's bytes when the trace started: where the replay's file starts too.
    const std::vector<std::uint8_t>& startImage() const { return _startImage; }
    std::vector<TracedCall> stop() {
        _tracing = false;
        return std::move(_calls);
    }
    // A frame's payload handed to the recorder, noted in order with the calls.
    void notePayload(std::span<const std::uint8_t> payload) {
        if (_tracing) {
            _calls.push_back(TracedCall{false, false, {}, payload});
        }
    }

    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return _target->read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        if (_tracing) {
            _calls.push_back(TracedCall{false, false, {{offset, from.size()}}, {}});
        }
        return _target->write(offset, from);
    }
    void writeTogether(std::span<IoTransfer> transfers) override {
        if (_tracing) {
            TracedCall call{false, true, {}, {}};
            for (const IoTransfer& transfer : transfers) {
                call.writes.emplace_back(transfer.offset, transfer.bytes.size());
            }
            _calls.push_back(std::move(call));
        }
        _target->writeTogether(transfers);
    }
    void sync() override {
        if (_tracing) {
            _calls.push_back(TracedCall{true, false, {}, {}});
        }
        _target->sync();
    }
    std::uint64_t size() override { return _target->size(); }
    std::size_t alignment() const override { return _target->alignment(); }
    const std::string& path() const override { return _target->path(); }

private:
    // Calls a round makes: a payload a frame and about three writes a page.
    static constexpr std::size_t kCallRoom = 1 << 16;

    std::unique_ptr<PosixIo> _target;
    std::vector<TracedCall> _calls;
    std::vector<std::uint8_t> _startImage;
    bool _direct = false;
    bool _tracing = false;
};

// The peer of the bar: the recorder's own write trace replayed on a file of its own through the
// engine's I/O layer, opened as the engine opens it: the same writes at the same offsets and
// sizes, batched as they were, the same syncs, and between them the same frames' payloads
// copied from the same cameras' buffers, one after the other into page-size memory as the
// recorder fills its pages. That memory is the memory the writes go out of: each write's bytes
// sit at the file offset's place within a page, as the recorder's page buffers hold them, so
// the page's item area leaves from where the frames were just copied (a direct write of memory
// the processor has just written costs more, and so does the next copy into memory the device
// has just read, than writing a buffer nobody touches while copying into another). Each frame
// is timed as the recorder's frames are, so that the harness costs both sides alike. What the
// recorder costs beyond the writes the format needs and the copy of what it is sent is its own
// work. The file starts, untimed, as a copy of the recorder's file as it stood when the trace
// began, written and synced: the same size (a file system serialises direct writes that extend
// a file) and the same blocks held, so that the replay extends, fills and overwrites what the
// recorder did.
double replayPeer(const std::string& path, const std::vector<TracedCall>& calls,
                  const std::vector<std::uint8_t>& startImage, bool direct, ThreadUse& use) {
    constexpr std::size_t kAlign = 4096;
    constexpr std::size_t kItemAreaWrite = kRwPageSize - 512;
    const auto rounded = [](std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; };
    // Where a page starts within the memory: pages follow the 4 KiB superblock unless the trace
    // shows a page's item area (written behind its 512-byte header block) elsewhere.
    std::size_t pagePlace = kAlign;
    std::size_t frames = 0;
    for (const TracedCall& call : calls) {
        frames += call.writes.empty() && !call.sync ? 1 : 0;
        for (const auto& [offset, length] : call.writes) {
            if (length == kItemAreaWrite) {
                pagePlace = static_cast<std::size_t>((offset - 512) % kRwPageSize);
                break;
            }
        }
        if (pagePlace != kAlign) {
            break;
        }
    }
    std::size_t room = rounded(pagePlace + kRwPageSize);
    for (const TracedCall& call : calls) {
        for (const auto& [offset, length] : call.writes) {
            room = std::max(room, rounded(static_cast<std::size_t>(offset % kRwPageSize) + length));
        }
    }
    std::filesystem::remove(path);
    foundation::File made(path.c_str(),
                          foundation::File::kRead | foundation::File::kWrite | foundation::File::kCreateNew);
    // Buffered where the recorder's handle was: the open refuses O_DIRECT as a file system would.
    const PosixIo::OpenFunction buffered = [](const char* name, int flags, mode_t mode) {
        if ((flags & O_DIRECT) != 0) {
            errno = EINVAL;
            return -1;
        }
        return ::open(name, flags, mode);
    };
    std::unique_ptr<PosixIo> io =
        PosixIo::open(path, PosixIo::Mode::ReadWrite, FileStorage::ioBlockSizeOf(path),
                      direct ? PosixIo::OpenFunction{} : buffered);
    require(io->isDirect() == direct, "the replay's file does not take the recorder's mode");
    void* memory = std::aligned_alloc(kAlign, room);
    auto* pages = static_cast<std::uint8_t*>(memory);
    std::memset(pages, 0, room);
    // The copy goes through the replay's own handle in aligned blocks; the last one's rounding
    // is cut off again.
    for (std::size_t at = 0; at < startImage.size(); at += room) {
        const std::size_t length = std::min(room, startImage.size() - at);
        std::memcpy(pages, startImage.data() + at, length);
        std::memset(pages + length, 0, rounded(length) - length);
        io->write(at, std::span<const std::uint8_t>(pages, rounded(length)));
    }
    made.truncate(startImage.size());
    made.close();
    io->sync();
    std::memset(pages, 0, room);
    std::uint8_t* const fill = pages + pagePlace;
    std::vector<IoTransfer> batch;
    std::vector<double> each(frames + 1);
    each.clear();
    std::size_t filled = 0;
    const ThreadUse useBefore = ThreadUse::now();
    const Clock::time_point start = Clock::now();
    Clock::time_point frameStart = start;
    for (const TracedCall& call : calls) {
        if (call.sync) {
            io->sync();
            continue;
        }
        if (call.writes.empty()) {
            each.push_back(std::chrono::duration<double, std::milli>(Clock::now() - frameStart).count());
            frameStart = Clock::now();
            // A frame's payload into the page being filled, split where the page ends.
            std::span<const std::uint8_t> rest = call.payload;
            while (!rest.empty()) {
                const std::size_t piece = std::min(rest.size(), std::size_t{kRwPageSize} - filled);
                std::memcpy(fill + filled, rest.data(), piece);
                rest = rest.subspan(piece);
                filled = (filled + piece) % kRwPageSize;
            }
            continue;
        }
        batch.clear();
        for (const auto& [offset, length] : call.writes) {
            batch.push_back(
                IoTransfer{offset, std::span<const std::uint8_t>(pages + offset % kRwPageSize, length)});
        }
        if (call.together) {
            io->writeTogether(batch);
        } else {
            io->write(batch.front().offset, batch.front().bytes);
        }
    }
    const double seconds = secondsSince(start);
    use = ThreadUse::now().since(useBefore);
    io.reset();
    std::free(memory);
    std::filesystem::remove(path);
    return seconds;
}

// The bare medium: bytes written front to back in page-size blocks from an aligned buffer, with
// O_DIRECT where the file takes it (as the engine opens it), and syncs fdatasync calls spread
// evenly; the file is made at path.
// The writes a container's page costs the engine, issued bare and in sequence: the superblock's
// first 4 KiB, the page's item area behind its 512-byte header block, then the header block,
// for as many pages as the bytes fill (a ring of ringPages pages, written once before the
// clock starts, when ringPages is not 0). What the engine cannot go below while it keeps those
// three writes. With two writes a page, the superblock and then the whole page: what a page
// written in one request would cost.
double engineWritesPeer(const std::string& path, std::uint64_t bytes, std::uint64_t ringPages, int writes) {
    constexpr std::uint32_t kHeaderBlock = 512;
    constexpr std::uint64_t kDataOffset = 4096;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_DIRECT, 0644);
    if (fd < 0) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    require(fd >= 0, "the engine-writes peer cannot open its file");
    void* memory = std::aligned_alloc(4096, kRwPageSize);
    std::memset(memory, 0x5A, kRwPageSize);
    auto* block = static_cast<std::uint8_t*>(memory);
    const auto put = [&](const void* from, std::size_t length, std::uint64_t at) {
        require(::pwrite(fd, from, length, static_cast<off_t>(at)) == static_cast<ssize_t>(length),
                "the engine-writes peer failed");
    };
    for (std::uint64_t page = 0; page < ringPages; ++page) {
        put(block, kRwPageSize, kDataOffset + page * kRwPageSize);
    }
    const std::uint64_t pages = std::max<std::uint64_t>(1, (bytes + kRwPageSize - 1) / kRwPageSize);
    const Clock::time_point start = Clock::now();
    for (std::uint64_t page = 0; page < pages; ++page) {
        const std::uint64_t at = kDataOffset + (ringPages != 0 ? page % ringPages : page) * kRwPageSize;
        put(block, 4096, 0);
        if (writes == 2) {
            put(block, kRwPageSize, at);
            continue;
        }
        put(block + kHeaderBlock, kRwPageSize - kHeaderBlock, at + kHeaderBlock);
        put(block, kHeaderBlock, at);
    }
    const double seconds = secondsSince(start);
    std::free(memory);
    ::close(fd);
    ::unlink(path.c_str());
    return seconds;
}

double pwritePeer(const std::string& path, std::uint64_t bytes, std::uint64_t syncs, bool& direct) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_DIRECT, 0644);
    direct = fd >= 0;
    if (fd < 0) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    require(fd >= 0, "the pwrite peer cannot open its file");
    void* memory = std::aligned_alloc(4096, kRwPageSize);
    std::memset(memory, 0x5A, kRwPageSize);
    const std::uint64_t blocks = std::max<std::uint64_t>(1, (bytes + kRwPageSize - 1) / kRwPageSize);
    const std::uint64_t syncEvery = syncs == 0 ? 0 : std::max<std::uint64_t>(1, blocks / syncs);
    std::uint64_t synced = 0;
    const Clock::time_point start = Clock::now();
    for (std::uint64_t block = 0; block < blocks; ++block) {
        require(::pwrite(fd, memory, kRwPageSize, static_cast<off_t>(block * kRwPageSize)) ==
                    static_cast<ssize_t>(kRwPageSize),
                "the pwrite peer failed");
        if (syncEvery != 0 && (block + 1) % syncEvery == 0 && synced < syncs) {
            ::fdatasync(fd);
            ++synced;
        }
    }
    while (synced < syncs) {
        ::fdatasync(fd);
        ++synced;
    }
    const double seconds = secondsSince(start);
    std::free(memory);
    ::close(fd);
    ::unlink(path.c_str());
    return seconds;
}

void printWrite(const char* what, const WriteRun& run, double peerSeconds, const char* peer) {
    const double mine = mibPerSecond(run.bytes, run.seconds);
    const double bare = mibPerSecond(run.bytes, peerSeconds);
    const double pages = static_cast<double>(run.bytes) / kRwPageSize;
    std::printf(
        "  %s: %.0f MiB/s, %.0f frames/s, p99 %.2f ms a frame, %.2f writes and %.2f syncs a page of "
        "payload; %s %.0f MiB/s (%.2fx)\n",
        what, mine, static_cast<double>(run.frames) / run.seconds, run.p99Ms,
        pages > 0 ? static_cast<double>(run.writes) / pages : 0,
        pages > 0 ? static_cast<double>(run.syncs) / pages : 0, peer, bare, bare > 0 ? mine / bare : 0);
}

// Medians of rounds of the recorder beside its two peers: the bare pwrite of the bar, and the
// same bytes in the three writes a page the engine issues.
struct PairedWrites {
    std::vector<WriteRun> runs;
    std::vector<double> peers;
    std::vector<double> floors;
    std::vector<double> twoWrites;
    // The empty container's rounds only: the feed with its writes discarded.
    std::vector<WriteRun> discarded;
    // The replay of the recorder's own write trace, and the calls of the last trace.
    std::vector<double> replays;
    std::vector<ThreadUse> replayUses;
    std::vector<TracedCall> trace;
    std::vector<std::uint8_t> traceStart;  // the recorder's file when the last trace began
    bool traceDirect = false;
    bool direct = false;

    // The bar: the recorder against the replay of its own writes, the same frames each side.
    void printBar(const char* what) const {
        std::vector<double> ratios;
        std::vector<double> replayed;
        for (std::size_t i = 0; i < runs.size() && i < replays.size(); ++i) {
            ratios.push_back(replays[i] > 0 ? replays[i] / runs[i].seconds : 0);
            replayed.push_back(mibPerSecond(runs[i].bytes, replays[i]));
        }
        if (ratios.empty()) {
            return;
        }
        std::size_t writes = 0;
        std::size_t syncs = 0;
        std::size_t batches = 0;
        std::size_t payloads = 0;
        for (const TracedCall& call : trace) {
            syncs += call.sync ? 1 : 0;
            batches += call.together ? 1 : 0;
            writes += call.writes.size();
            payloads += !call.sync && call.writes.empty() ? 1 : 0;
        }
        const double pages = static_cast<double>(runs.back().bytes) / kRwPageSize;
        const double ratio = median(ratios);
        std::printf(
            "  %s, the bar: recorder beside the replay of its own write trace (%s; %zu writes, %zu of them "
            "in %zu batches, %zu syncs; %.2f writes a page of payload) %.0f MiB/s: ratio %.2fx (pairs "
            "%.2f-%.2f), "
            "bar 0.85x %s\n",
            what, traceDirect ? "O_DIRECT" : "buffered", writes,
            writes - (trace.size() - syncs - batches - payloads), batches, syncs,
            pages > 0 ? static_cast<double>(writes) / pages : 0, median(replayed), ratio,
            *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
            ratio < 0.85   ? "not met"
            : ratio <= 1.5 ? "met"
                           : "not shown: the replay ran slower than the recorder, so it is no floor");
        // Where a page's time goes on each side, medians of the rounds.
        const auto perPage = [&](const auto& field) {
            std::vector<double> recorder;
            std::vector<double> replay;
            for (std::size_t i = 0; i < runs.size() && i < replayUses.size(); ++i) {
                const double count = static_cast<double>(runs[i].bytes) / kRwPageSize;
                recorder.push_back(count > 0 ? field(runs[i].use, runs[i].seconds) / count : 0);
                replay.push_back(count > 0 ? field(replayUses[i], replays[i]) / count : 0);
            }
            return std::pair{median(recorder), median(replay)};
        };
        const auto wall = perPage([](const ThreadUse&, double seconds) { return seconds * 1e6; });
        const auto user = perPage([](const ThreadUse& use, double) { return use.user * 1e6; });
        const auto kernel = perPage([](const ThreadUse& use, double) { return use.kernel * 1e6; });
        const auto waits =
            perPage([](const ThreadUse& use, double) { return static_cast<double>(use.waits); });
        const auto preempted =
            perPage([](const ThreadUse& use, double) { return static_cast<double>(use.preempted); });
        const auto faults =
            perPage([](const ThreadUse& use, double) { return static_cast<double>(use.faults); });
        std::printf(
            "    a page, recorder / replay: %.0f / %.0f us, %.0f / %.0f us user, %.0f / %.0f us kernel, %.2f "
            "/ "
            "%.2f waits, %.2f / %.2f preemptions, %.2f / %.2f page faults\n",
            wall.first, wall.second, user.first, user.second, kernel.first, kernel.second, waits.first,
            waits.second, preempted.first, preempted.second, faults.first, faults.second);
    }

    void print(const char* what) const {
        printBar(what);
        std::vector<double> mine;
        std::vector<double> bare;
        std::vector<double> three;
        std::vector<double> ratios;
        std::vector<double> floorRatios;
        std::vector<double> rates;
        std::vector<double> p99s;
        std::vector<double> writes;
        std::vector<double> user;
        std::vector<double> kernel;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const WriteRun& run = runs[i];
            const double pages = static_cast<double>(run.bytes) / kRwPageSize;
            mine.push_back(mibPerSecond(run.bytes, run.seconds));
            bare.push_back(mibPerSecond(run.bytes, peers[i]));
            three.push_back(mibPerSecond(run.bytes, floors[i]));
            ratios.push_back(bare.back() > 0 ? mine.back() / bare.back() : 0);
            floorRatios.push_back(three.back() > 0 ? mine.back() / three.back() : 0);
            rates.push_back(static_cast<double>(run.frames) / run.seconds);
            p99s.push_back(run.p99Ms);
            writes.push_back(pages > 0 ? static_cast<double>(run.writes) / pages : 0);
            user.push_back(pages > 0 ? run.userSeconds * 1e6 / pages : 0);
            kernel.push_back(pages > 0 ? run.kernelSeconds * 1e6 / pages : 0);
        }
        std::printf(
            "  %s (median of %zu rounds): %.0f MiB/s, %.0f frames/s, p99 %.2f ms a frame, %.2f writes a page "
            "of payload, processor %.0f us user and %.0f us kernel a page; %s %.0f MiB/s, ratio %.2fx "
            "(rounds "
            "%.2f-%.2f); the engine's three writes a page bare %.0f MiB/s, ratio %.2fx\n",
            what, runs.size(), median(mine), median(rates), median(p99s), median(writes), median(user),
            median(kernel), direct ? "pwrite (O_DIRECT)" : "pwrite", median(bare), median(ratios),
            *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
            median(three), median(floorRatios));
        std::vector<double> two;
        std::vector<double> twoRatios;
        for (std::size_t i = 0; i < runs.size() && i < twoWrites.size(); ++i) {
            two.push_back(mibPerSecond(runs[i].bytes, twoWrites[i]));
            twoRatios.push_back(two.back() > 0 ? mibPerSecond(runs[i].bytes, runs[i].seconds) / two.back()
                                               : 0);
        }
        std::printf(
            "    two writes a page bare (the superblock, then the whole page) %.0f MiB/s, ratio %.2fx\n",
            median(two), median(twoRatios));
        if (discarded.empty()) {
            return;
        }
        std::vector<double> rate;
        std::vector<double> pageMicros;
        std::vector<double> discardedUser;
        std::vector<double> bounds;
        for (std::size_t i = 0; i < discarded.size() && i < runs.size(); ++i) {
            const WriteRun& run = discarded[i];
            const double pages = static_cast<double>(run.bytes) / kRwPageSize;
            const double peerPages = static_cast<double>(runs.front().bytes) / kRwPageSize;
            const double own = pages > 0 ? run.seconds / pages : 0;
            const double peer = peerPages > 0 ? peers[i] / peerPages : 0;
            rate.push_back(mibPerSecond(run.bytes, run.seconds));
            pageMicros.push_back(own * 1e6);
            discardedUser.push_back(pages > 0 ? run.userSeconds * 1e6 / pages : 0);
            bounds.push_back(peer + own > 0 ? peer / (peer + own) : 0);
        }
        std::printf(
            "    writes discarded (the recorder's own work): %.0f MiB/s, %.0f us a page (%.0f us user); "
            "added to the pwrite peer's time a page, at most %.2fx while each write is waited for\n",
            median(rate), median(pageMicros), median(discardedUser), median(bounds));
    }
};

// Each round times the recorder and the two peers one after the other, the side that goes first
// turning, so that the shared host's load changes all three alike.
void benchContainerWrites(const RwFolder& folder) {
    const std::uint64_t frames = smoke ? 400 : 40000;
    const int rounds = smoke ? 1 : kPairedRounds;
    storage::FormatParameters parameters;
    parameters.pageSize = kRwPageSize;
    // The first round has the recorder go first; the peers write as many bytes as that round
    // did, as the feed is the same in every round.
    const auto peerBytes = [](const PairedWrites& paired, const WriteRun& run) {
        return paired.runs.empty() ? run.bytes : paired.runs.front().bytes;
    };
    if (!overwritingOnly) {
        PairedWrites paired;
        for (int round = 0; round < rounds; ++round) {
            WriteRun run;
            WriteRun discarded;
            double peer = 0;
            double floor = 0;
            double two = 0;
            double replay = 0;
            ThreadUse replayUse;
            for (int turn = 0; turn < 6; ++turn) {
                const int side = (turn + round) % 6;
                if (side == 0) {
                    const std::string path = folder.file("write-empty.strg");
                    std::filesystem::remove(path);
                    {
                        TracingIo traced(path);
                        auto medium = strgworkload::WorkloadMedium::container(path, kRwStorageSize,
                                                                              parameters, &traced);
                        RecorderFeed feed(medium->storage());
                        feed.onPayload([&traced](std::span<const std::uint8_t> payload) {
                            traced.notePayload(payload);
                        });
                        traced.start();
                        run = timeFeed(feed, medium->counter(), frames);
                        paired.trace = traced.stop();
                        paired.traceStart = traced.startImage();
                        paired.traceDirect = traced.direct();
                        require(medium->close(), "the container did not close");
                    }
                    std::filesystem::remove(path);
                } else if (side == 5) {
                    replay = replayPeer(folder.file("replay.strg"), paired.trace, paired.traceStart,
                                        paired.traceDirect, replayUse);
                } else if (side == 1) {
                    peer = pwritePeer(folder.file("peer.bin"), peerBytes(paired, run), 0, paired.direct);
                } else if (side == 2) {
                    floor = engineWritesPeer(folder.file("peer.bin"), peerBytes(paired, run), 0, 3);
                } else if (side == 3) {
                    two = engineWritesPeer(folder.file("peer.bin"), peerBytes(paired, run), 0, 2);
                } else {
                    DiscardingIo nowhere;
                    auto medium = strgworkload::WorkloadMedium::container(
                        folder.file("discarded.strg"), kRwStorageSize, parameters, &nowhere);
                    RecorderFeed feed(medium->storage());
                    discarded = timeFeed(feed, medium->counter(), frames);
                    require(medium->close(), "the discarding container did not close");
                }
            }
            paired.runs.push_back(run);
            paired.peers.push_back(peer);
            paired.floors.push_back(floor);
            paired.twoWrites.push_back(two);
            paired.discarded.push_back(discarded);
            paired.replays.push_back(replay);
            paired.replayUses.push_back(replayUse);
        }
        paired.print("container, empty");
    }
    {
        // A ring of 128 pages (64 MiB), filled first; the frames measured overwrite.
        const std::string path = folder.file("write-full.strg");
        const std::uint64_t pages = smoke ? 24 : 128;
        const std::uint64_t ringBytes = pages * storage::FileStorage::kContainerPageSize + 4096;
        std::filesystem::remove(path);
        TracingIo traced(path);
        auto medium = strgworkload::WorkloadMedium::container(path, ringBytes, parameters, &traced);
        RecorderFeed feed(medium->storage());
        feed.onPayload([&traced](std::span<const std::uint8_t> payload) { traced.notePayload(payload); });
        while (feed.overwrites() == 0) {
            require(feed.writeNext(), "the recorder refused a frame while filling");
        }
        const std::uint64_t before = feed.overwrites();
        // The same ring with its writes discarded, filled the same way: the overwriting
        // recorder's own work.
        DiscardingIo nowhere;
        auto discarding = strgworkload::WorkloadMedium::container(folder.file("discarded-full.strg"),
                                                                  ringBytes, parameters, &nowhere);
        RecorderFeed discardingFeed(discarding->storage());
        while (discardingFeed.overwrites() == 0) {
            require(discardingFeed.writeNext(), "the discarding recorder refused a frame while filling");
        }
        PairedWrites paired;
        for (int round = 0; round < rounds; ++round) {
            WriteRun run;
            WriteRun discarded;
            double peer = 0;
            double floor = 0;
            double two = 0;
            double replay = 0;
            ThreadUse replayUse;
            for (int turn = 0; turn < 6; ++turn) {
                const int side = (turn + round) % 6;
                if (side == 5) {
                    discarded = timeFeed(discardingFeed, discarding->counter(), frames);
                } else if (side == 0) {
                    traced.start();
                    run = timeFeed(feed, medium->counter(), frames);
                    paired.trace = traced.stop();
                    paired.traceStart = traced.startImage();
                    paired.traceDirect = traced.direct();
                } else if (side == 4) {
                    replay = replayPeer(folder.file("replay.strg"), paired.trace, paired.traceStart,
                                        paired.traceDirect, replayUse);
                } else if (side == 1) {
                    peer = pwritePeer(folder.file("peer.bin"), peerBytes(paired, run), 0, paired.direct);
                } else if (side == 2) {
                    floor = engineWritesPeer(folder.file("peer.bin"), peerBytes(paired, run), pages, 3);
                } else {
                    two = engineWritesPeer(folder.file("peer.bin"), peerBytes(paired, run), pages, 2);
                }
            }
            paired.runs.push_back(run);
            paired.peers.push_back(peer);
            paired.floors.push_back(floor);
            paired.twoWrites.push_back(two);
            paired.replays.push_back(replay);
            paired.replayUses.push_back(replayUse);
            paired.discarded.push_back(discarded);
        }
        paired.print("container, full and overwriting");
        std::printf("    %llu overwrites\n", static_cast<unsigned long long>(feed.overwrites() - before));
        require(discarding->close(), "the discarding container did not close");
        require(medium->close(), "the container did not close");
        std::filesystem::remove(path);
    }
}

void benchDiskWrites(const RwFolder& folder) {
    const std::string image = folder.file("disk.img");
    const std::uint64_t mib = smoke ? 64 : 1024;
    const std::string make = "truncate -s " + std::to_string(mib) + "M " + image +
                             " && printf 'label: dos\\n,2048,83\\n,2048,83\\n,,20\\n' | sfdisk -q " + image;
    if (std::system(make.c_str()) != 0) {
        std::printf("  disk image: sfdisk is missing, skipped\n");
        return;
    }
    storage::FormatParameters parameters;
    parameters.pageSize = kRwPageSize;
    auto medium = strgworkload::WorkloadMedium::disk(image, parameters);
    RecorderFeed feed(medium->storage());
    const WriteRun run = timeFeed(feed, medium->counter(), smoke ? 300 : 20000);
    bool direct = false;
    const double bare = pwritePeer(folder.file("peer.bin"), run.bytes, 0, direct);
    const double synced = pwritePeer(folder.file("peer.bin"), run.bytes, run.syncs, direct);
    printWrite("disk image", run, bare, direct ? "pwrite (O_DIRECT)" : "pwrite");
    std::printf("    pwrite with as many fdatasync calls: %.0f MiB/s (%.2fx)\n",
                mibPerSecond(run.bytes, synced),
                synced > 0 ? mibPerSecond(run.bytes, run.seconds) / mibPerSecond(run.bytes, synced) : 0);
    medium->close();
}

// Recorder::write with capacity 0 on continuous frames, after a warm-up: heap allocations a frame.
void benchRecorderAllocations(const RwFolder& folder) {
    const std::string path = folder.file("alloc.strg");
    storage::FormatParameters parameters;
    parameters.pageSize = kRwPageSize;
    auto medium = strgworkload::WorkloadMedium::container(path, kRwStorageSize, parameters);
    SizedPayloads video(16);
    Recorder recorder;
    recorder.attach(&medium->storage(), 0, true);
    MediaElement element;
    std::uint32_t frame = 0;
    const auto writeOne = [&] {
        bool key = false;
        const int camera = static_cast<int>(frame % 16);
        const auto payload = video.next(camera, key);
        element.setKind(0);
        element.setChannelMask(1u << camera);
        element.setFrameIndex(static_cast<std::uint16_t>(frame / 16 % 25));
        element.setGroup(frame / 16 / 25 + 1);
        element.setDateTime(foundation::DateTime(2026, 6, 1, 12, 0, 0).plusSeconds(frame / 400));
        element.setDataLength(static_cast<std::uint32_t>(payload.size()));
        element.setPayload(payload.data());
        require(recorder.write(element, Recorder::kContinuous, 0), "the recorder refused a frame");
        ++frame;
    };
    const std::uint32_t warmUp = smoke ? 200 : 2000;
    const std::uint32_t measured = smoke ? 400 : 8000;
    while (frame < warmUp) {
        writeOne();
    }
    // Each frame on its own: the allocations come in the frames that begin a page.
    std::uint64_t allocations = 0;
    std::uint32_t allocating = 0;
    while (frame < warmUp + measured) {
        const std::uint64_t before = bench::allocationCount();
        writeOne();
        const std::uint64_t made = bench::allocationCount() - before;
        allocations += made;
        allocating += made != 0 ? 1 : 0;
    }
    std::printf(
        "  Recorder::write, continuous, capacity 0: %.3f heap allocations a frame (%llu in %u frames, all "
        "of them in the %u frames that allocated at all)\n",
        static_cast<double>(allocations) / measured, static_cast<unsigned long long>(allocations), measured,
        allocating);
    recorder.detach();
    medium->close();
    std::filesystem::remove(path);
}

// The same frames in one storage and split over two members of a group, walked forward with
// every record read. The group indexes fewer: after the move to its second member each
// camera's timeline waits for its next key frame.
void benchGroupRead(const RwFolder& folder) {
    const std::uint64_t frames = smoke ? 600 : 20000;
    storage::FormatParameters parameters(foundation::UniqueID{});
    parameters.pageSize = kRwPageSize;
    const auto recordInto = [&](storage::Storage& target) {
        SizedPayloads video(16);
        strgworkload::WorkloadOptions options = sixteenAt25(video);
        options.frames = frames;
        options.overwrite = false;
        strgworkload::WorkloadDriver driver(target, options);
        require(driver.run(), "the recording for the group read did not fit");
    };
    auto single =
        strgworkload::WorkloadMedium::container(folder.file("one.strg"), kRwStorageSize, parameters);
    recordInto(single->storage());
    // Each member holds a little more than half: 16 cameras' video runs about 10 MiB a second.
    const std::uint64_t half =
        (frames * 25 * 1024 / 2 / kRwPageSize + 8) * storage::FileStorage::kContainerPageSize;
    auto first = strgworkload::WorkloadMedium::container(folder.file("m1.strg"), half, parameters);
    auto second = strgworkload::WorkloadMedium::container(folder.file("m2.strg"), half, parameters);
    StorageGroup group(RecorderType::Recorder);
    group.addStorage(&first->storage(), false);
    group.addStorage(&second->storage(), false);
    group.selectRecordingStorage(foundation::UniqueID::zero(), 0);
    recordInto(group);
    require(second->storage().recordingSectionId() == 2, "the group did not move to its second member");
    // Each member's recording table ends its last run, as a close would.
    single->storage().flush();
    first->storage().flush();
    second->storage().flush();

    const auto walkAll = [](ResultSet& set, Storage& storage) {
        std::vector<std::uint8_t> into(2 * kRwPageSize);
        Walk walk;
        const Clock::time_point start = Clock::now();
        require(set.open(storage, false), "the result set did not open");
        TimelineElement element;
        PagePosition position;
        std::uint32_t stop = 0;
        while (set.next(foundation::BitMask32(kEveryCamera), element, position, stop)) {
            ++walk.elements;
            walk.bytes += touch(set, element, into);
        }
        walk.seconds = secondsSince(start);
        return walk;
    };
    Walk one{1e300, 0, 0};
    Walk grouped{1e300, 0, 0};
    for (int run = 0; run < 3; ++run) {
        ResultSet set(single->storage());
        const Walk a = walkAll(set, single->storage());
        one = a.seconds < one.seconds ? a : one;
        auto multi = group.createResultSet();
        const Walk b = walkAll(*multi, group);
        grouped = b.seconds < grouped.seconds ? b : grouped;
    }
    const double oneRate = static_cast<double>(one.elements) / one.seconds;
    const double groupRate = static_cast<double>(grouped.elements) / grouped.seconds;
    std::printf(
        "  group of two read forward: %.0f entries/s, %llu entries; the same frames in one storage "
        "%.0f/s, %llu entries (%.2fx)\n",
        groupRate, static_cast<unsigned long long>(grouped.elements), oneRate,
        static_cast<unsigned long long>(one.elements), groupRate / oneRate);
    group.close(true);
    single->close();
}

}  // namespace

int main(int argc, char** argv) {
    bool writing = true;
    bool reading = true;
    bool containerOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        } else if (std::strcmp(argv[i], "--write") == 0) {
            reading = false;
        } else if (std::strcmp(argv[i], "--read") == 0) {
            writing = false;
        } else if (std::strcmp(argv[i], "--container") == 0 || std::strcmp(argv[i], "--overwriting") == 0) {
            overwritingOnly = std::strcmp(argv[i], "--overwriting") == 0;
            containerOnly = true;
            reading = false;
        }
    }
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    RwFolder folder;
    if (writing) {
        std::printf("writing 16 cameras at 25 fps through the recorder (512 KiB pages)\n");
        benchContainerWrites(folder);
        if (containerOnly) {
            return 0;
        }
        benchDiskWrites(folder);
        benchRecorderAllocations(folder);
        benchGroupRead(folder);
    }
    if (!reading) {
        return 0;
    }
    const std::string path = folder.file("rw.strg");
    const std::int64_t seconds = smoke ? 4 : 120;
    const RecordedStream recorded = record(path, seconds);
    readWhole(path);

    FileStorage storage;
    storage.setStorageSize(kRwStorageSize);
    require(storage.open(path, StorageAccess::ReadOnly, 0), "the container did not open read-only");

    std::printf("reading back %lld s of 16 cameras at 15 fps: %llu timeline entries, %.1f MiB of payload\n",
                static_cast<long long>(seconds), static_cast<unsigned long long>(recorded.entries),
                static_cast<double>(recorded.payloadBytes) / (1024.0 * 1024.0));
    std::uint64_t fileBytes = 0;
    double baseline = 1e300;
    Walk forward;
    forward.seconds = 1e300;
    for (int run = 0; run < 3; ++run) {
        baseline = std::min(baseline, preadBaseline(path, fileBytes));
        const Walk walk = walkForward(storage, kEveryCamera, true);
        // The entry the set opens on is behind the cursor; its key frame comes again with its group.
        require(walk.elements + 1 >= recorded.entries, "the forward walk missed entries");
        if (walk.seconds < forward.seconds) {
            forward = walk;
        }
    }
    std::printf(
        "  forward walk, every record read: %.0f entries/s, %.0f MiB/s of payload "
        "(pread of the whole file: %.0f MiB/s)\n",
        static_cast<double>(forward.elements) / forward.seconds, mibPerSecond(forward.bytes, forward.seconds),
        mibPerSecond(fileBytes, baseline));
    const Walk oneCamera = walkForward(storage, 0x20, false);
    std::printf("  forward walk of one camera, records unread: %.0f of its entries/s\n",
                static_cast<double>(oneCamera.elements) / oneCamera.seconds);
    const Walk backward = walkBackward(storage);
    std::printf("  backward walk, groups gathered from their key: %llu entries handed out, %.0f/s\n",
                static_cast<unsigned long long>(backward.elements),
                static_cast<double>(backward.elements) / backward.seconds);
    ReadingListener listener;
    {
        PlayerRun player(storage, listener);
        const auto playReport = [&](const char* what, std::int32_t direction, std::int32_t speed, bool cold,
                                    double peerSeconds, std::uint64_t peerBytes) {
            if (cold) {
                dropCached(path);
            }
            const double took = player.play(direction, speed);
            std::printf("  player, %s: %.0f entries/s, %.0f MiB/s of payload XORed", what,
                        static_cast<double>(listener.elements) / took, mibPerSecond(listener.bytes, took));
            if (peerSeconds > 0) {
                const double peer = mibPerSecond(peerBytes, peerSeconds);
                std::printf("; pread with XOR %.0f MiB/s (%.2fx)", peer,
                            peer > 0 ? mibPerSecond(listener.bytes, took) / peer : 0);
            }
            std::printf("\n");
        };
        // The forward play beside its peer in pairs, the side that goes first alternating, so
        // that the shared host's load changes both alike; medians of the pairs.
        const auto pairedForward = [&](const char* what, bool cold) {
            const int rounds = smoke ? 1 : kPairedRounds;
            std::vector<double> ours;
            std::vector<double> peers;
            std::vector<double> ratios;
            std::vector<double> entries;
            for (int round = 0; round < rounds; ++round) {
                double mine = 0;
                double peer = 0;
                for (int side = 0; side < 2; ++side) {
                    if (cold) {
                        dropCached(path);
                    }
                    if ((side == 0) == (round % 2 == 0)) {
                        std::uint64_t peerBytes = 0;
                        const double spent = preadXor(path, peerBytes);
                        peer = mibPerSecond(peerBytes, spent);
                    } else {
                        const double took = player.play(PlaybackMessage::kForward, 1);
                        mine = mibPerSecond(listener.bytes, took);
                        entries.push_back(static_cast<double>(listener.elements) / took);
                    }
                }
                ours.push_back(mine);
                peers.push_back(peer);
                ratios.push_back(peer > 0 ? mine / peer : 0);
            }
            std::printf(
                "  player, %s (median of %d pairs): %.0f entries/s, %.0f MiB/s of payload XORed; pread with "
                "XOR %.0f MiB/s; ratio %.2fx (pairs %.2f-%.2f)\n",
                what, rounds, median(entries), median(ours), median(peers), median(ratios),
                *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
        };
        pairedForward("forward, cold", true);
        readWhole(path);
        pairedForward("forward, warm", false);
        playReport("fast forward x16 (every fourth key frame of each camera)", PlaybackMessage::kForward, 16,
                   false, 0, 0);
        playReport("fast backward (every key frame)", PlaybackMessage::kBackward, 1, false, 0, 0);
        {
            // Reverse play frame by frame is one camera's: each frame gathers its group from the key.
            ReadingListener reverse;
            PlayerRun reversing(storage, reverse, true);
            const double took = reversing.play(PlaybackMessage::kBackward, 1, 0x1);
            std::printf(
                "  player, reverse play of one camera (GOP 25, each frame with its group): %.0f frames/s "
                "handed out, %llu frames, %.0f MiB/s of payload XORed\n",
                static_cast<double>(reverse.elements) / took,
                static_cast<unsigned long long>(reverse.elements), mibPerSecond(reverse.bytes, took));
        }
        // Forward plays only, again and again until the player thread has handed out 100,000
        // frames: the other modes before load pages of their own, which would be counted as
        // growth of the steady state.
        listener.counting = true;
        while (listener.lateElements == 0 && !smoke) {
            player.play(PlaybackMessage::kForward, 1);
        }
    }
    if (listener.lateElements != 0) {
        std::printf(
            "  player thread: %.4f heap allocations a frame between frame %llu and frame %llu; resident "
            "%ld KiB after %llu frames, %ld KiB after %llu\n",
            static_cast<double>(listener.lateAllocations - listener.earlyAllocations) /
                static_cast<double>(listener.lateElements - listener.earlyElements),
            static_cast<unsigned long long>(listener.earlyElements),
            static_cast<unsigned long long>(listener.lateElements), listener.earlyKiB,
            static_cast<unsigned long long>(listener.earlyElements), listener.lateKiB,
            static_cast<unsigned long long>(listener.lateElements));
        std::printf("    page pool blocks %u / %u, heap in use %zu / %zu bytes at the two frames\n",
                    listener.earlyBlocks, listener.lateBlocks, listener.earlyHeap, listener.lateHeap);
    }
    storage.close(false);
    return 0;
}
