/*
 * Plays a recording on a thread of its own and hands the frames to a listener. The owner's calls
 * become messages: post first ends the running request, then marks the player busy and queues the
 * new one. On the player thread run takes each message, perform positions the result set, dispatch
 * picks the routine, and what that routine finds goes to the listener through sendFrames. The two
 * sides meet in _state, guarded by _mutex: interrupt asks for an end and waits, the play loops
 * poll for it, and notifyPaused brings the state back to idle. Posts are dropped before start and
 * after stop, and do nothing until setStorage has made a result set.
 */
#include "storage/playback/Player.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <exception>

#include "foundation/Trace.h"
#include "kit/LogHandler.h"
#include "storage/OndrelException.h"
#include "storage/Storage.h"
#include "storage/aio/IOException.h"
#include "storage/playback/PlayerFrameBatch.h"

namespace storage {

namespace {

// Element kinds as TimelineElement::kind() gives them, followed by the levels passed to the log
// handler.
constexpr std::uint32_t kPlayerVideo = 0;
constexpr std::uint32_t kPlayerAudio = 1;
constexpr std::uint32_t kPlayerTextIn = 3;
constexpr int kPlayerLogError = 1;
constexpr int kPlayerLogDebug = 4;
constexpr std::uint32_t kPlayerAllChannels = 0xFFFFFFFF;

// Text-in lines count as pictures here, so a step stops on them and the range check of the event
// jumps accepts them. Jumps to a position, to the beginning and to the end ask for video alone.
bool isPicture(const TimelineElement& element) {
    return element.kind() == kPlayerVideo || element.kind() == kPlayerTextIn;
}

void tracePlayerBegin(const char* label, int line) {
    foundation::tracePrintf("[%s,%s,%d]", "Player.cpp", label, line);
}

// The stop reason traced here is the one the result set gave for ending a walk, not a
// PlayerStopReason; endOfLoop translates between the two.
void tracePlayerLoopEnd(const char* label, int line, std::uint32_t stopReason) {
    foundation::tracePrintf("[%s,%s,%d] stopReason : %d", "Player.cpp", label, line,
                            static_cast<int>(stopReason));
}

// A speed of 0 or below counts as normal speed. This also keeps the divisor in playFrames' frame
// selection from being zero.
std::int32_t effectiveSpeed(const PlaybackMessage& message) {
    return message.speed > 0 ? message.speed : 1;
}

// The lowest channel of a mask; an empty mask counts as channel 0.
unsigned lowestChannel(std::uint32_t mask) {
    // countr_zero of an empty 32-bit mask is 32, one past the last entry of the countdown table in
    // playKeyFrames, hence the separate case. A mask of binary 1100 gives channel 2.
    return mask == 0 ? 0u : static_cast<unsigned>(std::countr_zero(mask));
}

void playerLog(int level, const char* text) {
    netkit::logHandler().log(level, text, nullptr);
}

// What a play at normal or frame-by-frame speed hands out: forwards sound too (its channels
// are in its second mask); backwards only pictures, since sound does not play in reverse.
bool playsFrame(Player::Walk walk, std::uint32_t wanted, const TimelineElement& first) {
    if (walk == Player::Walk::Backward) {
        return isPicture(first) && masksMatch(wanted, first.channelMask());
    }
    const std::uint32_t mask = first.kind() == kPlayerAudio ? first.secondMask() : first.channelMask();
    return masksMatch(wanted, mask);
}

// What a fast play hands out: key frames, and backwards text-in lines too.
bool fastPlaysElement(Player::Walk walk, const TimelineElement& element) {
    // Frame index 0 marks the key frame of a group; later frames of the group have higher indexes
    // and are passed over in a fast play.
    const bool keyFrame = element.kind() == kPlayerVideo && element.frameIndex() == 0;
    return keyFrame || (walk == Player::Walk::Backward && element.kind() == kPlayerTextIn);
}

}  // namespace

// ---- the queue ----

PlaybackMessageQueue::PlaybackMessageQueue(std::size_t capacity)
    : _ring(std::make_unique<PlaybackMessage[]>(capacity)), _capacity(capacity) {}

// Blocks while the ring is full, so the capacity must be at least 1: with 0 the count would equal
// it from the start and the wait would not end. The condition is tested in a loop because another
// thread may have taken the free slot before this one wakes.
void PlaybackMessageQueue::put(const PlaybackMessage& message) {
    foundation::MutexLock lock(_mutex);
    while (_count == _capacity) {
        _notFull.wait();
    }
    _ring[_tail] = message;
    // The index wraps round: with a capacity of 4, slot 3 is followed by slot 0. _count, not the
    // two indexes, tells full from empty, since head and tail are equal in both cases.
    _tail = (_tail + 1) % _capacity;
    ++_count;
    _notEmpty.notify();
}

// Blocks until a message is there and returns them in the order they were put.
PlaybackMessage PlaybackMessageQueue::take() {
    foundation::MutexLock lock(_mutex);
    while (_count == 0) {
        _notEmpty.wait();
    }
    PlaybackMessage message = _ring[_head];
    // The slot goes back to an empty message, so the ring keeps no copy of a request that has been
    // handed out.
    _ring[_head] = PlaybackMessage{};
    _head = (_head + 1) % _capacity;
    --_count;
    _notFull.notify();
    return message;
}

// ---- the owner's side ----

Player::Player(std::string_view threadName) : _thread(*this, threadName, 1, 2) {}

// stop also works on a player that was never started or has been stopped already, since _started
// guards the quit and the join.
Player::~Player() {
    stop();
}

// The listener is kept as a pointer and called from the player thread, so it must outlive that
// thread, which ends in stop. Posts are accepted last, once there is a thread to take them.
void Player::start(IPlayerListener& listener, bool lookahead, bool frameByFrame) {
    _listener = &listener;
    _lookahead = lookahead;
    _frameByFrame = frameByFrame;
    _thread.start();
    _started = true;
    foundation::MutexLock lock(_mutex);
    _accepting = true;
}

void Player::stop() {
    {
        // From here on posts are dropped: every request already queued has set the state
        // busy under this lock, so the interrupt below waits for the last one to end, and
        // nothing lands in the queue behind the quit, where nobody would take it.
        foundation::MutexLock lock(_mutex);
        _accepting = false;
    }
    // The set is released before the test of _started, so a player that was given a storage but
    // never started lets go of it too.
    releaseResultSet();
    if (!_started) {
        return;
    }
    // The quit goes straight into the queue because post drops requests by now. It carries no busy
    // state and gets no paused call: run simply returns on it.
    PlaybackMessage quit;
    quit.code = PlaybackMessage::kQuit;
    _queue.put(quit);
    _thread.join();
    _started = false;
}

// No request may be running here: the state is set to idle without interrupting and the set is
// replaced outside the lock, so releaseResultSet comes first when a storage is already in use. The
// new set is opened at its end, which is where a play without a position starts. The storage is
// not owned and must stay alive while it is set.
void Player::setStorage(Storage& storage) {
    _storage = &storage;
    {
        foundation::MutexLock lock(_mutex);
        _state = kIdle;
    }
    _resultSet = storage.createResultSet();
    // The count refers to the page list of one result set, so a new set starts it from zero.
    _loggedUnreadable = 0;
    _resultSet->openAtEnd(storage, _frameByFrame);
}

// The interrupt returns with the state idle, and only then is the set closed, because the player
// thread uses it without a lock during a request. Requests posted afterwards end with
// kReasonNothingDone until setStorage is called again.
void Player::releaseResultSet() {
    interrupt(false);
    if (_resultSet != nullptr) {
        _resultSet->close();
        _resultSet.reset();
    }
}

// Called with _mutex held. The state is tested again after each wake-up, as another poster may
// have made the player busy in between.
void Player::waitIdle() {
    while (_state != kIdle) {
        _idle.wait();
    }
    // Another poster may wait too: pass the wake-up on (one that nobody waits for is lost).
    _idle.notify();
}

void Player::interrupt(bool pause) {
    // Only an accepted request makes the state busy, and the thread runs from before the
    // first one is accepted until after the last one ended, so there is always someone to
    // bring a busy state back to idle.
    foundation::MutexLock lock(_mutex);
    if (_state != kIdle) {
        // Records why the request was ended, under the same lock as the state: notifyPaused uses
        // it to tell a pause asked for by the owner from a request pushed aside by another one or
        // by a release.
        _pauseFlag = pause;
        _state = kInterruptRequested;
        waitIdle();
    }
}

// A pause is never queued: it only interrupts the running request, whose own paused call then
// reports it, and on an idle player it does nothing. Other requests interrupt the running one,
// wait for its end and are queued; the call returns without waiting for the new request to be
// carried out.
void Player::post(const PlaybackMessage& message) {
    if (message.code == PlaybackMessage::kPause) {
        interrupt(true);
        return;
    }
    interrupt(false);
    foundation::MutexLock lock(_mutex);
    if (!_accepting) {
        foundation::tracePrintf("Player::post: not running, request %d dropped", message.code);
        return;
    }
    // Busy has to be set before the message is queued. The other way round, the player thread
    // could finish the request and set idle first, and the state would then stay busy with nobody
    // left to clear it.
    _state = kBusy;
    _queue.put(message);
}

void Player::jumpToPosition(const PagePosition& position, std::uint32_t sectionID) {
    PlaybackMessage message;
    message.code = PlaybackMessage::kJumpToPosition;
    message.position = position;
    message.sectionID = sectionID;
    // A mask is needed even though the position alone names the frame: perform ends a request with
    // an empty mask before any frame is sent.
    message.channelMask = foundation::BitMask32(kPlayerAllChannels);
    post(message);
}

void Player::jumpToEventWithTime(const PagePosition& position, std::uint32_t sectionID,
                                 foundation::BitMask32 mask) {
    PlaybackMessage message;
    message.code = PlaybackMessage::kJumpToEventWithTime;
    message.position = position;
    message.sectionID = sectionID;
    message.channelMask = mask;
    post(message);
}

void Player::jumpToMediaID(std::uint32_t sectionID, foundation::BitMask32 mask, std::uint64_t id) {
    PlaybackMessage message;
    message.code = PlaybackMessage::kJumpToMediaID;
    message.sectionID = sectionID;
    message.channelMask = mask;
    message.itemID = id;
    post(message);
}

void Player::jumpToNearPosition(std::uint32_t sectionID, const PagePosition& position,
                                const foundation::DateTime& time, std::int32_t direction,
                                foundation::BitMask32 mask) {
    PlaybackMessage message;
    message.code = PlaybackMessage::kJumpToNearPosition;
    message.sectionID = sectionID;
    message.position = position;
    // An interval of a single instant: searchNear accepts only frames with exactly this time and
    // gives up at the first element with another one.
    message.interval = foundation::Interval(time, time);
    message.direction = direction;
    message.speed = 0;
    message.channelMask = mask;
    post(message);
}

// ---- the player thread ----

bool Player::isInterruptRequested() {
    return isInterrupted();
}

// Polled by the play loops between frames. The lock is held only for the comparison, so an owner
// waiting in interrupt is not kept from its wake-up.
bool Player::isInterrupted() {
    foundation::MutexLock lock(_mutex);
    return _state == kInterruptRequested;
}

// Ends a request. The state turns idle before the listener hears of it, so a waiting poster can
// queue its next request while paused is still running. The listener is called without the lock,
// which keeps a slow one from blocking the posters.
void Player::notifyPaused(const PlaybackMessage& message, std::uint32_t reason) {
    {
        foundation::MutexLock lock(_mutex);
        _state = kIdle;
        // The play routines report kReasonPaused for an interruption of either sort; here it
        // becomes kReasonInterrupted when the interrupt was not a pause.
        if (!_pauseFlag && reason == kReasonPaused) {
            reason = kReasonInterrupted;
        }
        _idle.notify();
    }
    foundation::tracePrintf("Player::notifyPaused!!! %d", static_cast<int>(reason));
    if (_listener == nullptr) {
        return;
    }
    // An exception from the listener is logged and goes no further: let out of here, it would
    // leave run and end the player thread.
    try {
        _listener->paused(message, reason);
    } catch (const foundation::Exception& exception) {
        playerLog(kPlayerLogError, exception.getMessage());
    } catch (const std::exception& exception) {
        playerLog(kPlayerLogError, exception.what());
    } catch (...) {
        playerLog(kPlayerLogError, "unknown exception from the player's listener");
    }
}

// Removes in place the elements that lie on unreadable pages and answers whether something is
// left. When a key frame is lost, its channel mask and group number are remembered, and later
// video of that group in the same list goes too, even from readable pages, since it cannot be
// decoded without its key frame. This relies on the key frame standing before its followers.
bool Player::keepReadable(FrameList& frames) {
    _lostGroups.clear();
    const auto lost = [this](const TimelineElement& element) {
        return std::find(_lostGroups.begin(), _lostGroups.end(),
                         std::pair{element.channelMask(), element.group()}) != _lostGroups.end();
    };
    std::erase_if(frames, [&](const TimelineElement& element) {
        if (element.kind() == kPlayerVideo && lost(element)) {
            return true;
        }
        if (!_resultSet->isOnUnreadablePage(element)) {
            return false;
        }
        if (element.kind() == kPlayerVideo && element.frameIndex() == 0) {
            _lostGroups.emplace_back(element.channelMask(), element.group());
            _resultSet->forgetKey(element);
        }
        return true;
    });
    const std::vector<std::uint32_t>& pages = _resultSet->unreadablePages();
    // The set forgets its pages when it moves to another storage.
    if (_loggedUnreadable > pages.size()) {
        _loggedUnreadable = 0;
    }
    for (; _loggedUnreadable < pages.size(); ++_loggedUnreadable) {
        char line[128];
        std::snprintf(line, sizeof line, "media page %u cannot be read: its frames are skipped",
                      pages[_loggedUnreadable]);
        playerLog(kPlayerLogError, line);
    }
    return !frames.empty();
}

// Filters a copy of the frames and passes the rest to the listener. False means that the listener
// refused them. A batch with nothing readable counts as delivered, so a play goes on past the
// damaged part instead of ending there.
bool Player::sendFrames(const PlaybackMessage& message, const FrameList& frames,
                        const PagePosition& position) {
    _readable.assign(frames.begin(), frames.end());
    if (!keepReadable(_readable)) {
        _lastDelivered = _resultSet->currentPosition();
        return true;
    }
    if (_listener != nullptr) {
        PlayerFrameBatch batch(*_resultSet, _readable, position);
        if (!_listener->framesReady(message, batch)) {
            // The refused frames have not been shown, so the set goes back to where the last
            // delivery left it and the next request starts from there.
            _resultSet->seek(_lastDelivered);
            return false;
        }
    }
    _lastDelivered = _resultSet->currentPosition();
    return true;
}

bool Player::sendFrame(const PlaybackMessage& message, const TimelineElement& element,
                       const PagePosition& position) {
    // The one-element list is a member of its own because sendFrames fills _readable from its
    // argument, and a list must not be assigned from its own range.
    _single.clear();
    _single.push_back(element);
    return sendFrames(message, _single, position);
}

// Each message but the quit ends in notifyPaused, whether perform returns or throws. Without that
// call the state would stay busy and the next interrupt would wait for ever.
void Player::run() {
    while (true) {
        PlaybackMessage message = _queue.take();
        if (message.code == PlaybackMessage::kQuit) {
            return;
        }
        // The handlers that only log leave this value standing, so an exception of an unexpected
        // type is reported as a storage exception.
        std::uint32_t reason = kReasonStorageException;
        try {
            reason = perform(message);
        } catch (const OndrelException& exception) {
            reason = exception.getCode() == OndrelException::kPageOverwritten ? kReasonOverwritten
                                                                              : kReasonStorageException;
        } catch (const IOException& exception) {
            // One buffer serves the detail lines in turn; snprintf cuts a long path or function
            // name at 511 characters.
            char line[512];
            playerLog(kPlayerLogError, exception.getMessage());
            std::snprintf(line, sizeof line, "at %s", exception.getFunction());
            playerLog(kPlayerLogDebug, line);
            std::snprintf(line, sizeof line, "%s:%d", exception.getSourceFile(), exception.getLine());
            playerLog(kPlayerLogDebug, line);
            std::snprintf(line, sizeof line, "FILE: %s", _storage != nullptr ? _storage->path().c_str() : "");
            playerLog(kPlayerLogDebug, line);
            std::snprintf(line, sizeof line, "OFFSET: %" PRIu64, exception.offset());
            playerLog(kPlayerLogDebug, line);
            std::snprintf(line, sizeof line, "LENGTH: %u", exception.length());
            playerLog(kPlayerLogDebug, line);
            reason = kReasonIoError;
        } catch (const foundation::Exception& exception) {
            playerLog(kPlayerLogError, exception.getMessage());
        } catch (const std::exception& exception) {
            playerLog(kPlayerLogError, exception.what());
        } catch (...) {
            playerLog(kPlayerLogError, "unknown exception in the player");
        }
        notifyPaused(message, reason);
    }
}

// Brings the set to the section and position of the message before the request proper. The section
// comes first, since a position is looked up in the storage the set stands in. An exception from
// messageStarted ends the request through the handlers in run.
std::uint32_t Player::perform(PlaybackMessage& message) {
    if (_listener != nullptr) {
        _listener->messageStarted(message);
    }
    if (_resultSet == nullptr) {
        return kReasonNothingDone;
    }
    // Gives sendFrames a place to return to if the listener refuses the very first frames.
    _lastDelivered = _resultSet->currentPosition();
    if (message.sectionID != 0) {
        _resultSet->changeStorageBySectionID(message.sectionID);
    }
    if (message.position.page != 0) {
        _resultSet->seek(message.position);
    }
    // This test comes after the positioning, so a request with an empty mask still moves the set,
    // though it ends with kReasonNothingDone.
    if (message.channelMask.isEmpty()) {
        return kReasonNothingDone;
    }
    _channelMask = message.channelMask;
    return dispatch(message);
}

// Chooses between playing frame by frame and by key frames. Forwards, speed 1 always takes the
// frames, and speeds up to 8 do so if _frameByFrame is set: speed 4 plays frames with it and key
// frames without it, while 16 always plays key frames. Backwards, frames are played only for a
// single channel, with _frameByFrame and up to speed 8. A play whose direction is not kForward, 0
// included, runs backwards.
std::uint32_t Player::dispatch(const PlaybackMessage& message) {
    const std::int32_t speed = effectiveSpeed(message);
    switch (message.code) {
        case PlaybackMessage::kPlay:
            if (message.direction == PlaybackMessage::kForward) {
                if (speed == 1 || (speed <= 8 && _frameByFrame)) {
                    return playFrames(message, Walk::Forward);
                }
                return playKeyFrames(message, Walk::Forward);
            }
            if (_channelMask.count() == 1 && speed <= 8 && _frameByFrame) {
                return playFrames(message, Walk::Backward);
            }
            return playKeyFrames(message, Walk::Backward);
        case PlaybackMessage::kStep:
            return stepPicture(
                message, message.direction == PlaybackMessage::kForward ? Walk::Forward : Walk::Backward);
        case PlaybackMessage::kJumpToBegin:
            return implJumpToBegin(message);
        case PlaybackMessage::kJumpToEnd:
            return implJumpToEnd(message);
        case PlaybackMessage::kJumpToTime:
            return implJumpToTime(message);
        case PlaybackMessage::kJumpToEvent:
            return implJumpToEvent(message);
        case PlaybackMessage::kJumpToPosition:
            return implJumpToPosition(message);
        case PlaybackMessage::kJumpToNearPosition:
            return implJumpToNearPosition(message);
        case PlaybackMessage::kJumpToMediaID:
            return implJumpToMediaID(message);
        case PlaybackMessage::kJumpToEventWithTime:
            return implJumpToEventWithTime(message);
        default:
            // The request still ends with paused: a request left busy would make the next
            // interrupting post wait for ever.
            foundation::tracePrintf("Unknown PlaybackMessage, %d", message.code);
            return kReasonNothingDone;
    }
}

// An interruption takes precedence over the stop reason, which then says nothing about the end of
// the recording.
std::uint32_t Player::endOfLoop(bool interrupted, std::uint32_t stopReason) const {
    if (interrupted) {
        return kReasonPaused;
    }
    return stopReason == kStopLost ? kReasonOverwritten : kReasonFinished;
}

// For requests that deliver a single batch: a refusal by the listener is reported like a pause. If
// the whole batch is unreadable, the request counts as finished without a call to framesReady.
std::uint32_t Player::deliverOnce(const PlaybackMessage& message, const FrameList& frames,
                                  const PagePosition& position) {
    return sendFrames(message, frames, position) ? kReasonFinished : kReasonPaused;
}

// Puts up to two earlier video frames of the same channel mask in front of the batch, until it
// holds three: a batch of one gains two, a batch of two gains one. The walk moves the set, so its
// position is saved and restored; otherwise the reverse play would go on from the earliest frame
// gathered and leave out those between.
void Player::gatherLookahead(FrameList& frames) {
    // Taken as a copy, so that it does not depend on the list's elements staying in place during
    // the insertions below.
    const TimelineElement last = frames.back();
    const PagePosition restore = _resultSet->currentPosition();
    TimelineElement element;
    PagePosition position;
    std::uint32_t stopReason = 0;
    while (frames.size() <= 2 &&
           _resultSet->previous(foundation::BitMask32(last.channelMask()), element, position, stopReason)) {
        if (element.kind() == kPlayerVideo && element.channelMask() == last.channelMask()) {
            foundation::tracePrintf("LOOKAHEAD!!: %u", last.channelMask());
            frames.insert(frames.begin(), element);
        }
    }
    _resultSet->seek(restore);
}

// Both overloads walk with _channelMask, which perform has set from the message. This one reads a
// batch of frames, the other a single element, which is enough for playKeyFrames.
bool Player::advance(Walk walk, FrameList& frames, PagePosition& position, std::uint32_t& stopReason) {
    return walk == Walk::Forward ? _resultSet->next(_channelMask, frames, position, stopReason)
                                 : _resultSet->previous(_channelMask, frames, position, stopReason);
}

bool Player::advance(Walk walk, TimelineElement& element, PagePosition& position, std::uint32_t& stopReason) {
    return walk == Walk::Forward ? _resultSet->next(_channelMask, element, position, stopReason)
                                 : _resultSet->previous(_channelMask, element, position, stopReason);
}

// Plays batch after batch until the recording ends, the owner interrupts or the listener refuses.
// The interruption is tested once per batch, so a waiting poster is held up by no more than one
// read and one delivery.
std::uint32_t Player::playFrames(const PlaybackMessage& message, Walk walk) {
    const char* label = walk == Walk::Forward ? "Player::implPlay" : "Player::implReversePlay";
    tracePlayerBegin(label, __LINE__);
    const std::int32_t speed = effectiveSpeed(message);
    FrameList frames;
    PagePosition position;
    std::uint32_t stopReason = 0;
    bool interrupted = false;
    while (advance(walk, frames, position, stopReason)) {
        if (isInterrupted()) {
            interrupted = true;
            break;
        }
        const TimelineElement& first = frames.front();
        // A single frame is kept when its index within the group divides by the speed: at speed 4
        // these are the frames 0, 4, 8 and so on, at speed 1 all of them. The count starts anew
        // with each group, so key frames are always kept. A batch of two or more is kept whatever
        // its index.
        const bool kept = frames.size() >= 2 || first.frameIndex() % speed == 0;
        if (kept && playsFrame(walk, _channelMask.value(), first)) {
            if (walk == Walk::Backward && _lookahead && frames.back().kind() == kPlayerVideo &&
                frames.size() <= 2) {
                gatherLookahead(frames);
            }
            if (!sendFrames(message, frames, position)) {
                interrupted = true;
                break;
            }
        }
        frames.clear();
    }
    tracePlayerLoopEnd(label, __LINE__, stopReason);
    return endOfLoop(interrupted, stopReason);
}

// Walks over single elements and hands out only some of the key frames, counted for each channel.
// Backwards, text-in lines are handed out as well and use up the same countdown as the key frames
// of their channel.
std::uint32_t Player::playKeyFrames(const PlaybackMessage& message, Walk walk) {
    const char* label = walk == Walk::Forward ? "Player::implFastForward" : "Player::implFastBackward";
    tracePlayerBegin(label, __LINE__);
    const std::int32_t speed = effectiveSpeed(message);
    // Below speed 8 each key frame is shown. From there on it is one in speed / 4: every second at
    // 8, every fourth at 16.
    const std::uint32_t step = speed >= 8 ? static_cast<std::uint32_t>(speed / 4) : 1u;
    // One counter per channel bit, so a channel with frequent key frames does not use up the turns
    // of another. With a step of 2 the first key frame takes the counter to 1 and is skipped; the
    // second takes it to 0, is sent and sets it back to 2.
    std::array<std::uint32_t, 32> countdown;
    countdown.fill(step);
    TimelineElement element;
    PagePosition position;
    PagePosition lastSkipped;
    std::uint32_t stopReason = 0;
    bool interrupted = false;
    while (advance(walk, element, position, stopReason)) {
        if (isInterrupted()) {
            interrupted = true;
            break;
        }
        if (!fastPlaysElement(walk, element) || !masksMatch(_channelMask.value(), element.channelMask())) {
            continue;
        }
        std::uint32_t& counter = countdown[lowestChannel(element.channelMask())];
        if (--counter == 0) {
            counter = step;
            if (!sendFrame(message, element, position)) {
                interrupted = true;
                break;
            }
        } else {
            lastSkipped = position;
        }
    }
    // Forward only: the next request goes on from the last key frame passed over.
    if (walk == Walk::Forward && !interrupted && !lastSkipped.isNull()) {
        _resultSet->seek(lastSkipped);
    }
    tracePlayerLoopEnd(label, __LINE__, stopReason);
    return endOfLoop(interrupted, stopReason);
}

// Walks to the next or previous picture of a wanted channel and delivers it, passing over sound.
// Reaching the end without one also counts as finished, with nothing delivered.
std::uint32_t Player::stepPicture(const PlaybackMessage& message, Walk walk) {
    const char* label = walk == Walk::Forward ? "Player::implStepNext" : "Player::implStepPrevious";
    tracePlayerBegin(label, __LINE__);
    FrameList frames;
    PagePosition position;
    std::uint32_t stopReason = 0;
    while (advance(walk, frames, position, stopReason)) {
        const TimelineElement& first = frames.front();
        // A picture whose record is lost is stepped over, as if it had never been recorded.
        if (isPicture(first) && masksMatch(_channelMask.value(), first.channelMask()) &&
            keepReadable(frames)) {
            return deliverOnce(message, frames, position);
        }
        frames.clear();
        foundation::Thread::yield();
    }
    tracePlayerLoopEnd(label, __LINE__, stopReason);
    return kReasonFinished;
}

// Reopens the set at its beginning and delivers the first key frame of a wanted channel. The
// element it opens on may already be that frame, so it is tested before the first step. _storage
// is not null here: perform has checked _resultSet, and setStorage sets both.
std::uint32_t Player::implJumpToBegin(const PlaybackMessage& message) {
    tracePlayerBegin("Player::implJumpToBegin", __LINE__);
    if (!_resultSet->open(*_storage, _frameByFrame)) {
        return kReasonNothingDone;
    }
    TimelineElement element;
    PagePosition position;
    std::uint32_t stopReason = 0;
    bool found = _resultSet->currentElement(element, position);
    while (!(found && element.kind() == kPlayerVideo && element.frameIndex() == 0 &&
             masksMatch(_channelMask.value(), element.channelMask()))) {
        found = _resultSet->next(_channelMask, element, position, stopReason);
        if (!found) {
            tracePlayerLoopEnd("Player::implJumpToBegin", __LINE__, stopReason);
            return kReasonNothingDone;
        }
        foundation::Thread::yield();
    }
    return sendFrame(message, element, position) ? kReasonFinished : kReasonPaused;
}

// Reopens the set at its end and walks back to the newest video batch of a wanted channel. Unlike
// the jump to the beginning it does not ask for a key frame, so it reads and delivers whole
// batches.
std::uint32_t Player::implJumpToEnd(const PlaybackMessage& message) {
    tracePlayerBegin("Player::implJumpToEnd", __LINE__);
    if (!_resultSet->openAtEnd(*_storage, _frameByFrame)) {
        return kReasonNothingDone;
    }
    FrameList frames;
    PagePosition position;
    std::uint32_t stopReason = 0;
    if (!_resultSet->current(frames, position)) {
        // Emptied so that the loop below steps back, rather than judging what a failed read may
        // have left in the list.
        frames.clear();
    }
    while (frames.empty() || frames.front().kind() != kPlayerVideo ||
           !masksMatch(_channelMask.value(), frames.front().channelMask())) {
        frames.clear();
        if (!_resultSet->previous(_channelMask, frames, position, stopReason)) {
            tracePlayerLoopEnd("Player::implJumpToEnd", __LINE__, stopReason);
            return kReasonNothingDone;
        }
        foundation::Thread::yield();
    }
    return deliverOnce(message, frames, position);
}

// The direction picks the end of the interval to search from: kForward the beginning, anything
// else, 0 included, the end.
std::uint32_t Player::implJumpToTime(const PlaybackMessage& message) {
    tracePlayerBegin("Player::implJumpToTime", __LINE__);
    FrameList frames;
    PagePosition position;
    const bool found =
        message.direction == PlaybackMessage::kForward
            ? _resultSet->jumpToBegin(message.sectionID, _channelMask, message.interval, frames, position)
            : _resultSet->jumpToEnd(message.sectionID, _channelMask, message.interval, frames, position);
    if (!found) {
        return kReasonNothingDone;
    }
    return deliverOnce(message, frames, position);
}

// Reads the batch the set stands on and accepts it if its first element is a picture of a wanted
// channel within the message's interval. The set must have been positioned before; on false the
// list may still hold the rejected batch, so a caller that goes on has to clear it.
bool Player::currentInRange(const PlaybackMessage& message, FrameList& frames, PagePosition& position) {
    if (!_resultSet->current(frames, position) || frames.empty()) {
        return false;
    }
    const TimelineElement& first = frames.front();
    return isPicture(first) && masksMatch(message.channelMask.value(), first.channelMask()) &&
           message.interval.contains(first.dateTime());
}

// perform has made the same moves but ignored the answer of seek. They are repeated here because a
// failed seek must end the request instead of delivering whatever the set stands on.
std::uint32_t Player::implJumpToEvent(const PlaybackMessage& message) {
    tracePlayerBegin("Player::implJumpToEvent", __LINE__);
    _resultSet->changeStorageBySectionID(message.sectionID);
    FrameList frames;
    PagePosition position;
    if (_resultSet->seek(message.position) && currentInRange(message, frames, position)) {
        return deliverOnce(message, frames, position);
    }
    return kReasonNothingDone;
}

// Tries the exact position first. If the batch there does not qualify, it takes the time of the
// element at that position and looks for a frame of the wanted channels at the same moment.
std::uint32_t Player::implJumpToEventWithTime(const PlaybackMessage& message) {
    tracePlayerBegin("Player::implJumpToEventWithTime", __LINE__);
    _resultSet->changeStorageBySectionID(message.sectionID);
    if (!_resultSet->seek(message.position)) {
        return kReasonNothingDone;
    }
    FrameList frames;
    PagePosition position;
    if (currentInRange(message, frames, position)) {
        return deliverOnce(message, frames, position);
    }
    frames.clear();
    // Positioned once more, so that the time below comes from the element at the requested
    // position, whatever reading the batch has done to the set.
    _resultSet->changeStorageBySectionID(message.sectionID);
    TimelineElement element;
    if (!_resultSet->seek(message.position) || !_resultSet->currentElement(element, position)) {
        return kReasonNothingDone;
    }
    // Beginning and end are the same instant, so the search is for that time alone and not for the
    // next frame after it.
    const foundation::Interval at(element.dateTime(), element.dateTime());
    frames.clear();
    if (!_resultSet->jumpToBegin(message.sectionID, _channelMask, at, frames, position)) {
        return kReasonNothingDone;
    }
    return deliverOnce(message, frames, position);
}

// Accepts video only, and whatever its time: neither a text-in line at the position nor the
// message's interval plays a part, unlike in the event jumps.
std::uint32_t Player::implJumpToPosition(const PlaybackMessage& message) {
    tracePlayerBegin("Player::implJumpToPosition", __LINE__);
    _resultSet->changeStorageBySectionID(message.sectionID);
    FrameList frames;
    PagePosition position;
    if (_resultSet->seek(message.position) && _resultSet->current(frames, position) && !frames.empty() &&
        frames.front().kind() == kPlayerVideo &&
        masksMatch(_channelMask.value(), frames.front().channelMask())) {
        return deliverOnce(message, frames, position);
    }
    return kReasonNothingDone;
}

// On success the set is left standing on the batch found, which the caller reads again. The time
// is tested before kind and channel, so a sound element outside the interval ends the search too.
bool Player::searchNear(const PlaybackMessage& message, bool forward) {
    FrameList frames;
    PagePosition position;
    std::uint32_t stopReason = 0;
    while (forward ? _resultSet->next(_channelMask, frames, position, stopReason)
                   : _resultSet->previous(_channelMask, frames, position, stopReason)) {
        const TimelineElement& first = frames.front();
        if (!message.interval.contains(first.dateTime())) {
            return false;
        }
        if (first.kind() == kPlayerVideo && masksMatch(_channelMask.value(), first.channelMask())) {
            return true;
        }
        frames.clear();
    }
    return false;
}

// Searches on both sides of the position, first against the given direction: kForward looks
// backwards and then forwards, any other value the reverse.
std::uint32_t Player::implJumpToNearPosition(const PlaybackMessage& message) {
    tracePlayerBegin("Player::implJumpToNearPosition", __LINE__);
    const bool backwardFirst = message.direction == PlaybackMessage::kForward;
    bool found = searchNear(message, !backwardFirst);
    if (!found) {
        // The failed search has moved the set, so the second one has to start again from the
        // requested position.
        _resultSet->changeStorageBySectionID(message.sectionID);
        if (_resultSet->seek(message.position)) {
            found = searchNear(message, backwardFirst);
        }
    }
    if (!found) {
        return kReasonNothingDone;
    }
    FrameList frames;
    PagePosition position;
    if (!_resultSet->current(frames, position)) {
        return kReasonNothingDone;
    }
    return deliverOnce(message, frames, position);
}

// The target is found by its identifier; jumpToMediaID leaves the page at 0, so perform does no
// seek for it. A hit still has to pass the test of kind, channel and interval before it is
// delivered.
std::uint32_t Player::implJumpToMediaID(const PlaybackMessage& message) {
    tracePlayerBegin("Player::implJumpToMediaID", __LINE__);
    _resultSet->changeStorageBySectionID(message.sectionID);
    FrameList frames;
    PagePosition position;
    if (_resultSet->seekMediaID(message.itemID, message.channelMask) &&
        currentInRange(message, frames, position)) {
        return deliverOnce(message, frames, position);
    }
    return kReasonNothingDone;
}

}  // namespace storage
