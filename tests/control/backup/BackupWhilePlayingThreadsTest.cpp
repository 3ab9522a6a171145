// A backup written while another thread opens, lists, plays and closes a second container in
// a loop loses nothing: the transaction state is each storage's own. Afterwards the backup opens
// check-only, valid, and holds every frame it was sent, byte for byte.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "control/OndrelBackupAgent.h"
#include "foundation/DateTime.h"
#include "mediaframe/MediaFrame.h"
#include "mediaframe/TextInFrame.h"
#include "storage/FileStorage.h"
#include "storage/MediaElement.h"
#include "storage/TextInElement.h"
#include "storage/TimelineElement.h"
#include "storage/playback/IPlayerListener.h"
#include "storage/playback/Player.h"
#include "storage/playback/PlayerFrameBatch.h"
#include "storage/playback/ResultSet.h"
#include "tools/strgworkload/Manifest.h"
#include "tools/strgworkload/driver/WorkloadDriver.h"

namespace velmora::testing {
namespace {

// At ten frames a second the backup spans 90 seconds: 900 video frames, 900 audio frames and, with
// a line at every 25th frame from 0 to 875, 36 text-in lines.
constexpr int kBackupFrames = 900;
constexpr int kPlayRounds = 4;
const foundation::DateTime kBackupStart(2026, 12, 1, 8, 0, 0);

// Counts what a play hands over and wakes the owner when the request ends.
class CountingListener final : public storage::IPlayerListener {
public:
    void messageStarted(storage::PlaybackMessage&) override {}
    bool framesReady(const storage::PlaybackMessage&, storage::PlayerFrameBatch& batch) override {
        for (const storage::TimelineElement& element : batch.frames()) {
            // Kind 3 is a text-in line, which is read with readTextIn and not readMedia, so the
            // counts cover video and audio only.
            if (element.kind() == 3) {
                continue;
            }
            storage::MediaElement media;
            const std::uint8_t* pieces[2] = {nullptr, nullptr};
            std::uint32_t lengths[2] = {0, 0};
            // Taken anew for each element, so the lock is held for one read and one count, not for
            // the whole batch.
            std::lock_guard lock(_mutex);
            if (batch.readMedia(element, media, pieces, lengths)) {
                ++_frames;
            } else {
                ++_unreadable;
            }
        }
        return true;
    }
    // The reason is stored before the flag and under the same lock, so a waiter that sees _ended
    // also sees the reason belonging to it.
    void paused(const storage::PlaybackMessage&, std::uint32_t reason) override {
        std::lock_guard lock(_mutex);
        _reason = reason;
        _ended = true;
        _changed.notify_all();
    }
    // Clears the flag as it returns, so each wait uses up one end of a request. An end that comes
    // before the wait is not lost: the flag is already set and the wait returns at once.
    std::uint32_t waitForEnd() {
        std::unique_lock lock(_mutex);
        _changed.wait(lock, [this] { return _ended; });
        _ended = false;
        return _reason;
    }
    int frames() {
        std::lock_guard lock(_mutex);
        return _frames;
    }
    int unreadable() {
        std::lock_guard lock(_mutex);
        return _unreadable;
    }

private:
    // Guards all the fields below, which the player's callbacks write and the owner reads.
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _ended = false;
    std::uint32_t _reason = 0;
    int _frames = 0;
    int _unreadable = 0;
};

// What the backup sent, by kind, in order: the payload hashes.
struct SentBackup {
    std::vector<std::uint64_t> video;
    std::vector<std::uint64_t> audio;
    std::vector<std::string> lines;
};

// Bytes that follow from index and position alone, modulo 256: index 1 gives 31, 38, 45 and so on.
// A negative index wraps, so -1 starts with 225.
std::vector<std::uint8_t> backupPayload(int index, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(index * 31 + static_cast<int>(i) * 7);
    }
    return bytes;
}

// Writes video (a key frame every 10), audio after each video frame and a text-in line every
// 25 frames into a new backup at path.
bool writeBackup(const std::string& path, SentBackup& sent) {
    // The system info is set before open, and finish comes after the last write; its result
    // decides the backup's. The first refused call ends the function with false.
    OndrelBackupAgent agent;
    network::RemoteSystemInfo system;
    system.cameraCount = 1;
    agent.setSystemInfo(system);
    if (!agent.open(path)) {
        return false;
    }
    const foundation::BitMask32 mask(1);
    for (int i = 0; i < kBackupFrames; ++i) {
        // Integer division gives ten frames the same second: frames 0 to 9 carry 8:00:00, frame
        // 899 carries 8:01:29.
        const foundation::DateTime time = kBackupStart.plusSeconds(i / 10);
        // Sizes cycle through seven values from 3000 to 8400 bytes. Seven and ten share no factor,
        // so key frames and the frames between them come in every size.
        const std::vector<std::uint8_t> video =
            backupPayload(i, 3000 + static_cast<std::size_t>(i % 7) * 900);
        codec::MediaFrame frame;
        frame.setKind(codec::MediaFrame::kVideo);
        // 0 marks the key frame, 1 to 9 the frames that follow it. The auxiliary value numbers
        // these groups of ten from 1, so frame 25 has type 5 and group 3.
        frame.setFrameType(static_cast<std::uint16_t>(i % 10));
        frame.setAuxiliary(static_cast<std::uint32_t>(i / 10 + 1));
        frame.setChannelMask(mask);
        frame.setDataSize(static_cast<std::uint32_t>(video.size()));
        frame.setDateTime(time);
        frame.setData(video.data());
        if (!agent.write(frame)) {
            return false;
        }
        // Recorded only once the agent has accepted the frame, in the order of the writes, which
        // is the order the stored frames are compared in.
        sent.video.push_back(strgworkload::payloadHash(video));
        // The negated index gives sound other bytes than the picture of the same step: at i = 1
        // the audio starts with 225, the video with 31.
        const std::vector<std::uint8_t> audio = backupPayload(-i, 320);
        codec::MediaFrame sound;
        sound.setKind(codec::MediaFrame::kAudio);
        sound.setChannelMask(mask);
        sound.setSecondMask(mask);
        sound.setDataSize(320);
        sound.setDateTime(time);
        sound.setData(audio.data());
        if (!agent.write(sound)) {
            return false;
        }
        sent.audio.push_back(strgworkload::payloadHash(audio));
        if (i % 25 == 0) {
            codec::TextInFrame line;
            line.setChannelMask(mask);
            line.setSecondMask(mask);
            line.setDateTime(time);
            line.setText("LINE " + std::to_string(i));
            if (!agent.writeTextIn(line)) {
                return false;
            }
            sent.lines.push_back("LINE " + std::to_string(i));
        }
    }
    return agent.finish();
}

// Opens the container as local playback does (a write handle where the file allows one,
// checking only), lists it, plays camera 0 to its end, closes it.
void lookAndPlay(const std::string& path, int& played, int& unreadable) {
    // An ASSERT here returns from this function alone and leaves both results untouched. Callers
    // start them at 0, so a failed open shows up as a count of no frames.
    storage::FileStorage storage;
    ASSERT_TRUE(storage.openForWriting(path));
    EXPECT_FALSE(storage.isReadOnly());
    foundation::Interval interval;
    EXPECT_TRUE(storage.recordedInterval(interval));
    std::set<foundation::Date> dates;
    EXPECT_TRUE(storage.recordedDates(dates));
    EXPECT_FALSE(dates.empty());
    std::vector<std::uint32_t> sections;
    EXPECT_TRUE(storage.findSections(foundation::BitMask32(0xFFFFFFFF), interval, sections));
    // Declared outside the player's block, so the listener outlives the player that calls it and
    // its counts can be read after the stop.
    CountingListener listener;
    {
        storage::Player player("LocalPlaybackPlayer");
        player.start(listener, false, false);
        player.setStorage(storage);
        storage::PlaybackMessage message;
        message.channelMask = foundation::BitMask32(1);
        message.direction = storage::PlaybackMessage::kForward;
        message.speed = 1;
        // The jump is a request with an end of its own. Waiting for it clears the flag, so the
        // second wait can be met only by the end of the play.
        message.code = storage::PlaybackMessage::kJumpToBegin;
        player.post(message);
        EXPECT_EQ(listener.waitForEnd(), storage::kReasonFinished);
        message.code = storage::PlaybackMessage::kPlay;
        player.post(message);
        EXPECT_EQ(listener.waitForEnd(), storage::kReasonFinished);
        // The player lets go of its result set and stops before the storage it reads is closed
        // below.
        player.releaseResultSet();
        player.stop();
    }
    played = listener.frames();
    unreadable = listener.unreadable();
    storage.close(false);
}

TEST(BackupWhilePlayingThreadsTest, ABackupLosesNothingWhileAnotherContainerIsPlayedInALoop) {
    std::string pattern = (std::filesystem::temp_directory_path() / "backup-play-XXXXXX").string();
    const std::filesystem::path folder = ::mkdtemp(pattern.data());
    const std::string played = (folder / "b.strg").string();
    const std::string backup = (folder / "a.strg").string();
    {
        // B: a recorder's four cameras, written before either thread starts.
        storage::FormatParameters parameters;
        parameters.pageSize = 65536;
        auto medium = strgworkload::WorkloadMedium::container(played, 200u << 20, parameters);
        strgworkload::WorkloadOptions options;
        options.stream.cameras = 4;
        options.stream.seconds = 1000;
        options.frames = 1500;
        strgworkload::WorkloadDriver driver(medium->storage(), options);
        ASSERT_TRUE(driver.run());
        ASSERT_TRUE(medium->close());
    }
    const auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    const std::vector<char> playedBefore = bytesOf(played);
    int soloPlayed = 0;
    int soloUnreadable = 0;
    // A play with no backup running sets the count that each later round must match.
    lookAndPlay(played, soloPlayed, soloUnreadable);
    ASSERT_GT(soloPlayed, 0);

    SentBackup sent;
    // The writer alone touches sent and backupOk while it runs, and they are read only after the
    // join. The loop polls just this flag, hence the atomic.
    std::atomic<bool> backupDone{false};
    bool backupOk = false;
    std::thread writer([&] {
        backupOk = writeBackup(backup, sent);
        backupDone = true;
    });
    // The player's loop runs for a fixed number of rounds, and on until the backup is done.
    int rounds = 0;
    while (rounds < kPlayRounds || !backupDone) {
        int frames = 0;
        int unreadable = 0;
        lookAndPlay(played, frames, unreadable);
        EXPECT_EQ(frames, soloPlayed);
        EXPECT_EQ(unreadable, 0);
        ++rounds;
    }
    // Joined before the next ASSERT can leave the test, since destroying a thread that is still
    // joinable ends the program.
    writer.join();
    ASSERT_TRUE(backupOk);
    // The container was opened through a write handle in every round, yet listing and playing must
    // not change a byte of it.
    EXPECT_TRUE(bytesOf(played) == playedBefore);

    // The backup opens check-only, valid, and holds every frame and line as sent.
    storage::FileStorage storage;
    ASSERT_TRUE(storage.open(backup, storage::StorageAccess::ReadOnly, 0));
    EXPECT_FALSE(storage.isCorrupted());
    storage::ResultSet set(storage);
    ASSERT_TRUE(set.open(storage, false));
    SentBackup stored;
    storage::FrameList frames;
    storage::PagePosition position;
    std::uint32_t stop = 0;
    while (set.next(foundation::BitMask32(0xFFFFFFFF), frames, position, stop)) {
        for (const storage::TimelineElement& element : frames) {
            if (element.kind() == 3) {
                storage::TextInElement line;
                ASSERT_TRUE(set.readTextIn(element, line));
                stored.lines.emplace_back(line.text());
                continue;
            }
            storage::MediaElement media;
            const std::uint8_t* pieces[2];
            std::uint32_t lengths[2];
            ASSERT_TRUE(set.readMedia(element, media, pieces, lengths));
            // A payload may come in two pieces, the second of length 0 when the first holds it
            // all. They are joined before hashing because the sent hash covers the whole payload:
            // pieces of 3000 and 900 bytes are hashed as 3900.
            std::vector<std::uint8_t> payload(pieces[0], pieces[0] + lengths[0]);
            if (lengths[1] != 0) {
                payload.insert(payload.end(), pieces[1], pieces[1] + lengths[1]);
            }
            (element.kind() == 0 ? stored.video : stored.audio).push_back(strgworkload::payloadHash(payload));
        }
        // Emptied so that the next call starts with no elements from this round.
        frames.clear();
    }
    set.close();
    storage.close(false);
    // Comparing whole vectors checks count, order and content together, so a lost, repeated or
    // swapped entry fails within its own kind.
    EXPECT_EQ(stored.video, sent.video);
    EXPECT_EQ(stored.audio, sent.audio);
    EXPECT_EQ(stored.lines, sent.lines);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora::testing
