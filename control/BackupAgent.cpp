/*
 * Copies a recorded interval from a playback client into a file. start takes over the client's
 * listener and asks for the section list; the list leads to a jump request, the jump's stop notice
 * to a last play request, and that one's stop notice to the finished file. Frames that arrive
 * meanwhile are written as they come. The atomic state settles races between callbacks, cancel and
 * abandon: whoever moves it to kEnding alone closes the output, gives the listener back and sets
 * the agent idle. The output grows under a temporary path and takes its target name only on
 * success.
 */
#include "control/BackupAgent.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>

#include "control/BackupListener.h"
#include "foundation/Exception.h"
#include "foundation/File.h"
#include "foundation/Trace.h"
#include "mediaframe/MediaFrame.h"

namespace velmora {

namespace {

// The folder that holds path: what the file system is asked about.
std::string backupFolderOf(const std::string& path) {
    // "a.bak" gives ".", "/a.bak" gives "/" and "/disk/a.bak" gives "/disk".
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::uint64_t BackupAgent::fileSizeLimit(long fileSizeBits) {
    constexpr std::uint64_t kUnknownLimit = 0x80000000u;
    // pathconf answers -1 when it has no figure; 2 GiB is assumed then.
    if (fileSizeBits < 0) {
        return kUnknownLimit;
    }
    // Shifting a 64-bit value by 64 or more is undefined, so such answers become the largest value
    // instead.
    if (fileSizeBits >= 64) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return std::uint64_t{1} << fileSizeBits;
}

std::uint64_t BackupAgent::capacity(const std::string& path) {
    const std::string folder = backupFolderOf(path);
    const std::uint64_t free = foundation::File::freeSize(folder.c_str());
    errno = 0;
    const long bits = ::pathconf(folder.c_str(), _PC_FILESIZEBITS);
    // Whichever runs out first counts: the free space or the largest file that the file system can
    // hold.
    return std::min(free, fileSizeLimit(bits));
}

// The interval includes its last second, hence the + 1. From 10:00:00 to 10:00:59 the span is 60,
// so a frame at 10:00:30 gives 3000 / 60 = 50 and one at the very end 5900 / 60 = 98. The product
// is formed in 64 bits so that a long interval cannot overflow it. The result is not clamped: a
// frame before the interval can give a negative figure, one after it more than 100.
int BackupAgent::progressPercent(const foundation::Interval& interval, const foundation::DateTime& at) {
    const auto elapsed = static_cast<std::int32_t>(at.secondsSince(interval.from()));
    const auto length = static_cast<std::int32_t>(interval.to().secondsSince(interval.from()));
    std::int64_t span = std::int64_t{length} + 1;
    // An interval ending a second before it begins would divide by zero.
    if (span == 0) {
        span = 1;
    }
    return static_cast<int>(std::int64_t{elapsed} * 100 / span);
}

bool BackupAgent::start(IBackupListener* listener, const foundation::Interval& interval,
                        IBackupClient* client, const std::string& path, foundation::BitMask32 mask,
                        bool preview) {
    if (listener == nullptr || client == nullptr || state() != kIdle) {
        return false;
    }
    listener->onBackupStarted();
    // Read before this agent takes the slot; every ending gives the client back to this listener.
    _savedListener = client->listener();
    _listener = listener;
    _client = client;
    _mask = mask;
    _interval = interval;
    _preview = preview;
    _savedPosition = client->lastPosition();
    _savedMediaId = client->lastMediaId();
    _lastPercent = 0;
    _keyFrameSeen = false;
    _jumpFrames.fill(std::nullopt);
    _failureCode = 0;
    {
        const foundation::MutexLock lock(_fenceMutex);
        // Without a fence, isEarlierNotice takes any numbered stop notice for one that belongs to
        // an earlier play, which is right until the jump has been requested.
        _noticesBeforeJump.reset();
    }

    // Only a file can be replaced: a folder of that name would fail the rename at the very end.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        foundation::tracePrint("Backup: %s is a folder\n", path.c_str());
        listener->onBackupFailed(kWriteFail);
        return false;
    }
    // From here on the data goes to the temporary path, so an existing file at the target stays
    // untouched until commitOutput.
    _output.emplace(path);
    if (!open(_output->temporaryPath())) {
        const int code = outputCode(kWriteFail);
        deleteOutput();
        listener->onBackupFailed(code);
        return false;
    }
    int idle = kIdle;
    // The state leaves idle before the client gets its new listener, because the frame callbacks
    // drop whatever arrives while the agent is idle.
    if (!_state.compare_exchange_strong(idle, kStarted, std::memory_order_acq_rel)) {
        abort();
        deleteOutput();
        return false;
    }
    // Set before the request, so that the section list is delivered to this agent.
    client->setListener(this);
    client->requestSectionList(interval, mask);
    return true;
}

void BackupAgent::cancel() {
    int current = state();
    while (current == kStarted || current == kPlaying || current == kLastRequest) {
        // A failed exchange reloads current, so the loop judges the new state afresh. Nothing is
        // closed here: the section list or stop notice that follows sees kStopping and ends the
        // backup as cancelled.
        if (_state.compare_exchange_weak(current, kStopping, std::memory_order_acq_rel)) {
            _client->requestStop();
            return;
        }
    }
    // A second cancel asks again, in case the first stop met no play to stop.
    if (current == kStopping) {
        _client->requestStop();
    }
}

// Ends the backup at once and without telling its listener. The answer is false when there is
// nothing to end or when another caller is already ending it.
bool BackupAgent::abandon() {
    int current = state();
    while (current != kIdle && current != kEnding) {
        if (_state.compare_exchange_weak(current, kEnding, std::memory_order_acq_rel)) {
            // Waits for a frame being written: the output is closed only once nothing writes it.
            _client->setListener(_savedListener);
            abort();
            deleteOutput();
            _state.store(kIdle, std::memory_order_release);
            return true;
        }
    }
    return false;
}

// Succeeds for one caller only, and that caller then owes the whole ending: listener, output, idle
// state and report.
bool BackupAgent::claim(int from) {
    return _state.compare_exchange_strong(from, kEnding, std::memory_order_acq_rel);
}

// Ends the backup from whatever active state it is in. When another caller is already ending it,
// the code is dropped, so the listener hears one result.
void BackupAgent::fail(int code) {
    int current = state();
    while (current != kIdle && current != kEnding) {
        if (_state.compare_exchange_weak(current, kEnding, std::memory_order_acq_rel)) {
            failClaimed(code);
            return;
        }
    }
}

// The result is reported last: a host that hears it finds the file gone and the agent free for
// the next backup. The listener is read before the agent is free, since a new start replaces it.
void BackupAgent::failClaimed(int code) {
    IBackupListener* listener = _listener;
    _client->handBackListener(_savedListener);
    abort();
    deleteOutput();
    _state.store(kIdle, std::memory_order_release);
    listener->onBackupFailed(code);
}

// The caller must have claimed the ending first.
void BackupAgent::complete() {
    IBackupListener* listener = _listener;
    const bool finished = finish();
    _client->handBackListener(_savedListener);
    // The target is replaced only after finish has succeeded; otherwise the temporary output is
    // thrown away and the old file remains.
    const int code = finished ? commitOutput() : outputCode(kWriteFail);
    if (code != 0) {
        abort();
        deleteOutput();
    }
    _state.store(kIdle, std::memory_order_release);
    if (code == 0) {
        listener->onBackupSucceeded();
    } else {
        listener->onBackupFailed(code);
    }
}

int BackupAgent::commitOutput() {
    // The exception stops here and becomes an answer code, so that complete can still clean up,
    // free the agent and report.
    try {
        _output->commit();
        return 0;
    } catch (const foundation::SystemException& error) {
        foundation::tracePrint("Backup: %s could not take its place\n", _output->target().c_str());
        foundation::traceObject(&error);
        return fileErrorCode(error.getCode());
    }
}

int BackupAgent::fileErrorCode(int error) {
    // A full disk, an exhausted quota and a file grown too large all count as lack of room; any
    // other error, such as EACCES, is a write failure.
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? kStorageFull : kWriteFail;
}

void BackupAgent::deleteOutput() {
    if (_output) {
        _output->discard();
    }
}

void BackupAgent::sectionListReceived(int /*handle*/, foundation::BitMask32 /*mask*/,
                                      const foundation::Interval& /*interval*/,
                                      const std::vector<std::uint32_t>& sections) {
    if (state() == kStopping) {
        // Cancelled before anything played: no stop notice may come.
        if (claim(kStopping)) {
            failClaimed(kCanceled);
        }
        return;
    }
    if (sections.empty()) {
        fail(kNoData);
        return;
    }
    // A single section is played without asking. With several, the listener chooses, and its
    // answer 0 means that the choice was cancelled.
    const std::uint32_t section =
        sections.size() == 1 ? sections.front() : _listener->firstItemValue(sections);
    if (section == 0) {
        fail(kCanceled);
        return;
    }
    // An exchange and not a plain store, since a cancel may arrive while the listener is choosing
    // and must not be overwritten.
    int started = kStarted;
    if (!_state.compare_exchange_strong(started, kPlaying, std::memory_order_acq_rel)) {
        // A cancel came between.
        if (claim(kStopping)) {
            failClaimed(kCanceled);
        }
        return;
    }
    network::PlayRequest request;
    request.type = network::PlayRequest::kJump;
    request.interval = _interval;
    request.channelMask = _mask;
    request.direction = network::PlayRequest::kForward;
    request.argument = section;
    request.option = 0;
    // Held across the request: a stop notice that arrives on another thread then waits in
    // isEarlierNotice until the fence is stored. Otherwise it would find no fence and be passed on
    // as someone else's.
    const foundation::MutexLock lock(_fenceMutex);
    _noticesBeforeJump = _client->requestPlay(request);
}

bool BackupAgent::isEarlierNotice() {
    const std::uint32_t number = _client->stopNoticeInDelivery();
    if (number == 0) {
        return false;
    }
    const foundation::MutexLock lock(_fenceMutex);
    // With a fence of 4, notices up to 4 belong to earlier plays and notice 5 is the backup's own.
    return !_noticesBeforeJump || number <= *_noticesBeforeJump;
}

void BackupAgent::playbackStopped(int handle, int reason) {
    foundation::tracePrint("BackupAgent::playbackStopped()\n");
    if (state() != kIdle && isEarlierNotice()) {
        // Not the backup's: the listener the client had before it hears the end of its play.
        if (_savedListener != nullptr) {
            _savedListener->playbackStopped(handle, reason);
        }
        return;
    }
    const int current = state();
    switch (current) {
        case kPlaying:
            if (reason == kStopStepEnd) {
                int playing = kPlaying;
                // Moves on before the request goes out, so that the stop notice of the last play
                // already finds kLastRequest.
                if (_state.compare_exchange_strong(playing, kLastRequest, std::memory_order_acq_rel)) {
                    network::PlayRequest request;
                    request.type = network::PlayRequest::kPlay;
                    request.interval = _interval;
                    request.channelMask = _mask;
                    request.direction = network::PlayRequest::kForward;
                    request.argument = 1;
                    request.option = 3;
                    _client->requestPlay(request);
                } else if (claim(kStopping)) {
                    failClaimed(kCanceled);
                }
            } else if (claim(kPlaying)) {
                failClaimed(kNoData);
            } else if (claim(kStopping)) {
                failClaimed(kCanceled);
            }
            return;
        case kLastRequest:
            // Only these two reasons count as a full copy; after any other the output is dropped.
            if (reason == kStopRequestEnd || reason == kStopUser) {
                if (claim(kLastRequest)) {
                    complete();
                    return;
                }
            } else if (claim(kLastRequest)) {
                failClaimed(kNoData);
                return;
            }
            // A cancel came between: it wins.
            if (claim(kStopping)) {
                failClaimed(kCanceled);
            }
            return;
        case kStopping:
            // Whatever the reason given, the play has stopped, which is what the cancel was
            // waiting for.
            if (claim(kStopping)) {
                failClaimed(kCanceled);
            }
            return;
        default:
            return;
    }
}

// Keeps the last jump request's frame from being written twice when the last request begins with
// it again. During the jump each camera's newest frame is remembered. If camera 2 ended on frame
// 40 and the last request starts with 40, that one is skipped and 41 is written.
bool BackupAgent::repeatsJumpFrame(const codec::MediaFrame& frame, int state) {
    const int camera = frame.channel();
    // Keeps the index inside the array; a frame from such a channel is never taken for a repeat.
    if (camera < 0 || camera >= kCameras) {
        return false;
    }
    std::optional<FrameIdentity>& jumped = _jumpFrames[static_cast<std::size_t>(camera)];
    if (state == kPlaying) {
        jumped = FrameIdentity{frame.id(), frame.timestamp()};
        return false;
    }
    const bool repeat = jumped && jumped->id == frame.id() && jumped->timestamp == frame.timestamp();
    // Only the first frame of a camera after the jump is compared; later ones are written without
    // a check.
    jumped.reset();
    return repeat;
}

void BackupAgent::writeFrame(const codec::MediaFrame& frame) {
    if (!write(frame)) {
        // After this the agent may already be idle or running a new backup, so the preview and
        // progress calls below must not be reached.
        fail(outputCode(kWriteFail));
        return;
    }
    if (_preview && frame.kind() == codec::MediaFrame::kVideo && frame.isKeyFrame()) {
        _listener->onBackupPreview(frame);
    }
    const int percent = progressPercent(_interval, frame.dateTime());
    // Reported only when the figure changes, not for each frame. It starts at 0, so 0 is not
    // announced at the beginning.
    if (percent != _lastPercent) {
        _lastPercent = percent;
        _listener->onBackupProgress(percent);
    }
}

void BackupAgent::audioReceived(int /*handle*/, const codec::MediaFrame& frame) {
    const int current = state();
    // A late frame can still arrive while the backup is ending, and it must not reach an output
    // that is being closed.
    if (current == kIdle || current == kEnding) {
        return;
    }
    writeFrame(frame);
}

void BackupAgent::videoReceived(int /*handle*/, bool positionFrame, int /*speed*/,
                                const codec::MediaFrame& frame) {
    const int current = state();
    if (!positionFrame || current == kIdle || current == kEnding) {
        return;
    }
    if (!_keyFrameSeen) {
        // Frames before the first key frame depend on pictures that the file would not contain.
        if (!frame.isKeyFrame()) {
            return;
        }
        _keyFrameSeen = true;
    }
    // Comes after the key frame check, so that only frames that go on to be written are remembered
    // as jump frames.
    if (repeatsJumpFrame(frame, current)) {
        return;
    }
    writeFrame(frame);
}

void BackupAgent::textInReceived(int /*handle*/, const codec::TextInFrame& frame) {
    const int current = state();
    if (current == kIdle || current == kEnding) {
        return;
    }
    // Text goes into the same output but moves neither the progress nor the preview.
    if (!writeTextIn(frame)) {
        fail(outputCode(kWriteFail));
    }
}

}  // namespace velmora
