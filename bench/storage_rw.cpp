// Reading recordings back, on a container file in the build tree (512 KiB pages, warm cache:
// the file is read once before it is measured), recorded from the seeded 16-camera stream:
//   - a forward walk of the result set over every channel, with each media record read, beside
//     an in-binary baseline that preads the same file front to back in page-size blocks;
//   - the same walk asking for one camera, with the timeline pages it loads counted;
//   - the player thread playing the whole recording to a listener that reads every record;
//   - a backward walk, where each video frame goes out with its group from the key frame.
//
//   storage_rw | storage_rw --smoke
// --smoke runs every part on a small recording and checks only that it works.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "storage/playback/ResultSet.h"
#include "tools/strgio/PinnedEnvironment.h"
#include "tools/strgworkload/StreamSource.h"

namespace {

using namespace storage;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRwPageSize = 0x80000;
constexpr std::uint64_t kRwStorageSize = std::uint64_t{64} << 30;
constexpr std::uint32_t kEveryCamera = 0xFFFF;
bool smoke = false;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "storage_rw: %s\n", what);
        std::exit(1);
    }
}

struct RwFolder {
    RwFolder() {
        std::string pattern = std::filesystem::current_path().string() + "/storage-rw-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~RwFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
    std::string path;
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
    options.gop = 15;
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

// Reads every record of every batch and tells when the play has ended.
class ReadingListener final : public IPlayerListener {
public:
    void messageStarted(PlaybackMessage&) override {}
    bool framesReady(const PlaybackMessage&, PlayerFrameBatch& batch) override {
        for (const TimelineElement& element : batch.frames()) {
            ++elements;
            if (element.kind() != 3) {
                MediaElement media;
                const std::uint8_t* pieces[2];
                std::uint32_t lengths[2];
                if (batch.readMedia(element, media, pieces, lengths)) {
                    std::memcpy(_into.data(), pieces[0], lengths[0]);
                    if (lengths[1] != 0) {
                        std::memcpy(_into.data() + lengths[0], pieces[1], lengths[1]);
                    }
                    bytes += std::uint64_t{lengths[0]} + lengths[1];
                }
            }
        }
        return true;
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

private:
    std::vector<std::uint8_t> _into = std::vector<std::uint8_t>(2 * kRwPageSize);
    std::mutex _mutex;
    std::condition_variable _ended;
    std::vector<std::uint32_t> _reasons;
};

double playWhole(FileStorage& storage, ReadingListener& listener) {
    Player player("LocalPlaybackPlayer");
    player.start(listener, false, false);
    player.setStorage(storage);
    PlaybackMessage jump;
    jump.code = PlaybackMessage::kJumpToBegin;
    jump.channelMask = foundation::BitMask32(kEveryCamera);
    player.post(jump);
    listener.waitForEnd(1);
    PlaybackMessage play;
    play.code = PlaybackMessage::kPlay;
    play.direction = PlaybackMessage::kForward;
    play.speed = 1;
    play.channelMask = foundation::BitMask32(kEveryCamera);
    const Clock::time_point start = Clock::now();
    player.post(play);
    const std::uint32_t reason = listener.waitForEnd(2);
    const double seconds = secondsSince(start);
    require(reason == kReasonFinished, "the play did not finish");
    player.stop();
    return seconds;
}

double mibPerSecond(std::uint64_t bytes, double seconds) {
    return seconds > 0 ? static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0) {
            smoke = true;
        }
    }
    strgio::PinnedEnvironment environment;
    ScopedStorageEnvironment scope(environment);
    RwFolder folder;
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
    const double played = playWhole(storage, listener);
    std::printf("  player thread, every record read by the listener: %.0f entries/s, %.0f MiB/s\n",
                static_cast<double>(listener.elements) / played, mibPerSecond(listener.bytes, played));
    storage.close(false);
    return 0;
}
