// strgtool dump: plays a storage forward through the Player, as local playback does, and
// writes what one camera recorded: the data part of each video payload (the stream as it was
// given to the recorder), optionally the data part of each audio frame that belongs to the
// camera, and its text-in lines, one a line.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Formatable.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/StorageGroupFile.h"
#include "storage/TextInElement.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "tools/strgtool/Commands.h"

namespace strgtool {

namespace {

struct DumpOptions {
    std::string path;
    int camera = -1;
    std::string out;
    std::string audio;
    std::string textIn;
};

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file != nullptr) {
            std::fclose(file);
        }
    }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

// Writes the camera's records as the player hands them out. Forward play hands a key frame
// out again when a group is owed it (after the jump to the beginning), so an item at or below
// the last one written is passed over.
class DumpListener final : public storage::IPlayerListener {
public:
    DumpListener(std::uint32_t mask, std::FILE* video, std::FILE* audio, std::FILE* text)
        : _mask(mask), _video(video), _audio(audio), _text(text) {}

    void messageStarted(storage::PlaybackMessage&) override {}
    bool framesReady(const storage::PlaybackMessage&, storage::PlayerFrameBatch& batch) override {
        for (const storage::TimelineElement& element : batch.frames()) {
            if (element.id() <= _lastWritten) {
                continue;
            }
            if (!write(batch, element)) {
                _failed = true;
                return false;
            }
            _lastWritten = element.id();
        }
        return true;
    }
    void paused(const storage::PlaybackMessage&, std::uint32_t reason) override {
        std::lock_guard lock(_mutex);
        _reasons.push_back(reason);
        _ended.notify_all();
    }

    std::uint32_t waitForEnd(std::size_t count) {
        std::unique_lock lock(_mutex);
        _ended.wait(lock, [&] { return _reasons.size() >= count; });
        return _reasons[count - 1];
    }
    bool failed() const { return _failed; }
    std::uint64_t videoFrames() const { return _videoFrames; }

private:
    bool write(storage::PlayerFrameBatch& batch, const storage::TimelineElement& element) {
        if (element.kind() == 3) {
            if (_text == nullptr || (element.channelMask() & _mask) == 0) {
                return true;
            }
            storage::TextInElement line;
            if (!batch.readTextIn(element, line)) {
                return false;
            }
            foundation::FormatableString time;
            line.dateTime().toString(time);
            std::fprintf(_text, "%llu\t%s\t0x%08x\t0x%08x\t%.*s\n",
                         static_cast<unsigned long long>(line.id()), time.text(), line.channelMask(),
                         line.secondMask(), static_cast<int>(line.text().size()), line.text().data());
            return true;
        }
        const bool video = element.kind() == 0 && (element.channelMask() & _mask) != 0;
        const bool audio = element.kind() == 1 && (element.secondMask() & _mask) != 0;
        std::FILE* into = video ? _video : audio ? _audio : nullptr;
        if (into == nullptr) {
            return true;
        }
        storage::MediaElement media;
        const std::uint8_t* pieces[2];
        std::uint32_t lengths[2];
        if (!batch.readMedia(element, media, pieces, lengths)) {
            return false;
        }
        // The payload is the data, then the extension items: keep the data.
        std::uint32_t left = media.dataLength();
        for (int i = 0; i < 2 && left != 0; ++i) {
            const std::uint32_t take = std::min(left, lengths[i]);
            if (take != 0 && std::fwrite(pieces[i], 1, take, into) != take) {
                return false;
            }
            left -= take;
        }
        _videoFrames += video ? 1 : 0;
        return left == 0;
    }

    std::uint32_t _mask;
    std::FILE* _video;
    std::FILE* _audio;
    std::FILE* _text;
    std::uint64_t _lastWritten = 0;
    std::uint64_t _videoFrames = 0;
    bool _failed = false;
    std::mutex _mutex;
    std::condition_variable _ended;
    std::vector<std::uint32_t> _reasons;
};

bool parseDump(int argc, char** argv, DumpOptions& options) {
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--camera" && hasValue) {
            options.camera = std::atoi(argv[++i]);
        } else if (arg == "--out" && hasValue) {
            options.out = argv[++i];
        } else if (arg == "--audio" && hasValue) {
            options.audio = argv[++i];
        } else if (arg == "--text-in" && hasValue) {
            options.textIn = argv[++i];
        } else if (options.path.empty() && !arg.starts_with("--")) {
            options.path = arg;
        } else {
            return false;
        }
    }
    return !options.path.empty() && !options.out.empty() && options.camera >= 0 && options.camera < 32;
}

OutputFile create(const std::string& path) {
    return OutputFile(path.empty() ? nullptr : std::fopen(path.c_str(), "wb"));
}

// Plays the whole storage for the camera; answers the exit status.
int play(storage::Storage& storage, const DumpOptions& options) {
    OutputFile video = create(options.out);
    OutputFile audio = create(options.audio);
    OutputFile text = create(options.textIn);
    if (video == nullptr || (!options.audio.empty() && audio == nullptr) ||
        (!options.textIn.empty() && text == nullptr)) {
        std::fputs("strgtool dump: cannot create an output file\n", stderr);
        return 1;
    }
    const std::uint32_t mask = std::uint32_t{1} << options.camera;
    DumpListener listener(mask, video.get(), audio.get(), text.get());
    storage::Player player("LocalPlaybackPlayer");
    player.start(listener, false, false);
    player.setStorage(storage);
    storage::PlaybackMessage jump;
    jump.code = storage::PlaybackMessage::kJumpToBegin;
    jump.channelMask = foundation::BitMask32(mask);
    player.post(jump);
    const std::uint32_t jumped = listener.waitForEnd(1);
    std::uint32_t played = jumped;
    if (jumped == storage::kReasonFinished) {
        storage::PlaybackMessage forward;
        forward.code = storage::PlaybackMessage::kPlay;
        forward.direction = storage::PlaybackMessage::kForward;
        forward.speed = 1;
        forward.channelMask = foundation::BitMask32(mask);
        player.post(forward);
        played = listener.waitForEnd(2);
    }
    player.stop();
    std::printf("camera %d: %llu video frames, play ended with reason %u\n", options.camera,
                static_cast<unsigned long long>(listener.videoFrames()), played);
    if (listener.failed() || played != storage::kReasonFinished) {
        std::fprintf(stderr, "strgtool dump: %s\n",
                     listener.failed() ? "a record did not read or write" : "the play did not finish");
        return 1;
    }
    return 0;
}

}  // namespace

int dump(int argc, char** argv) {
    DumpOptions options;
    if (!parseDump(argc, argv, options)) {
        std::fputs("usage: strgtool dump PATH --camera N --out FILE [--audio FILE] [--text-in FILE]\n",
                   stderr);
        return 2;
    }
    if (options.path.ends_with(".strgx")) {
        storage::StorageGroupFile file;
        if (!file.load(options.path) || !file.openStorages(true)) {
            std::fprintf(stderr, "strgtool dump: %s does not open as a storage group\n",
                         options.path.c_str());
            file.closeStorages();
            file.closeDocument();
            return 1;
        }
        const int status = play(file.group(), options);
        file.closeStorages();
        file.closeDocument();
        return status;
    }
    std::unique_ptr<storage::Storage> storage;
    if (storage::DiskStorage::isStorageDrive(options.path)) {
        storage = std::make_unique<storage::DiskStorage>(options.path);
    } else {
        storage = std::make_unique<storage::FileStorage>();
    }
    if (!storage->open(options.path, storage::StorageAccess::ReadOnly, 0)) {
        std::fprintf(stderr, "strgtool dump: %s does not open as a storage\n", options.path.c_str());
        return 1;
    }
    const int status = play(*storage, options);
    storage->close(false);
    return status;
}

}  // namespace strgtool
