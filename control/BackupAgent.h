#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/BitMask.h"
#include "foundation/FileReplacement.h"
#include "foundation/Interval.h"
#include "foundation/thread/Mutex.h"
#include "network/protocol/playback/PlaybackClient.h"
#include "network/protocol/playback/PlaybackRecords.h"
#include "network/protocol/playback/PlaybackStopCodes.h"

namespace codec {
class MediaFrame;
class TextInFrame;
}  // namespace codec

namespace velmora {

class IBackupListener;

// What a backup needs of the playback client that plays its stretch. The control hands the
// agent its remote playback client through this; tests hand it a fake.
class IBackupClient {
public:
    virtual ~IBackupClient() = default;
    virtual network::IPlaybackListener* listener() const = 0;
    // Makes listener the client's and its media dispatcher's listener. Called on the UI thread; it
    // waits for a callback in progress to end.
    virtual void setListener(network::IPlaybackListener* listener) = 0;
    // The same from inside one of the listener's own callbacks, which must not wait for itself.
    virtual void handBackListener(network::IPlaybackListener* listener) = 0;
    virtual void requestSectionList(const foundation::Interval& interval, foundation::BitMask32 mask) = 0;
    // Sends the request and answers how many stop notices the client had given before it, read
    // under the lock that issues it, so that every notice given later answers this request or a
    // later one; 0 for a client that does not number its notices.
    virtual std::uint32_t requestPlay(const network::PlayRequest& request) = 0;
    // The number of the stop notice whose playbackStopped runs now (the client's threads, inside
    // that callback); 0 when the client does not number them, and every notice is then taken
    // for the backup's.
    virtual std::uint32_t stopNoticeInDelivery() const { return 0; }
    // Asks the current play to stop; its stop notice follows.
    virtual void requestStop() = 0;
    virtual network::MediaPosition lastPosition() const = 0;
    virtual std::uint64_t lastMediaId() const = 0;
};

// The base of the control's backup outputs and the backup's state machine.
//
// For the length of a backup the agent is the playback client's listener: start asks for the
// stretch's recording sections, the first section is jumped to and played, the frames go to the
// output (open, write for each media frame, writeTextIn for each text-in line, then finish, or
// abort on failure), progress and the result go to the IBackupListener, and on every ending the
// client gets its own listener back.
//
// The output is written under a temporary name beside the chosen one (foundation::
// FileReplacement, a name the storage listing ignores) and takes the chosen name only once it is
// finished and synced: a file of that name stays untouched until then, and a failed backup
// leaves it as it was and no temporary file. The result is reported only once the file is whole
// or gone and the agent is free for the next backup.
//
// An output answers false when it cannot go on, and leaves the cause in failureCode(): the
// backup reports that code once. The outputs never let an exception reach the caller, which
// is the playback client's frame thread.
//
// Threads: start and cancel run on the UI thread, the listener slots on the client's threads.
// The state is atomic and every transition is a compare-exchange, so a cancel and a stop notice
// that meet cannot both end a backup: whichever claims the ending ends it, once.
class BackupAgent : public network::IPlaybackListener {
public:
    // Causes of a failed backup as the backup's listener hears them.
    static constexpr int kNoData = 1;
    static constexpr int kStorageFull = 2;
    static constexpr int kOverwritten = 3;
    static constexpr int kWriteFail = 4;
    static constexpr int kCanceled = 5;
    // The output's format cannot describe a file this large.
    static constexpr int kOverLimit = 6;

    // The backup's states. kEnding is ours: an ending is under way, so nothing else may end or
    // cancel the backup.
    enum State : int { kIdle = 0, kStarted = 1, kPlaying = 2, kLastRequest = 3, kStopping = 4, kEnding = 5 };

    // The playback client's stop codes the agent tells apart.
    static constexpr int kStopUser = network::kStopUserRequest;
    static constexpr int kStopStepEnd = network::kStopStepDone;
    static constexpr int kStopRequestEnd = network::kStopEndOfRequest;

    BackupAgent() = default;
    ~BackupAgent() override = default;
    BackupAgent(const BackupAgent&) = delete;
    BackupAgent& operator=(const BackupAgent&) = delete;

    // Begins a backup of the cameras of mask over interval into path. False, after
    // onBackupFailed, when path names something a file cannot replace (a folder) or the output
    // cannot be opened (kWriteFail, or kStorageFull for a full disk); the client keeps its
    // listener then. False without a report when a backup is already running.
    bool start(IBackupListener* listener, const foundation::Interval& interval, IBackupClient* client,
               const std::string& path, foundation::BitMask32 mask, bool preview);
    // Marks the running backup as cancelled and asks the client to stop; the stop notice then
    // ends it with kCanceled. A backup already stopping is asked to stop again. Nothing when no
    // backup runs.
    void cancel();
    // Ends the running backup at once, from the UI thread, when no stop notice will come: its
    // recorder is lost, or the control is cleaned up. Waits for a callback of the client in
    // progress, gives the client its listener back and removes the output; the caller reports
    // the result, as only it knows whether a posted one would still be heard. False, doing
    // nothing, when no backup runs or another ending has claimed it (and reports).
    bool abandon();

    int state() const { return _state.load(std::memory_order_acquire); }
    const network::MediaPosition& savedPosition() const { return _savedPosition; }
    std::uint64_t savedMediaId() const { return _savedMediaId; }

    // ---- IPlaybackListener
    void sectionListReceived(int handle, foundation::BitMask32 mask, const foundation::Interval& interval,
                             const std::vector<std::uint32_t>& sections) override;
    void audioReceived(int handle, const codec::MediaFrame& frame) override;
    void videoReceived(int handle, bool positionFrame, int speed, const codec::MediaFrame& frame) override;
    void textInReceived(int handle, const codec::TextInFrame& frame) override;
    void playbackStopped(int handle, int reason) override;
    void playStarted(int, int) override {}
    void channelMaskChanged(int, foundation::BitMask32) override {}

    // ---- the output
    virtual bool open(const std::string& path) = 0;
    virtual bool write(const codec::MediaFrame& frame) = 0;
    virtual bool writeTextIn(const codec::TextInFrame& frame) = 0;
    virtual bool finish() = 0;
    virtual void abort() = 0;

    // Why the last output operation answered false: kStorageFull when no room was left,
    // kWriteFail otherwise; 0 before any failure.
    int failureCode() const { return _failureCode; }

    // Bytes a backup may take at path: the smaller of the space free to the user on its file
    // system and the largest file the file system holds (2^FILESIZEBITS below 64 bits, no
    // limit at 64; 2 GiB when the file system does not say). Throws SystemException when the
    // folder of path cannot be examined.
    static std::uint64_t capacity(const std::string& path);
    // The file-size limit alone, from the file system's FILESIZEBITS answer (negative: none).
    static std::uint64_t fileSizeLimit(long fileSizeBits);
    // The cause a file error reports: kStorageFull when the disk, the user's quota or the
    // largest file the process may write is reached, kWriteFail otherwise.
    static int fileErrorCode(int error);

    // The progress of a frame at `at`: seconds from the interval's start x 100 / (its length in
    // seconds + 1), truncated toward zero. Not clamped: a frame before the interval gives a
    // negative value, one after it more than 100, and the listener hears them as they are.
    static int progressPercent(const foundation::Interval& interval, const foundation::DateTime& at);

protected:
    void setFailureCode(int code) { _failureCode = code; }

private:
    // Claims the ending from `from`; false when another thread has claimed or changed it.
    bool claim(int from);
    // Ends a claimed backup with code.
    void failClaimed(int code);
    // Claims the ending from whatever running state the backup is in and fails it.
    void fail(int code);
    void complete();
    // Puts the finished output in the chosen file's place; 0, or the failure's code.
    int commitOutput();
    void writeFrame(const codec::MediaFrame& frame);
    // The play that follows the jump begins with the frame the jump ended on: keeps the jump's
    // frame of each camera (state kPlaying) and answers true for the play's first frame of that
    // camera when it has the same id and time stamp. Any other frame is never held back.
    bool repeatsJumpFrame(const codec::MediaFrame& frame, int state);
    void deleteOutput();
    // Whether the stop notice being delivered answers a request sent before the backup's jump:
    // the end of the play the operator watched, still on its way when the backup began.
    bool isEarlierNotice();
    // The output's cause when it gave one, else fallback.
    int outputCode(int fallback) const { return _failureCode != 0 ? _failureCode : fallback; }

    std::optional<foundation::FileReplacement> _output;
    network::IPlaybackListener* _savedListener = nullptr;
    IBackupListener* _listener = nullptr;
    IBackupClient* _client = nullptr;
    std::atomic<int> _state{kIdle};
    foundation::BitMask32 _mask;
    foundation::Interval _interval;
    int _lastPercent = 0;
    bool _preview = false;
    bool _keyFrameSeen = false;
    // The id and time stamp of the frame each camera's jump ended on, until the play's first
    // frame of that camera.
    struct FrameIdentity {
        std::uint64_t id = 0;
        std::uint64_t timestamp = 0;
    };
    static constexpr int kCameras = 32;
    std::array<std::optional<FrameIdentity>, kCameras> _jumpFrames;
    network::MediaPosition _savedPosition;
    std::uint64_t _savedMediaId = 0;
    int _failureCode = 0;
    // Held from sending the jump to noting its fence, so that a notice of the jump that comes
    // back at once is not judged against the fence before it is set.
    foundation::Mutex _fenceMutex;
    // The stop notices given before the backup's jump; nothing until the jump is sent.
    std::optional<std::uint32_t> _noticesBeforeJump GUARDED_BY(_fenceMutex);
};

}  // namespace velmora
