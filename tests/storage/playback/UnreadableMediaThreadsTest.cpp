// Play over media pages that cannot be read (a read seam fails every read of them with EIO):
// one, two or many such pages cost their own frames, and the frames of a group whose key frame
// they held; every other frame arrives, in order, forwards, backwards and by steps, and the
// request ends as it would without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/Exception.h"
#include "storage/MediaElement.h"
#include "storage/TimelineElement.h"
#include "storage/pager/TrackListItem.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "storage/util/TrackIterator.h"
#include "tests/storage/PlaybackSupport.h"

namespace storage::testing {
// Named: the unity build joins this file's anonymous namespace with its neighbours'.
namespace unreadable_media {

constexpr std::uint32_t kAllCameras = 0xFFFF;
constexpr std::uint32_t kPageSize = 8192;
constexpr auto kHangGuard = std::chrono::seconds(120);

// Fails with EIO every read that touches one of the byte ranges, as a bad sector does.
class UnreadableRangesIo final : public IoBackend {
public:
    explicit UnreadableRangesIo(IoBackend& target) : _target(target) {}
    void fail(std::uint64_t offset, std::uint64_t length) {
        std::lock_guard lock(_mutex);
        _ranges.emplace_back(offset, length);
    }
    std::size_t read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        {
            std::lock_guard lock(_mutex);
            for (const auto& [from, length] : _ranges) {
                if (offset < from + length && from < offset + into.size()) {
                    throw foundation::SystemException(EIO);
                }
            }
        }
        return _target.read(offset, into);
    }
    std::size_t write(std::uint64_t offset, std::span<const std::uint8_t> from) override {
        return _target.write(offset, from);
    }
    void sync() override { _target.sync(); }
    std::uint64_t size() override { return _target.size(); }
    std::size_t alignment() const override { return _target.alignment(); }
    const std::string& path() const override { return _target.path(); }

private:
    IoBackend& _target;
    std::mutex _mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> _ranges;
};

// A read-only open of the image whose reads of the chosen pages fail.
class FaultyOpen {
public:
    FaultyOpen(std::vector<std::uint8_t> image, const std::vector<std::uint32_t>& pages)
        : _io(std::move(image)), _faults(_io) {
        _storage.setHandleOpener([this](const std::string&, bool) -> std::unique_ptr<IoBackend> {
            return std::make_unique<strgio::BorrowedIo>(_faults);
        });
        _storage.setStorageSize(kPlaybackStorageSize);
        _opened = _storage.open("playback.strg", StorageAccess::ReadOnly, 0);
        for (std::uint32_t page : pages) {
            _faults.fail(_storage.superBlock().pageOffset(page), kPageSize);
        }
    }
    ~FaultyOpen() { _storage.close(false); }
    bool opened() const { return _opened; }
    FileStorage& storage() { return _storage; }

private:
    strgio::MemoryIo _io;
    UnreadableRangesIo _faults;
    FileStorage _storage;
    bool _opened = false;
};

struct Batch {
    std::vector<TimelineElement> frames;
    bool readBack = true;
};

class Listener final : public IPlayerListener {
public:
    void messageStarted(PlaybackMessage&) override {}
    bool framesReady(const PlaybackMessage&, PlayerFrameBatch& batch) override {
        Batch kept;
        kept.frames = batch.frames();
        for (const TimelineElement& element : batch.frames()) {
            if (element.kind() == 3) {
                continue;
            }
            MediaElement media;
            const std::uint8_t* pieces[2];
            std::uint32_t lengths[2];
            kept.readBack = kept.readBack && batch.readMedia(element, media, pieces, lengths) &&
                            strgworkload::checkPayload(joinPieces(pieces, lengths)).has_value();
        }
        std::lock_guard lock(_mutex);
        _batches.push_back(std::move(kept));
        return true;
    }
    void paused(const PlaybackMessage&, std::uint32_t reason) override {
        std::lock_guard lock(_mutex);
        _reasons.push_back(reason);
        _changed.notify_all();
    }
    bool waitForEnds(std::size_t count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, kHangGuard, [&] { return _reasons.size() >= count; });
    }
    std::size_t ends() {
        std::lock_guard lock(_mutex);
        return _reasons.size();
    }
    std::uint32_t lastReason() {
        std::lock_guard lock(_mutex);
        return _reasons.empty() ? 99 : _reasons.back();
    }
    std::vector<Batch> batches() {
        std::lock_guard lock(_mutex);
        return _batches;
    }
    void clear() {
        std::lock_guard lock(_mutex);
        _batches.clear();
    }

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Batch> _batches;
    std::vector<std::uint32_t> _reasons;
};

PlaybackMessage request(std::int32_t code, std::uint32_t mask,
                        std::int32_t direction = PlaybackMessage::kForward) {
    PlaybackMessage message;
    message.code = code;
    message.channelMask = foundation::BitMask32(mask);
    message.direction = direction;
    message.speed = 1;
    return message;
}

const StreamRecording& recording() {
    static const StreamRecording recorded = recordStream(sixteenCameras(16), kPageSize);
    return recorded;
}

// Read from a clean open: the media pages in chain order, and for each timeline entry of a
// media record the pages its record lies on (two when its payload runs on into the next).
struct MediaLayout {
    std::vector<std::uint32_t> pages;
    std::map<std::uint64_t, std::vector<std::uint32_t>> pagesOf;
};

const MediaLayout& layout() {
    static const MediaLayout found = [] {
        MediaLayout result;
        OpenedImage opened(recording().image);
        EXPECT_TRUE(opened.opened());
        Storage& storage = opened.storage();
        TrackListItem track;
        EXPECT_TRUE(storage.findTrack(PageType::Media, track));
        Page link(storage.superBlock(), storage.pageCache());
        for (std::uint32_t number = track.firstPage(); number != 0; number = link.next()) {
            result.pages.push_back(number);
            link.load(number, true);
        }
        TimelineElement entry;
        TrackIterator walk(storage, PageType::Timeline);
        for (walk.toFirst(); walk.isValid(); walk.next()) {
            walk.read(entry);
            if (entry.kind() == 3) {
                continue;
            }
            const PagePosition at = entry.mediaPosition();
            Page page(storage.superBlock(), storage.pageCache());
            page.load(at.page, true);
            MediaElement media;
            media.readAt(page.buffer(), at.offset);
            std::vector<std::uint32_t>& pages = result.pagesOf[entry.id()];
            pages.push_back(at.page);
            if (std::uint64_t{at.offset} + 64 + media.payloadSize() > kPageSize) {
                pages.push_back(page.next());
            }
        }
        return result;
    }();
    return found;
}

// The frames a play of the channels hands out when the pages are lost, in recording order:
// from the first key frame of the channels on, every frame that owns one of them, but those
// on a lost page and the video frames of a group whose key frame is lost.
std::vector<IndexedFrame> expectedFrames(const std::set<std::uint32_t>& lost, std::uint32_t mask) {
    std::vector<IndexedFrame> frames;
    std::set<std::pair<std::uint32_t, std::uint32_t>> lostGroups;
    bool started = false;
    for (const IndexedFrame& frame : recording().indexed) {
        started = started || (frame.kind == 0 && frame.frameIndex == 0 && masksMatch(mask, frame.mask));
        const std::uint32_t owner = frame.kind == 1 ? frame.secondMask : frame.mask;
        if (!started || !masksMatch(mask, owner)) {
            continue;
        }
        bool onLostPage = false;
        if (frame.kind != 3) {
            for (std::uint32_t page : layout().pagesOf.at(frame.id)) {
                onLostPage = onLostPage || lost.count(page) != 0;
            }
        }
        if (frame.kind == 0 && frame.frameIndex == 0 && onLostPage) {
            lostGroups.emplace(frame.mask, frame.group);
        }
        if (onLostPage || (frame.kind == 0 && lostGroups.count({frame.mask, frame.group}) != 0)) {
            continue;
        }
        frames.push_back(frame);
    }
    return frames;
}

struct LostPages {
    const char* name;
    std::vector<std::size_t> indexes;  // into the media chain
};

std::vector<LostPages> lostPageCases() {
    const std::size_t count = layout().pages.size();
    std::vector<std::size_t> many;
    for (std::size_t i = 2; i + 1 < count; i += 4) {
        many.push_back(i);
    }
    return {{"one", {count / 2}}, {"two", {count / 3, count / 3 + 1}}, {"many", many}};
}

std::vector<std::uint32_t> pagesAt(const std::vector<std::size_t>& indexes) {
    std::vector<std::uint32_t> pages;
    for (std::size_t i : indexes) {
        pages.push_back(layout().pages.at(i));
    }
    return pages;
}

class UnreadableMediaThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GE(layout().pages.size(), 12u); }

    // Starts a player on an open whose reads of the pages fail.
    void start(const std::vector<std::uint32_t>& pages, bool frameByFrame) {
        _open = std::make_unique<FaultyOpen>(recording().image, pages);
        ASSERT_TRUE(_open->opened());
        _listener = std::make_unique<Listener>();
        _player = std::make_unique<Player>("LocalPlaybackPlayer");
        _player->start(*_listener, false, frameByFrame);
        _player->setStorage(_open->storage());
    }
    void TearDown() override {
        if (_player != nullptr) {
            _player->stop();
        }
    }
    std::uint32_t run(const PlaybackMessage& message) {
        const std::size_t before = _listener->ends();
        _player->post(message);
        EXPECT_TRUE(_listener->waitForEnds(before + 1));
        return _listener->lastReason();
    }
    // Every batch's frames read back whole and name their stream frames.
    void expectAllReadBack() {
        for (const Batch& batch : _listener->batches()) {
            EXPECT_TRUE(batch.readBack);
        }
    }

    strgio::PinnedEnvironment _environment;
    ScopedStorageEnvironment _scope{_environment};
    std::unique_ptr<FaultyOpen> _open;
    std::unique_ptr<Listener> _listener;
    std::unique_ptr<Player> _player;
};

TEST_F(UnreadableMediaThreadsTest, ForwardPlayDeliversEveryFrameOfTheReadablePagesInOrder) {
    for (const LostPages& c : lostPageCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> pages = pagesAt(c.indexes);
        start(pages, false);
        ASSERT_EQ(run(request(PlaybackMessage::kJumpToBegin, kAllCameras)), kReasonFinished);
        ASSERT_EQ(run(request(PlaybackMessage::kPlay, kAllCameras)), kReasonFinished);
        expectAllReadBack();
        std::vector<std::uint64_t> ids;
        std::set<std::uint64_t> seen;
        for (const Batch& batch : _listener->batches()) {
            for (const TimelineElement& element : batch.frames) {
                // The jump's key frame comes again when the play owes it to its group.
                if (seen.insert(element.id()).second) {
                    ids.push_back(element.id());
                }
            }
        }
        std::vector<std::uint64_t> expected;
        for (const IndexedFrame& frame : expectedFrames({pages.begin(), pages.end()}, kAllCameras)) {
            expected.push_back(frame.id);
        }
        EXPECT_EQ(ids, expected);
        EXPECT_LT(expected.size(), recording().indexed.size());
        _player->stop();
    }
}

// Frame by frame on one camera: every picture a batch ends with, newest first.
TEST_F(UnreadableMediaThreadsTest, BackwardPlayDeliversEveryPictureOfTheReadablePagesInOrder) {
    for (const LostPages& c : lostPageCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> pages = pagesAt(c.indexes);
        start(pages, true);
        ASSERT_EQ(run(request(PlaybackMessage::kPlay, 0x1, PlaybackMessage::kBackward)), kReasonFinished);
        expectAllReadBack();
        std::vector<std::uint64_t> ids;
        for (const Batch& batch : _listener->batches()) {
            ASSERT_FALSE(batch.frames.empty());
            if (batch.frames.back().kind() == 0) {
                ids.push_back(batch.frames.back().id());
            }
        }
        std::vector<std::uint64_t> expected;
        for (const IndexedFrame& frame : expectedFrames({pages.begin(), pages.end()}, 0x1)) {
            if (frame.kind == 0) {
                expected.insert(expected.begin(), frame.id);
            }
        }
        EXPECT_EQ(ids, expected);
        _player->stop();
    }
}

// Steps from the first picture to the last and back: each step hands out the next readable
// picture of the camera.
TEST_F(UnreadableMediaThreadsTest, StepsPassOverThePicturesOfLostPages) {
    for (const LostPages& c : lostPageCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> pages = pagesAt(c.indexes);
        start(pages, true);
        std::vector<std::uint64_t> expected;
        for (const IndexedFrame& frame : expectedFrames({pages.begin(), pages.end()}, 0x1)) {
            if (frame.kind == 0) {
                expected.push_back(frame.id);
            }
        }
        ASSERT_EQ(run(request(PlaybackMessage::kJumpToBegin, 0x1)), kReasonFinished);
        std::vector<std::uint64_t> forward;
        for (std::size_t i = 0; i + 1 < expected.size() * 2 && forward.size() + 1 < expected.size(); ++i) {
            const std::size_t before = _listener->batches().size();
            ASSERT_EQ(run(request(PlaybackMessage::kStep, 0x1)), kReasonFinished);
            const std::vector<Batch> batches = _listener->batches();
            ASSERT_EQ(batches.size(), before + 1) << "a step delivers one picture";
            if (batches.back().frames.back().kind() == 0) {
                forward.push_back(batches.back().frames.back().id());
            }
        }
        EXPECT_EQ(forward, std::vector<std::uint64_t>(expected.begin() + 1, expected.end()));
        std::vector<std::uint64_t> backward;
        while (backward.size() + 1 < expected.size()) {
            const std::size_t before = _listener->batches().size();
            ASSERT_EQ(run(request(PlaybackMessage::kStep, 0x1, PlaybackMessage::kBackward)), kReasonFinished);
            const std::vector<Batch> batches = _listener->batches();
            ASSERT_EQ(batches.size(), before + 1) << "a step delivers one picture";
            if (batches.back().frames.back().kind() == 0) {
                backward.insert(backward.begin(), batches.back().frames.back().id());
            }
        }
        EXPECT_EQ(backward, std::vector<std::uint64_t>(expected.begin(), expected.end() - 1));
        expectAllReadBack();
        _player->stop();
    }
}

}  // namespace unreadable_media
}  // namespace storage::testing
