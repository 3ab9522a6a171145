// strgtool dump: plays a storage forward through the Player, from its first key frame of the
// camera to its end, and writes each payload's data part: video to --out, audio to --audio,
// and the text-in lines (ID, masks, time, text) to --text-in. A ".strgx" document plays its
// members as one group, in section order.

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "foundation/Formatable.h"
#include "storage/DiskStorage.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/StorageGroupFile.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/playback/IPlayerListener.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "tools/strgtool/Commands.h"

namespace strgtool {

namespace {

// Writes what the player hands over; paused wakes the waiting owner.
class DumpListener final : public storage::IPlayerListener {
public:
    // The streams are borrowed and must outlive the listener. A null audio or text stream means
    // that kind of record is passed over.
    DumpListener(std::ostream* video, std::ostream* audio, std::ostream* text)
        : _video(video), _audio(audio), _text(text) {}

    void messageStarted(storage::PlaybackMessage&) override {}

    bool framesReady(const storage::PlaybackMessage&, storage::PlayerFrameBatch& batch) override {
        // The jump shows the first key frame; the play that follows may deliver it again (when
        // it stands first in the recording) or go on after it. IDs rise forward, so each
        // record is written once either way.
        for (const storage::TimelineElement& element : batch.frames()) {
            // The flag is needed because an ID of 0 would otherwise look already written. If the
            // jump delivers record 5 and the play delivers 5 and 6, the second 5 is skipped and 6
            // is written.
            if (_written && element.id() <= _lastId) {
                continue;
            }
            // Marked before the record is read, so an unreadable one that is delivered twice is
            // counted once.
            _written = true;
            _lastId = element.id();
            if (element.kind() == 3) {
                writeLine(batch, element);
                continue;
            }
            storage::MediaElement media;
            // A payload can come in two pieces; one that is not filled in keeps its length of 0
            // and adds nothing.
            const std::uint8_t* pieces[2] = {nullptr, nullptr};
            std::uint32_t lengths[2] = {0, 0};
            if (!batch.readMedia(element, media, pieces, lengths)) {
                // One bad record does not stop the dump: the rest is still written, and dump()
                // answers 1 at the end.
                ++_unreadable;
                continue;
            }
            // Kind 0 is video; whatever else reaches this point goes to the audio stream, as text
            // lines were handled above.
            std::ostream* out = media.kind() == 0 ? _video : _audio;
            if (out == nullptr) {
                continue;
            }
            // The data part only: the extension area follows it.
            std::uint64_t left = media.dataLength();
            for (int i = 0; i < 2 && left > 0; ++i) {
                // With 1000 data bytes in pieces of 600 and 500, this writes 600 and then 400,
                // leaving out the last 100, which belong to the extension.
                const std::uint64_t take = std::min<std::uint64_t>(left, lengths[i]);
                out->write(reinterpret_cast<const char*>(pieces[i]), static_cast<std::streamsize>(take));
                left -= take;
            }
        }
        return true;
    }

    // The reason and the flag change under one lock, so a woken waiter cannot see the flag with an
    // older reason.
    void paused(const storage::PlaybackMessage&, std::uint32_t reason) override {
        std::lock_guard lock(_mutex);
        _reason = reason;
        _ended = true;
        _changed.notify_all();
    }

    // The reason of the request that ends next.
    std::uint32_t waitForEnd() {
        std::unique_lock lock(_mutex);
        // Testing the flag keeps an end that came before the wait began from being lost, and
        // ignores wakeups without cause.
        _changed.wait(lock, [this] { return _ended; });
        // Cleared so that the next call waits for the next request. Each post needs one wait of
        // its own, or a later wait would return the earlier request's result.
        _ended = false;
        return _reason;
    }

    // Takes no lock; dump() reads it after the player has been stopped.
    int unreadable() const { return _unreadable; }

private:
    void writeLine(storage::PlayerFrameBatch& batch, const storage::TimelineElement& element) {
        storage::TextInElement line;
        if (_text == nullptr || !batch.readTextIn(element, line)) {
            return;
        }
        foundation::FormatableString time;
        line.dateTime().toString(time);
        *_text << line.id() << ' ' << line.channelMask() << ' ' << line.secondMask() << ' ' << time.str()
               << ' ' << line.text() << '\n';
    }

    std::ostream* _video;
    std::ostream* _audio;
    std::ostream* _text;
    int _unreadable = 0;
    bool _written = false;
    std::uint64_t _lastId = 0;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _ended = false;
    std::uint32_t _reason = 0;
};

}  // namespace

int dump(int argc, char** argv) {
    std::string path;
    std::string videoPath;
    std::string audioPath;
    std::string textPath;
    int camera = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--camera" && hasValue) {
            camera = std::atoi(argv[++i]);
        } else if (argument == "--out" && hasValue) {
            videoPath = argv[++i];
        } else if (argument == "--audio" && hasValue) {
            audioPath = argv[++i];
        } else if (argument == "--text-in" && hasValue) {
            textPath = argv[++i];
        } else if (argument.starts_with("--") || !path.empty()) {
            // An empty path doubles as the mark of a bad command line: an unknown option, a
            // missing value or a second path all lead to the usage text below.
            path.clear();
            break;
        } else {
            path = argument;
        }
    }
    // The camera is shifted into a 32-bit channel mask, hence the limit of 31.
    if (path.empty() || videoPath.empty() || camera < 0 || camera > 31) {
        std::fputs("usage: strgtool dump PATH --camera N --out F [--audio F2] [--text-in F3]\n", stderr);
        return 2;
    }
    // Exactly one of the two owners is filled, and the plain pointer refers to the storage it
    // holds. The closing code below picks its branch by the same owner.
    std::unique_ptr<storage::Storage> single;
    std::unique_ptr<storage::StorageGroupFile> groupFile;
    storage::Storage* storage = nullptr;
    if (path.ends_with(".strgx")) {
        // Members open only to look, as info opens them.
        groupFile = std::make_unique<storage::StorageGroupFile>();
        if (!groupFile->load(path) || !groupFile->openStorages(true)) {
            std::fprintf(stderr, "strgtool dump: %s opens no storage of its group\n", path.c_str());
            return 1;
        }
        storage = &groupFile->group();
    } else {
        if (storage::DiskStorage::isStorageDrive(path)) {
            single = std::make_unique<storage::DiskStorage>(path);
        } else {
            single = std::make_unique<storage::FileStorage>();
        }
        if (!single->open(path, storage::StorageAccess::ReadOnly, 0)) {
            std::fprintf(stderr, "strgtool dump: %s does not open as a storage\n", path.c_str());
            return 1;
        }
        // Only a notice, on the error stream; playing goes on with the storage as it was opened.
        if (single->needsRepair()) {
            std::fprintf(stderr, "strgtool dump: %s %s\n", path.c_str(), needsRepairNote(path).c_str());
        }
        storage = single.get();
    }
    std::ofstream video(videoPath, std::ios::binary);
    std::unique_ptr<std::ofstream> audio;
    std::unique_ptr<std::ofstream> text;
    if (!audioPath.empty()) {
        audio = std::make_unique<std::ofstream>(audioPath, std::ios::binary);
    }
    if (!textPath.empty()) {
        text = std::make_unique<std::ofstream>(textPath);
    }
    // Declared after its streams and before the player, so it is destroyed after the player and
    // before the streams it writes to.
    DumpListener listener(&video, audio.get(), text.get());
    // Stands until the first wait answers, and is not a success, so the final check fails unless a
    // request really finished.
    std::uint32_t reason = storage::kReasonNothingDone;
    {
        // The inner block destroys the player before the storage it plays from is closed.
        storage::Player player("LocalPlaybackPlayer");
        player.start(listener, false, false);
        player.setStorage(*storage);
        storage::PlaybackMessage message;
        message.channelMask = foundation::BitMask32(1u << camera);
        message.direction = storage::PlaybackMessage::kForward;
        message.speed = 1;
        message.code = storage::PlaybackMessage::kJumpToBegin;
        player.post(message);
        reason = listener.waitForEnd();
        // Play is posted only once the jump has finished, because it starts from the position the
        // jump found. The same message is reused with a new code, so camera, direction and speed
        // carry over. A failed jump keeps its own reason for the report below.
        if (reason == storage::kReasonFinished) {
            message.code = storage::PlaybackMessage::kPlay;
            player.post(message);
            reason = listener.waitForEnd();
        }
        // The player gives up its results and stops before the storage under them is closed.
        player.releaseResultSet();
        player.stop();
    }
    if (groupFile != nullptr) {
        groupFile->closeStorages();
        groupFile->closeDocument();
    } else {
        single->close(false);
    }
    // Finishing is not enough for success: an unreadable record also gives status 1, though the
    // files hold what could be read.
    if (reason != storage::kReasonFinished || listener.unreadable() > 0) {
        std::fprintf(stderr, "strgtool dump: playing ended with reason %u, %d unreadable records\n", reason,
                     listener.unreadable());
        return 1;
    }
    return 0;
}

}  // namespace strgtool
