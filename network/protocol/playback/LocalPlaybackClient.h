#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Interval.h"
#include "foundation/thread/Mutex.h"
#include "network/protocol/playback/LocalOpenFailure.h"
#include "network/protocol/playback/LocalPlaybackRules.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "storage/StorageGroupFile.h"
#include "storage/playback/IPlayerListener.h"
#include "storage/playback/Player.h"

namespace storage {
class DiskStorage;
class FileStorage;
class Storage;
class StorageGroup;
}  // namespace storage

namespace network {

// Plays recordings that lie on this machine: a container file, the containers of a ".strgx"
// storage-group file, or a recorder's raw disk ("\\.\PHYSICALDRIVEn", the n-th drive of the
// drive list). The control drives it as it drives the remote client; a Player thread reads the
// storage and hands the frames back through the IPlayerListener calls. Its handle is always 0.
//
// Opening a container or a ".strgx" only looks: nothing is written to those files. A raw disk
// opens with repair, as a recorder disk is opened for use.
//
// Threads: every PlaybackClient operation runs on the control's UI thread; messageStarted,
// framesReady and paused on the player thread. The player is posted to only while the state
// machine holds it idle, and a read failure inside framesReady is reported by paused, never
// from framesReady itself: reporting there would let the machine post the waiting request from
// the very thread the post waits for. open and close release the player's result set before a
// storage closes.
class LocalPlaybackClient final : public PlaybackClient, public storage::IPlayerListener {
public:
    static constexpr const char* kPlayerThreadName = "LocalPlaybackPlayer";

    LocalPlaybackClient();
    ~LocalPlaybackClient() override;

    // ---- PlaybackClient
    void startService() override;
    void stopService() override;
    // Asks the player to stop after the batch it is delivering; the position is not used.
    void pause(const MediaPosition& position) override;
    void play(const PlayRequest& request) override;
    void jumpToPosition(const MediaPosition& position, std::uint64_t time) override;
    void jumpToEvent(const MediaPosition& position, foundation::BitMask32 mask) override;
    void jumpToMediaId(std::uint32_t source, std::uint64_t mediaId, foundation::BitMask32 mask) override;
    void jumpToNearPosition(const MediaPosition& position, const foundation::DateTime& time, int value,
                            foundation::BitMask32 mask) override;
    int handle() const override { return 0; }
    // host is the path; port, user and password are not used. Drops what is open first. 0, or
    // -1 with nothing posted but the end of a storage that was open before, as close posts it;
    // openFailure then says why.
    int open(const std::string& host, std::uint16_t port, const std::string& user,
             const std::string& password) override;
    // Why the last open answered -1; unknown after one that opened. The thread that opens.
    LocalOpenFailure openFailure() const { return _openFailure; }
    void close() override;
    bool isOpen() const override;
    void requestRecordingCalendar() override;
    void requestTimeTable(const foundation::Interval& interval, foundation::BitMask32 mask) override;
    // Answered at once on the caller's thread through the listener's sectionListReceived.
    void requestSectionList(const foundation::Interval& interval, foundation::BitMask32 mask) override;
    void requestEventCalendar() override;
    void requestEventList(const EventListRequest& request) override;
    void requestEventListContinue(std::uint32_t count, bool forward) override;
    void requestTextInCalendar() override;
    // caseSensitive true: the texts match only in their case.
    void requestTextInList(const foundation::Interval& interval, const std::vector<std::string>& texts,
                           bool caseSensitive, std::uint32_t count) override;
    void requestTextInListContinue(std::uint32_t count, bool forward) override;
    void setPlaybackInterval(const foundation::Interval& interval) override;
    void requestStorageList() override;
    void changeStorage(const std::string& name) override;

    // ---- IPlayerListener (player thread)
    void messageStarted(storage::PlaybackMessage& message) override;
    bool framesReady(const storage::PlaybackMessage& message, storage::PlayerFrameBatch& batch) override;
    void paused(const storage::PlaybackMessage& message, std::uint32_t reason) override;

    // ---- for tests and tools
    storage::Player& player() { return _player; }
    // The storage requests go to, or nullptr; the group events go to.
    storage::Storage* currentStorage() const { return _current; }
    storage::StorageGroup* group() const { return _group; }
    storage::FileStorage* fileStorage() const { return _fileStorage.get(); }
    storage::DiskStorage* diskStorage() const { return _diskStorage.get(); }
    foundation::Interval playbackInterval() const;
    bool isPauseRequested() const { return _pauseRequested.load(std::memory_order_acquire); }
    // Requests the player took and requests it ended (each with one paused).
    std::uint64_t requestsTaken() const { return _requestsTaken.load(std::memory_order_acquire); }
    std::uint64_t requestsEnded() const { return _requestsEnded.load(std::memory_order_acquire); }
    // The largest two-piece payload framesReady copies; larger frames are dropped.
    std::size_t workingBufferSize() const { return _working.size(); }

private:
    // Runs post while a storage is open and the machine knows of it; else the request is
    // reported as finding nothing.
    template <class Post>
    void postIfOpen(Post&& post);
    // Releases the player's result set and closes what is open; posts nothing.
    void releaseAndClose() REQUIRES(_openMutex);
    bool openStorage(const std::string& path) REQUIRES(_openMutex);
    bool openSingle(storage::Storage& storage) REQUIRES(_openMutex);
    bool openGroupFile(const std::string& path) REQUIRES(_openMutex);
    bool deliverMediaItem(storage::PlayerFrameBatch& batch, const storage::TimelineElement& element,
                          bool last, const foundation::Interval& interval, bool& outside);
    bool deliverTextInItem(storage::PlayerFrameBatch& batch, const storage::TimelineElement& element,
                           bool last, const foundation::Interval& interval, bool& outside);

    storage::Player _player{kPlayerThreadName};
    std::unique_ptr<storage::FileStorage> _fileStorage;
    std::unique_ptr<storage::DiskStorage> _diskStorage;
    // The group single storages join; kept across closes until a ".strgx" replaces it.
    std::unique_ptr<storage::StorageGroup> _ownGroup;
    storage::StorageGroupFile _groupFile;
    // Held while a storage opens or closes and while play posts, so that a request the
    // machine issues from the player thread never reaches a result set being released. Taken
    // after the machine's mutex, never before it.
    mutable foundation::Mutex _openMutex;
    // Written on the UI thread under _openMutex; the player thread reads them under it.
    storage::Storage* _current = nullptr;
    storage::StorageGroup* _group = nullptr;
    // False from the release of a storage until the machine has heard of the next connection:
    // a request still issued for the old storage meanwhile is answered as having none.
    bool _accepting = false;

    mutable foundation::Mutex _intervalMutex;
    foundation::Interval _playbackInterval GUARDED_BY(_intervalMutex);
    std::atomic<bool> _pauseRequested{false};

    std::atomic<std::uint64_t> _requestsTaken{0};
    std::atomic<std::uint64_t> _requestsEnded{0};

    // Player thread only.
    bool _readFailed = false;
    std::vector<std::uint8_t> _working;

    // UI thread only.
    LocalOpenFailure _openFailure = LocalOpenFailure::unknown;
    LocalEventQuery _events;
    TextInPager _textIns;
};

}  // namespace network
